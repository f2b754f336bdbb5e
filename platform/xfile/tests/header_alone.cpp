// The public header compiles on its own.
#include "xfile/xfile.h"
