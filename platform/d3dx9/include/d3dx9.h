// D3DX 9 as the program uses it: matrix builders, the mesh loaded from an X file with
// its material buffer, and textures loaded from image files.
#pragma once

#include <d3d9.h>

#define D3DX_PI 3.141592654f

#define MAKE_D3DXHRESULT(code) MAKE_HRESULT(1, 0x876, code)
#define D3DXERR_CANNOTMODIFYINDEXBUFFER MAKE_D3DXHRESULT(2900)
#define D3DXERR_INVALIDMESH MAKE_D3DXHRESULT(2901)
#define D3DXERR_CANNOTATTRSORT MAKE_D3DXHRESULT(2902)
#define D3DXERR_SKINNINGNOTSUPPORTED MAKE_D3DXHRESULT(2903)
#define D3DXERR_TOOMANYINFLUENCES MAKE_D3DXHRESULT(2904)
#define D3DXERR_INVALIDDATA MAKE_D3DXHRESULT(2905)
#define D3DXERR_LOADEDMESHASNODATA MAKE_D3DXHRESULT(2906)

// Mesh creation options.
#define D3DXMESH_32BIT 0x001u
#define D3DXMESH_SYSTEMMEM 0x110u
#define D3DXMESH_MANAGED 0x220u

struct D3DXVECTOR3 : D3DVECTOR {
    D3DXVECTOR3() = default;
    D3DXVECTOR3(float fx, float fy, float fz) : D3DVECTOR{fx, fy, fz} {}
};

struct D3DXMATRIX : D3DMATRIX {
    D3DXMATRIX() = default;
    D3DXMATRIX(const D3DMATRIX& other) : D3DMATRIX(other) {}
    float& operator()(UINT row, UINT col) { return m[row][col]; }
    float operator()(UINT row, UINT col) const { return m[row][col]; }
};

typedef struct _D3DXMATERIAL {
    D3DMATERIAL9 MatD3D;
    LPSTR pTextureFilename;
} D3DXMATERIAL;

typedef struct _D3DXATTRIBUTERANGE {
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
} D3DXATTRIBUTERANGE;

struct ID3DXBuffer : IUnknown {
    virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() = 0;
    virtual DWORD STDMETHODCALLTYPE GetBufferSize() = 0;

protected:
    ~ID3DXBuffer() = default;
};

struct ID3DXMesh;

struct ID3DXBaseMesh : IUnknown {
    // Draws the faces whose attribute is `attribId` with the device's current state.
    virtual HRESULT STDMETHODCALLTYPE DrawSubset(DWORD attribId) = 0;
    virtual DWORD STDMETHODCALLTYPE GetNumFaces() = 0;
    virtual DWORD STDMETHODCALLTYPE GetNumVertices() = 0;
    virtual DWORD STDMETHODCALLTYPE GetFVF() = 0;
    virtual DWORD STDMETHODCALLTYPE GetNumBytesPerVertex() = 0;
    virtual DWORD STDMETHODCALLTYPE GetOptions() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) = 0;
    // A copy in another vertex format (position XYZ, then any of NORMAL, PSIZE, DIFFUSE,
    // SPECULAR and up to eight texture coordinate sets) on `device`: what both formats
    // have is copied, what only the new one has is zero. `options` as for loading
    // (D3DXMESH_32BIT; 32-bit indices anyway when the vertices need them).
    virtual HRESULT STDMETHODCALLTYPE CloneMeshFVF(DWORD options, DWORD fvf,
                                                   IDirect3DDevice9* device, ID3DXMesh** clone) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockVertexBuffer(DWORD flags, LPVOID* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockVertexBuffer() = 0;
    virtual HRESULT STDMETHODCALLTYPE LockIndexBuffer(DWORD flags, LPVOID* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockIndexBuffer() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeTable(D3DXATTRIBUTERANGE* table,
                                                        DWORD* tableSize) = 0;

protected:
    ~ID3DXBaseMesh() = default;
};

struct ID3DXMesh : ID3DXBaseMesh {
    virtual HRESULT STDMETHODCALLTYPE LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockAttributeBuffer() = 0;

protected:
    ~ID3DXMesh() = default;
};

typedef ID3DXBuffer* LPD3DXBUFFER;
typedef ID3DXMesh* LPD3DXMESH;

// Rotation about the y axis by `angle` radians (clockwise seen from +y).
D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
// Left-handed view matrix of an eye at `eye` looking at `at`.
D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye,
                                      const D3DXVECTOR3* at, const D3DXVECTOR3* up);
// Left-handed perspective projection; clip z runs from 0 at zn to w at zf.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn,
                                              float zf);
D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* out);
D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);

// Loads every mesh of an X file (text, binary or compressed) into one mesh, with the
// frame transforms applied; subset i uses material i of the returned buffer, which
// holds `*numMaterials` D3DXMATERIAL records. Adjacency and effect instances are not
// produced: pass null for both. A file that cannot be read or parsed writes one line on
// standard error, the name as given and the reason ("tiger.x: no such file",
// "tiger.x: vertex index out of range (at byte 61)").
HRESULT WINAPI D3DXLoadMeshFromXA(LPCSTR filename, DWORD options, IDirect3DDevice9* device,
                                  ID3DXBuffer** adjacency, ID3DXBuffer** materials,
                                  ID3DXBuffer** effectInstances, DWORD* numMaterials,
                                  ID3DXMesh** mesh);

// Writes a unit normal into every vertex of a mesh whose format has D3DFVF_NORMAL: the
// average of the normals of the faces around it, each weighted by the face's angle at
// that corner (so the result does not depend on how a polygon was cut into triangles).
// A face's normal faces the side it is clockwise from, its front under the default
// culling. With `adjacency` (three face indices per face, 0xFFFFFFFF for an open edge),
// vertices that adjacent faces reach across a shared edge are one point and share one
// normal; without it, only faces that use a vertex index count for it. A vertex no face
// reaches gets (0, 0, 0). D3DERR_INVALIDCALL for a null mesh or one without normals.
HRESULT WINAPI D3DXComputeNormals(ID3DXBaseMesh* mesh, const DWORD* adjacency);

// Loads a texture from a BMP, PNG, JPEG, TGA, DDS, PPM (or another format the image
// decoder knows) file, the format told from the contents. Width and height are each
// rounded up to a power of two; an image of another size is resampled with a separable
// tent (triangle) filter that wraps at the edges (linear interpolation when enlarging).
// One mip level: with the default MIPFILTER = NONE only level 0 is sampled. A8R8G8B8
// when the file has alpha, else X8R8G8B8. A missing or unreadable file gives
// D3DXERR_INVALIDDATA, and one line on standard error: the name as given and the reason
// ("tiger_coat.bmp: no such file").
HRESULT WINAPI D3DXCreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR filename,
                                          IDirect3DTexture9** texture);
