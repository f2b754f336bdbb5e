// WinMain: the three start-up stages, the frame loop until a key is pressed, and
// shutdown.
#include <winalleg.h>

#include "app.h"
#include "render.h"
#include "system.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (StartAllegro() != 0) return 1;
    if (CreateRenderDevice() != 0) return 1;
    if (LoadModel("tiger.x") != 0) return 1;

    while (!keypressed()) {
        UpdateTransforms();
        d3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        if (SUCCEEDED(d3dDevice->BeginScene())) {
            DrawModel();
            d3dDevice->EndScene();
        }
        d3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }

    ReleaseResources();
    return 0;
}
