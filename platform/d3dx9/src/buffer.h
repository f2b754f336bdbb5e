// ID3DXBuffer: a block of bytes owned by the object.
#pragma once

#include <atomic>
#include <vector>

#include "d3dx9.h"

namespace d3dx9 {

class Buffer final : public ID3DXBuffer {
public:
    // Null when `size` bytes cannot be had. The bytes start zeroed.
    static Buffer* Create(size_t size);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override;
    DWORD STDMETHODCALLTYPE GetBufferSize() override;

private:
    Buffer() = default;
    ~Buffer() = default;
    std::atomic<ULONG> refs_{1};
    std::vector<unsigned char> bytes_;
};

}  // namespace d3dx9
