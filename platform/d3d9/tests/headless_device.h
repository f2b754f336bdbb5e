// A headless device for the device's tests: the Direct3D object and a device made from
// D3D9LayerHeadlessParameters (or the parameters given), released together.
#pragma once

#include <gtest/gtest.h>

#include <d3d9.h>
#include <d3d9_layer.h>

namespace d3d9_test {

struct Headless {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* device = nullptr;

    explicit Headless(D3DPRESENT_PARAMETERS p) {
        EXPECT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
    }
    Headless(UINT width, UINT height) : Headless(D3D9LayerHeadlessParameters(width, height)) {}
    ~Headless() {
        if (device) device->Release();
        d3d->Release();
    }
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;
};

}  // namespace d3d9_test
