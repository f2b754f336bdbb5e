// ID3DXMesh in system memory: one interleaved FVF vertex array, a 16- or 32-bit
// index array with faces sorted by attribute, and the attribute table over them.
#pragma once

#include <com_object.h>
#include <vector>

#include "d3dx9.h"
#include "xfile/xfile.h"

namespace d3dx9 {

class Mesh final : public ComObject<ID3DXMesh> {
public:
    // Builds the mesh from loaded X file data; null with *result set on failure.
    static Mesh* Create(const xfile::Mesh& source, DWORD options, IDirect3DDevice9* device,
                        HRESULT* result);

    HRESULT STDMETHODCALLTYPE DrawSubset(DWORD attribId) override;
    DWORD STDMETHODCALLTYPE GetNumFaces() override;
    DWORD STDMETHODCALLTYPE GetNumVertices() override;
    DWORD STDMETHODCALLTYPE GetFVF() override;
    DWORD STDMETHODCALLTYPE GetNumBytesPerVertex() override;
    DWORD STDMETHODCALLTYPE GetOptions() override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    HRESULT STDMETHODCALLTYPE CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device,
                                           ID3DXMesh** clone) override;
    HRESULT STDMETHODCALLTYPE LockVertexBuffer(DWORD flags, LPVOID* data) override;
    HRESULT STDMETHODCALLTYPE UnlockVertexBuffer() override;
    HRESULT STDMETHODCALLTYPE LockIndexBuffer(DWORD flags, LPVOID* data) override;
    HRESULT STDMETHODCALLTYPE UnlockIndexBuffer() override;
    HRESULT STDMETHODCALLTYPE GetAttributeTable(D3DXATTRIBUTERANGE* table,
                                                DWORD* tableSize) override;
    HRESULT STDMETHODCALLTYPE LockAttributeBuffer(DWORD flags, DWORD** data) override;
    HRESULT STDMETHODCALLTYPE UnlockAttributeBuffer() override;

private:
    explicit Mesh(IDirect3DDevice9* device);
    ~Mesh() override;

    IDirect3DDevice9* device_;
    DWORD options_ = 0;
    DWORD fvf_ = 0;
    DWORD stride_ = 0;
    DWORD vertexCount_ = 0;
    DWORD faceCount_ = 0;
    std::vector<unsigned char> vertices_;
    std::vector<uint16_t> indices16_;
    std::vector<uint32_t> indices32_;
    std::vector<DWORD> attributes_;  // per face, in face order
    std::vector<D3DXATTRIBUTERANGE> ranges_;
};

}  // namespace d3dx9
