// The Win32 pieces the program uses: base types, result codes, the GUI entry point,
// the modal message box, lstrlenA, and the debug output the layer writes to. Values are those of the home platform.
#pragma once

#include <stdint.h>

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef float FLOAT;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef int32_t HRESULT;

// Window handles carry the X window id of the window.
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef struct HMONITOR__* HMONITOR;

#define WINAPI
#define CALLBACK
#define STDMETHODCALLTYPE
#define CONST const

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAKE_HRESULT(sev, fac, code) \
    ((HRESULT)(((uint32_t)(sev) << 31) | ((uint32_t)(fac) << 16) | ((uint32_t)(code))))
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)

typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
#ifdef __cplusplus
#define REFIID const IID&
#define REFGUID const GUID&
#else
#define REFIID const IID*
#define REFGUID const GUID*
#endif

typedef struct tagRECT {
    LONG left, top, right, bottom;
} RECT;
typedef struct tagPOINT {
    LONG x, y;
} POINT;
typedef struct _RGNDATA RGNDATA;
typedef struct tagPALETTEENTRY {
    BYTE peRed, peGreen, peBlue, peFlags;
} PALETTEENTRY;

#ifdef __cplusplus
// Reference counting as COM does it: an object lives until its count drops to zero.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};
#endif

// MessageBoxA: buttons and results.
#define MB_OK 0x00000000u
#define IDOK 1

#define SW_SHOWDEFAULT 10

#ifdef __cplusplus
extern "C" {
#endif

// The program's entry point; the platform's main calls it with the instance, no
// previous instance, the command line without the program name, and SW_SHOWDEFAULT,
// and exits with what it returns.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand);

// Shows a modal dialog with `caption` as its title, `text` as body and one OK button,
// owned by hWnd when it is non-null; returns IDOK once the user dismissed it. Without
// a display it returns IDOK at once. Either way "caption: text" goes to standard error
// first, as the platform's debug output.
int WINAPI MessageBoxA(HWND hWnd, LPCSTR text, LPCSTR caption, UINT type);

// Writes `text` as it stands to the platform's debug output, which is standard error
// here; TURNTABLE_DEBUG_OUTPUT=0 in the environment turns it off (for tools that say
// the same themselves). The layer's failure lines (a file D3DX cannot load, a device
// the window cannot take) go through it.
void WINAPI OutputDebugStringA(LPCSTR text);

// Length of a zero-terminated string in characters; 0 for a null pointer.
int WINAPI lstrlenA(LPCSTR string);

#ifdef __cplusplus
}
#endif
