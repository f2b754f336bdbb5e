// ID3DXMesh over memory of its own: vertex, index and attribute buffers, subsets drawn
// through the device, clones to other vertex formats.
#include "mesh.h"

#include <d3d9_layer.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

namespace d3dx9 {

// Keeps a triangle mesh in vectors of its own and draws it by handing pointers into them to the
// device layer. Create interleaves the separate source arrays into one vertex array, sorts the
// faces by attribute and records one range per attribute; DrawSubset then looks up a range and
// draws that run of faces. The D3DXMESH_32BIT bit in options_ decides which of the two index
// vectors is filled, and each reader of indices has to consult it. Because queued draws may still
// read the vectors, the vertex and index locks and the destructor wait for the device first.
// CloneMeshFVF rebuilds only the vertex layout and index width, and carries the face order and
// ranges over.
Mesh::Mesh(IDirect3DDevice9* device) : device_(device) { device_->AddRef(); }

// The body runs before the vectors are destroyed, so the memory is still there while the device
// finishes. The device reference goes last because the wait needs it.
Mesh::~Mesh() {
    D3D9LayerFinish(device_);  // queued draws may still read the vertices and indices
    device_->Release();
}

// Sizes and attribute count are checked before anything is allocated, and indices while they are
// copied. On success the caller owns the returned reference; on failure the partly filled mesh is
// released and *result says why.
Mesh* Mesh::Create(const xfile::Mesh& source, DWORD options, IDirect3DDevice9* device,
                   HRESULT* result) {
    const size_t vertexCount = source.VertexCount();
    const size_t faceCount = source.TriangleCount();
    // The counts must fit the DWORD fields, and there must be one attribute per face because the
    // sort and the copy below look attributes up by face number.
    if (vertexCount > 0xFFFFFFFEu || faceCount > 0x7FFFFFFFu ||
        source.attributes.size() != faceCount) {
        *result = D3DXERR_INVALIDDATA;
        return nullptr;
    }
    Mesh* mesh = new (std::nothrow) Mesh(device);
    if (!mesh) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    try {
        const bool normals = !source.normals.empty();
        const bool colors = !source.colors.empty();
        const bool texcoords = !source.texcoords.empty();
        mesh->fvf_ = D3DFVF_XYZ | (normals ? D3DFVF_NORMAL : 0u) | (colors ? D3DFVF_DIFFUSE : 0u) |
                     (texcoords ? D3DFVF_TEX1 : 0u);
        // The sizes follow the FVF order position, normal, diffuse, texture coordinates, and must
        // agree with the copy loop below: a vertex with all four takes 12 + 12 + 4 + 8 = 36 bytes.
        mesh->stride_ = 12 + (normals ? 12 : 0) + (colors ? 4 : 0) + (texcoords ? 8 : 0);
        mesh->vertexCount_ = static_cast<DWORD>(vertexCount);
        mesh->faceCount_ = static_cast<DWORD>(faceCount);
        // 16-bit indices unless asked for 32, or the vertices do not fit in 16 bits.
        if (vertexCount > 0xFFFF) options |= D3DXMESH_32BIT;
        // Stored after the 32-bit flag may have been added, since drawing, locking and cloning
        // choose the index vector by this field.
        mesh->options_ = options;

        mesh->vertices_.resize(vertexCount * mesh->stride_);
        unsigned char* out = mesh->vertices_.data();
        for (size_t v = 0; v < vertexCount; ++v) {
            std::memcpy(out, &source.positions[3 * v], 12);
            out += 12;
            if (normals) {
                std::memcpy(out, &source.normals[3 * v], 12);
                out += 12;
            }
            if (colors) {
                std::memcpy(out, &source.colors[v], 4);
                out += 4;
            }
            if (texcoords) {
                std::memcpy(out, &source.texcoords[2 * v], 8);
                out += 8;
            }
        }

        // Faces sorted by attribute, keeping file order within each attribute, so
        // that every subset is one run of faces.
        std::vector<uint32_t> order(faceCount);
        std::iota(order.begin(), order.end(), 0u);
        // Only face numbers are sorted; the source stays untouched. Attributes 1, 0, 1, 0 give the
        // order 1, 3, 0, 2, and so the ranges attribute 0 from face 0 and attribute 1 from face 2,
        // two faces each.
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return source.attributes[a] < source.attributes[b];
        });
        const bool wide = (options & D3DXMESH_32BIT) != 0;
        if (wide)
            mesh->indices32_.resize(faceCount * 3);
        else
            mesh->indices16_.resize(faceCount * 3);
        mesh->attributes_.resize(faceCount);
        for (size_t f = 0; f < faceCount; ++f) {
            const uint32_t from = order[f];
            for (int k = 0; k < 3; ++k) {
                const uint32_t index = source.indices[3 * from + k];
                // Tested before the index is narrowed to 16 bits, as the cast could turn an index
                // that is too large into a valid one.
                if (index >= vertexCount) {
                    mesh->Release();
                    *result = D3DXERR_INVALIDDATA;
                    return nullptr;
                }
                if (wide)
                    mesh->indices32_[3 * f + k] = index;
                else
                    mesh->indices16_[3 * f + k] = static_cast<uint16_t>(index);
            }
            const DWORD attribute = source.attributes[from];
            mesh->attributes_[f] = attribute;
            // Since the faces are sorted, a change of attribute starts a new range and no
            // attribute gets a second one. The vertex span is left at zero until all faces are in
            // place.
            if (mesh->ranges_.empty() || mesh->ranges_.back().AttribId != attribute)
                mesh->ranges_.push_back({attribute, static_cast<DWORD>(f), 0, 0, 0});
            mesh->ranges_.back().FaceCount++;
        }
        // Vertex span each subset touches.
        for (D3DXATTRIBUTERANGE& r : mesh->ranges_) {
            // A range has at least one face, so lo and hi are both set by the loop. Indices
            // running from 4 to 9 give VertexStart 4 and VertexCount 6, whether or not each vertex
            // between them is used.
            uint32_t lo = 0xFFFFFFFFu, hi = 0;
            for (size_t i = size_t(r.FaceStart) * 3; i < size_t(r.FaceStart + r.FaceCount) * 3;
                 ++i) {
                const uint32_t index = wide ? mesh->indices32_[i] : mesh->indices16_[i];
                lo = std::min(lo, index);
                hi = std::max(hi, index);
            }
            r.VertexStart = lo;
            r.VertexCount = hi - lo + 1;
        }
    } catch (const std::bad_alloc&) {
        mesh->Release();
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    *result = D3D_OK;
    return mesh;
}

