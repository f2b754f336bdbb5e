// D3DXComputeNormals: per-vertex normals from the faces around each vertex, weighted by
// the face's angle at the vertex, over any mesh through its locked buffers.
#include <d3dx9.h>

#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

namespace {

// Recomputes the normal of each vertex by adding up the unit normals of the faces around it, each
// scaled by the face's angle there, and normalising the sum. Vertices that adjacency shows to be
// copies of one point are first merged with union-find, so they share one sum and get the same
// normal even across a texture seam. The work is done in double precision and rounded to float
// when stored.
struct Vec {
    double x, y, z;
};
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(Vec a) { return std::sqrt(Dot(a, a)); }

// Union-find over vertex indices: the points that replicated vertices stand for.
struct Points {
    std::vector<uint32_t> parent;
    explicit Points(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
    // Each step points v at its grandparent, which shortens later lookups: with parents 2 to 1 to
    // 0, Find(2) sets parent[2] to 0 and returns 0.
    uint32_t Find(uint32_t v) {
        while (parent[v] != v) v = parent[v] = parent[parent[v]];
        return v;
    }
    void Join(uint32_t a, uint32_t b) {
        a = Find(a);
        b = Find(b);
        // The lower root wins, so a point is represented by its smallest vertex index whatever the
        // order of joins.
        if (a != b) parent[a < b ? b : a] = a < b ? a : b;
    }
};

// Joins the corners that face f and its neighbours reach across their shared edges:
// edge k of f runs corner k to corner k + 1; the neighbour's edge back to f runs the
// other way, so its first corner is f's second.
void JoinAcrossEdges(const std::vector<uint32_t>& index, const DWORD* adjacency, uint32_t faces,
                     Points* points) {
    for (uint32_t f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) {
            const DWORD g = adjacency[3 * size_t(f) + k];
            // An edge without a neighbour is marked 0xFFFFFFFF, which is never below the face
            // count, so this test skips it too.
            if (g >= faces || g == f) continue;
            for (int j = 0; j < 3; ++j) {
                if (adjacency[3 * size_t(g) + j] != f) continue;
                // For k = 0 and j = 2, corner 0 of f joins corner 0 of g, and corner 1 of f joins
                // corner 2 of g.
                points->Join(index[3 * size_t(f) + k], index[3 * size_t(g) + (j + 1) % 3]);
                points->Join(index[3 * size_t(f) + (k + 1) % 3], index[3 * size_t(g) + j]);
                break;
            }
        }
}

}  // namespace

// The mesh must have XYZ positions and a normal to write into. Adjacency may be null; then only
// faces using the same vertex index are smoothed together.
HRESULT WINAPI D3DXComputeNormals(ID3DXBaseMesh* mesh, const DWORD* adjacency) {
    if (!mesh) return D3DERR_INVALIDCALL;
    const DWORD fvf = mesh->GetFVF();
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || !(fvf & D3DFVF_NORMAL))
        return D3DERR_INVALIDCALL;
    const DWORD stride = mesh->GetNumBytesPerVertex();
    const DWORD vertexCount = mesh->GetNumVertices();
    const DWORD faces = mesh->GetNumFaces();
    // Position and normal take 12 bytes each, so a shorter vertex has no room for the write at
    // offset 12.
    if (stride < 24) return D3DERR_INVALIDCALL;
    const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
    void* vb = nullptr;
    void* ib = nullptr;
    if (FAILED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &ib))) return D3DERR_INVALIDCALL;
    if (FAILED(mesh->LockVertexBuffer(0, &vb))) {
        mesh->UnlockIndexBuffer();
        return D3DERR_INVALIDCALL;
    }
    HRESULT result = D3D_OK;
    try {
        // The normal follows the position in every FVF layout.
        auto* vertices = static_cast<unsigned char*>(vb);
        // Widened to 32 bits once, so the code after this need not care about the index format.
        std::vector<uint32_t> index(size_t(faces) * 3);
        for (size_t i = 0; i < index.size(); ++i)
            index[i] =
                wide ? static_cast<const uint32_t*>(ib)[i] : static_cast<const uint16_t*>(ib)[i];
        auto position = [&](uint32_t v) {
            float p[3];
            std::memcpy(p, vertices + size_t(v) * stride, sizeof p);
            return Vec{p[0], p[1], p[2]};
        };
        Points points(vertexCount);
        if (adjacency) JoinAcrossEdges(index, adjacency, faces, &points);
        std::vector<Vec> sum(vertexCount, Vec{0, 0, 0});
        for (uint32_t f = 0; f < faces; ++f) {
            const uint32_t* c = &index[3 * size_t(f)];
            if (c[0] >= vertexCount || c[1] >= vertexCount || c[2] >= vertexCount) continue;
            const Vec p[3] = {position(c[0]), position(c[1]), position(c[2])};
            const Vec n = Cross(Sub(p[1], p[0]), Sub(p[2], p[0]));
            const double len = Length(n);
            // Written as a negation so that a NaN length is skipped as well.
            if (!(len > 0) || !std::isfinite(len)) continue;  // no area, no direction
            for (int k = 0; k < 3; ++k) {
                const Vec a = Sub(p[(k + 1) % 3], p[k]), b = Sub(p[(k + 2) % 3], p[k]);
                const double cosine = Dot(a, b) / (Length(a) * Length(b));
                // Rounding can push the cosine just past 1 or -1, where acos gives NaN.
                const double angle = std::acos(cosine < -1 ? -1 : cosine > 1 ? 1 : cosine);
                // Dividing by the length takes the face's area out of the weight. With corners
                // (0,0,0), (2,0,0) and (0,2,0), n is (0,0,4) and the first corner adds (0,0,pi/2),
                // as a smaller triangle of that shape would.
                const double w = angle / len;
                Vec& s = sum[points.Find(c[k])];
                s.x += n.x * w;
                s.y += n.y * w;
                s.z += n.z * w;
            }
        }
        for (uint32_t v = 0; v < vertexCount; ++v) {
            const Vec s = sum[points.Find(v)];
            const double len = Length(s);
            // Stays zero for a vertex no usable face touches, or where the sum cancels out.
            float n[3] = {0, 0, 0};
            if (len > 0 && std::isfinite(len)) {
                n[0] = static_cast<float>(s.x / len);
                n[1] = static_cast<float>(s.y / len);
                n[2] = static_cast<float>(s.z / len);
            }
            std::memcpy(vertices + size_t(v) * stride + 12, n, sizeof n);
        }
    } catch (const std::bad_alloc&) {
        result = E_OUTOFMEMORY;
    }
    // Reached after an allocation failure too, so both locks are undone. The allocations all
    // precede the first write, so in that case the old normals are intact.
    mesh->UnlockVertexBuffer();
    mesh->UnlockIndexBuffer();
    return result;
}
