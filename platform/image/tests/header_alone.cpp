#include "image/image.h"  // the public header compiles on its own