// Draws straight from the mesh's memory without copying. It sets the device's FVF to the mesh's
// own and does not put the former one back.
HRESULT Mesh::DrawSubset(DWORD attribId) {
    const auto range = std::find_if(ranges_.begin(), ranges_.end(),
                                    [&](const auto& r) { return r.AttribId == attribId; });
    if (range == ranges_.end()) return D3D_OK;  // no face uses it: nothing to draw
    device_->SetFVF(fvf_);
    const bool wide = (options_ & D3DXMESH_32BIT) != 0;
    // Three indices per face: a range starting at face 10 begins at index 30. The indices count
    // from the start of the whole vertex array, so vertices_ is passed from its beginning, not
    // from VertexStart.
    const void* indices = wide ? static_cast<const void*>(indices32_.data() + range->FaceStart * 3)
                               : static_cast<const void*>(indices16_.data() + range->FaceStart * 3);
    // The mesh keeps its memory until it is released, and finishes the device then.
    return D3D9LayerDrawIndexedTriangles(
        device_, range->VertexStart, range->VertexCount, range->FaceCount, indices,
        wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16, vertices_.data(), stride_);
}

DWORD Mesh::GetNumFaces() { return faceCount_; }
DWORD Mesh::GetNumVertices() { return vertexCount_; }
DWORD Mesh::GetFVF() { return fvf_; }
DWORD Mesh::GetNumBytesPerVertex() { return stride_; }
DWORD Mesh::GetOptions() { return options_; }

