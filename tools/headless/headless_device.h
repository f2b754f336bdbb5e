// The program's device stage without a window, for the tools that draw the program's
// frame: the Direct3D object and a headless device of the given size in the program's
// globals, with the same two render states the program sets. 0 on success.
#pragma once

#include <windows.h>

int CreateHeadlessRenderDevice(UINT width, UINT height);
