/* stb_image compiled into the image library, for builds where it must carry the same
   instrumentation as our code (fuzzing); other builds link the system's libstb. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb/stb_image.h>