// The caller gets a reference of its own and must release it.
HRESULT Mesh::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

namespace {

// Byte offsets of each part of an FVF vertex (-1: absent) and its size; false for a
// format a mesh cannot hold (not XYZ positions, unknown bits).
struct FvfParts {
    int normal = -1, psize = -1, diffuse = -1, specular = -1;
    int tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int texSize[8] = {};
    DWORD texCount = 0;
    DWORD size = 12;
};

// Walks the parts in the order FVF lays them out, giving each the current size as its offset and
// then growing the size. XYZ with a normal and one two-float texture set gives normal 12, tex[0]
// 24 and size 32.
bool PartsOf(DWORD fvf, FvfParts* p) {
    constexpr DWORD kKnown = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE |
                             D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
    p->texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The size bits of texture sets the format does not have; they must be zero. With one set, the
    // mask is 0xFFFC, leaving only that set's two bits free.
    const DWORD setBits = p->texCount < 8 ? (0xFFFFu << (2 * p->texCount)) & 0xFFFFu : 0u;
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || (fvf & 0xFFFFu & ~kKnown) ||
        p->texCount > 8 || ((fvf >> 16) & setBits))
        return false;
    auto take = [p](int* at, DWORD bytes) {
        *at = static_cast<int>(p->size);
        p->size += bytes;
    };
    if (fvf & D3DFVF_NORMAL) take(&p->normal, 12);
    if (fvf & D3DFVF_PSIZE) take(&p->psize, 4);
    if (fvf & D3DFVF_DIFFUSE) take(&p->diffuse, 4);
    if (fvf & D3DFVF_SPECULAR) take(&p->specular, 4);
    // Indexed by the two-bit size code of a set, which does not rise with the size: code 0 is two
    // floats, 1 three, 2 four, and 3 a single float.
    static const int kSetSizes[4] = {8, 12, 16, 4};
    for (DWORD i = 0; i < p->texCount; ++i) {
        p->texSize[i] = kSetSizes[(fvf >> (16 + 2 * i)) & 3u];
        take(&p->tex[i], static_cast<DWORD>(p->texSize[i]));
    }
    return true;
}

}  // namespace

