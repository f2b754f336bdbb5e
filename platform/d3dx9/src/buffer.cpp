// ID3DXBuffer: a reference-counted block of bytes (the material records of a load).
#include "buffer.h"

#include <new>

namespace d3dx9 {

Buffer* Buffer::Create(size_t size) {
    if (size > 0xFFFFFFFFu) return nullptr;
    Buffer* b = new (std::nothrow) Buffer();
    if (!b) return nullptr;
    try {
        b->bytes_.assign(size, 0);
    } catch (const std::bad_alloc&) {
        b->Release();
        return nullptr;
    }
    return b;
}

LPVOID Buffer::GetBufferPointer() { return bytes_.empty() ? nullptr : bytes_.data(); }

DWORD Buffer::GetBufferSize() { return static_cast<DWORD>(bytes_.size()); }

}  // namespace d3dx9
