// The public header compiles on its own, ahead of any other include.
#include "image/image.h"  // the public header compiles on its own