// Makes an independent copy, possibly on another device. Vertices keep their numbers and faces
// their order, so only the bytes inside each vertex move. There is no wait for the device, since
// this mesh is only read.
HRESULT Mesh::CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) {
    if (!clone) return D3DERR_INVALIDCALL;
    *clone = nullptr;
    FvfParts from, to;
    if (!device || !PartsOf(fvf_, &from) || !PartsOf(fvf, &to)) return D3DERR_INVALIDCALL;
    Mesh* mesh = new (std::nothrow) Mesh(device);
    if (!mesh) return E_OUTOFMEMORY;
    try {
        if (vertexCount_ > 0xFFFF) options |= D3DXMESH_32BIT;
        mesh->options_ = options;
        mesh->fvf_ = fvf;
        mesh->stride_ = to.size;
        mesh->vertexCount_ = vertexCount_;
        mesh->faceCount_ = faceCount_;
        // Zero-filled, so a part the old format lacks reads as zeros: adding D3DFVF_NORMAL gives
        // zero normals that D3DXComputeNormals can then fill.
        mesh->vertices_.assign(size_t(vertexCount_) * to.size, 0);
        // (source offset, target offset, bytes) for every part both formats have.
        struct Copy {
            int from, to, bytes;
        };
        // Both formats passed PartsOf, so both begin with a 12-byte XYZ position.
        std::vector<Copy> copies = {{0, 0, 12}};
        auto both = [&copies](int a, int b, int bytes) {
            if (a >= 0 && b >= 0) copies.push_back({a, b, bytes});
        };
        both(from.normal, to.normal, 12);
        both(from.psize, to.psize, 4);
        both(from.diffuse, to.diffuse, 4);
        both(from.specular, to.specular, 4);
        // Sets of different size share their leading floats: going from two floats to three copies
        // 8 bytes and leaves the third at zero.
        for (int i = 0; i < 8; ++i)
            both(from.tex[i], to.tex[i], std::min(from.texSize[i], to.texSize[i]));
        for (size_t v = 0; v < vertexCount_; ++v) {
            const unsigned char* src = vertices_.data() + v * stride_;
            unsigned char* dst = mesh->vertices_.data() + v * to.size;
            for (const Copy& c : copies) std::memcpy(dst + c.to, src + c.from, size_t(c.bytes));
        }
        const bool wideFrom = (options_ & D3DXMESH_32BIT) != 0;
        const size_t indexCount = size_t(faceCount_) * 3;
        if (options & D3DXMESH_32BIT) {
            if (wideFrom)
                mesh->indices32_ = indices32_;
            else
                mesh->indices32_.assign(indices16_.begin(), indices16_.end());
        } else {
            // Narrowing happens only with at most 65535 vertices, as more would have forced the
            // 32-bit flag above; the indices Create accepted are below the vertex count and so
            // fit.
            if (wideFrom) {
                mesh->indices16_.resize(indexCount);
                for (size_t i = 0; i < indexCount; ++i)
                    mesh->indices16_[i] = static_cast<uint16_t>(indices32_[i]);
            } else {
                mesh->indices16_ = indices16_;
            }
        }
        mesh->attributes_ = attributes_;
        // The ranges stay correct as they are, because neither face order nor vertex numbering has
        // changed.
        mesh->ranges_ = ranges_;
    } catch (const std::bad_alloc&) {
        mesh->Release();
        return E_OUTOFMEMORY;
    }
    *clone = mesh;
    return D3D_OK;
}

// Hands out the mesh's own storage, not a copy, so writes show in the next draw. The flags are
// ignored, and even a read-only lock waits.
HRESULT Mesh::LockVertexBuffer(DWORD, LPVOID* data) {
    if (!data) return D3DERR_INVALIDCALL;
    D3D9LayerFinish(device_);  // the caller may write
    *data = vertices_.data();
    return D3D_OK;
}

HRESULT Mesh::UnlockVertexBuffer() { return D3D_OK; }

// The element width follows options_: callers must check D3DXMESH_32BIT to know whether they see
// 16- or 32-bit indices.
HRESULT Mesh::LockIndexBuffer(DWORD, LPVOID* data) {
    if (!data) return D3DERR_INVALIDCALL;
    D3D9LayerFinish(device_);
    *data = (options_ & D3DXMESH_32BIT) ? static_cast<void*>(indices32_.data())
                                        : static_cast<void*>(indices16_.data());
    return D3D_OK;
}

HRESULT Mesh::UnlockIndexBuffer() { return D3D_OK; }

// A null table asks for the count alone. The incoming *tableSize is not read, so a table that is
// passed must have room for all ranges.
HRESULT Mesh::GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* tableSize) {
    if (!tableSize) return D3DERR_INVALIDCALL;
    if (table) std::copy(ranges_.begin(), ranges_.end(), table);
    *tableSize = static_cast<DWORD>(ranges_.size());
    return D3D_OK;
}

// No wait here: draws are given the vertices and indices, not this array.
HRESULT Mesh::LockAttributeBuffer(DWORD, DWORD** data) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = attributes_.data();
    return D3D_OK;
}

HRESULT Mesh::UnlockAttributeBuffer() { return D3D_OK; }

}  // namespace d3dx9
