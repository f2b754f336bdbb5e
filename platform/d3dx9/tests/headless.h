// What the D3DX tests share: a fresh folder to write files into, and a device without a
// window to load them onto.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <d3d9.h>
#include <d3d9_layer.h>

#include <filesystem>
#include <string>

namespace d3dx9_test {

// A new, empty folder under /tmp whose name starts with `prefix`; empty on failure.
inline std::filesystem::path MakeTempDir(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) return {};
    return tmpl;
}

// A windowless R5G6B5 device of size x size, with a D16 depth buffer when asked; null
// (with a test failure) when it cannot be made.
inline IDirect3DDevice9* CreateHeadlessDevice(IDirect3D9* d3d, UINT size, bool depth) {
    D3DPRESENT_PARAMETERS p = D3D9LayerHeadlessParameters(size, size);
    p.EnableAutoDepthStencil = depth ? TRUE : FALSE;
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                &device),
              D3D_OK);
    return device;
}

}  // namespace d3dx9_test
