// ID3DXBuffer: a block of bytes owned by the object.
#pragma once

#include <com_object.h>
#include <vector>

#include "d3dx9.h"

namespace d3dx9 {

class Buffer final : public ComObject<ID3DXBuffer> {
public:
    // Null when `size` bytes cannot be had. The bytes start zeroed.
    static Buffer* Create(size_t size);

    LPVOID STDMETHODCALLTYPE GetBufferPointer() override;
    DWORD STDMETHODCALLTYPE GetBufferSize() override;

private:
    Buffer() = default;
    ~Buffer() override = default;
    std::vector<unsigned char> bytes_;
};

}  // namespace d3dx9
