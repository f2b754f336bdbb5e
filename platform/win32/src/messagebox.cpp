// MessageBoxA and lstrlenA over the X11 dialog.
#include <windows.h>

#include <cstring>

#include "x11/x11.h"

extern "C" int WINAPI MessageBoxA(HWND hWnd, LPCSTR text, LPCSTR caption, UINT /*type*/) {
    // Only MB_OK exists here: every type shows the single OK button.
    x11::ShowMessageBox(reinterpret_cast<unsigned long>(hWnd), text ? text : "",
                        caption ? caption : "Error");
    return IDOK;
}

extern "C" int WINAPI lstrlenA(LPCSTR string) {
    if (!string) return 0;
    return static_cast<int>(std::strlen(string));
}
