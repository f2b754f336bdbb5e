// Mesh builder: vertex splitting per normal, polygon fans, material ids, frame transforms.
#include "builder.h"

#include <cmath>
#include <cstring>
#include <numeric>

namespace xfile::detail {

namespace {

// Means "no normal assigned yet" in normalOf and "not found" in SplitTable.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// A placeholder is needed because later meshes still append materials: the size at the time of
// Append would become the index of the next mesh's first material.
constexpr uint32_t kNoMaterial = 0xFFFFFFFFu;  // replaced by materials.size() in Finish

// Open-addressing map from (position index, normal index) to a split vertex, used for
// corners whose position already carries another normal. Linear probing, load <= 1/2.
class SplitTable {
public:
    uint32_t Find(uint64_t key) const {
        // An empty table has no slot to probe, not even slot 0.
        if (keys_.empty()) return kNone;
        // The probe ends because at least half of the slots are empty.
        for (size_t i = Hash(key) & mask_;; i = (i + 1) & mask_) {
            if (keys_[i] == key) return values_[i];
            if (keys_[i] == kEmpty) return kNone;
        }
    }
    // Does not look for an existing key; Append calls Find first, so each key is inserted once.
    void Insert(uint64_t key, uint32_t value) {
        // Tested before the slot is computed, since growing changes mask_. With 64 slots the 33rd
        // key gives 2 * 33 = 66 > 64 and doubles the table; the first key gives 2 > 0 and
        // allocates it.
        if (2 * (count_ + 1) > keys_.size()) Grow();
        size_t i = Hash(key) & mask_;
        while (keys_[i] != kEmpty) i = (i + 1) & mask_;
        keys_[i] = key;
        values_[i] = value;
        ++count_;
    }

private:
    // No real key has this value: the low half is a normal index, which Append has checked to be
    // below nNormals.
    static constexpr uint64_t kEmpty = ~uint64_t(0);
    static size_t Hash(uint64_t k) { return size_t((k * 0x9E3779B97F4A7C15ull) >> 20); }
    void Grow() {
        std::vector<uint64_t> oldKeys = std::move(keys_);
        std::vector<uint32_t> oldValues = std::move(values_);
        // The size must stay a power of two, because mask_ replaces the modulo.
        const size_t size = oldKeys.empty() ? 64 : oldKeys.size() * 2;
        keys_.assign(size, kEmpty);
        values_.assign(size, 0);
        mask_ = size - 1;
        // Insert counts the old entries again. They fill at most a quarter of the new table, so
        // this does not grow it a second time.
        count_ = 0;
        for (size_t i = 0; i < oldKeys.size(); ++i)
            if (oldKeys[i] != kEmpty) Insert(oldKeys[i], oldValues[i]);
    }
    std::vector<uint64_t> keys_;
    std::vector<uint32_t> values_;
    size_t mask_ = 0;
    size_t count_ = 0;
};

// Appends element i of a list of n-float elements.
void AppendElement(std::vector<float>* dst, const std::vector<float>& src, size_t n, size_t i) {
    // src must be a different vector from dst, as an insert may reallocate dst while it is being
    // read.
    dst->insert(dst->end(), src.data() + n * i, src.data() + n * (i + 1));
}

bool IsIdentity(const float m[16]) {
    // Indices 0, 5, 10 and 15 are the diagonal. The comparison is exact, so a nearly identical
    // matrix still goes through the full transform.
    for (int i = 0; i < 16; ++i)
        if (m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
    return true;
}

}  // namespace

// clear() keeps the capacity of the vectors, so a reused RawMesh can fill up again without new
// allocations.
void RawMesh::Clear() {
    nVertices = 0;
    positions.clear();
    faceSizes.clear();
    corners.clear();
    hasNormals = hasTexcoords = hasColors = hasMaterialList = false;
    normalsPerVertex = false;
    normals.clear();
    normalFaceSizes.clear();
    normalCorners.clear();
    texcoords.clear();
    colors.clear();
    nMaterials = 0;
    faceMaterials.clear();
    materials.clear();
    vertexData.clear();
}

namespace {

// Copies `count` floats at DWORD `at` of every record of the block into out, after
// checking that the block has one record per vertex and that every float is finite.
Error CopyVertexFloats(const VertexDataBlock& b, uint32_t nVertices, uint32_t at, int count,
                       std::vector<float>* out, Diag* diag) {
    if (!b.layoutKnown)
        return diag->Fail(Error::InvalidData,
                          (std::string(b.kind) + " of an unknown layout").c_str(), b.offset);
    // stride counts DWORDs, and the product is taken in 64 bits so that a large vertex count
    // cannot wrap into a match.
    if (uint64_t(b.words.size()) != uint64_t(nVertices) * b.stride) {
        const std::string what = std::string(b.kind) + " does not hold one record per vertex";
        return diag->Fail(Error::InvalidData, what.c_str(), b.offset);
    }
    out->resize(size_t(nVertices) * count);
    // With a stride of 8 and at = 3, the floats of vertex 2 begin at word 2 * 8 + 3 = 19.
    for (size_t v = 0; v < nVertices; ++v)
        std::memcpy(out->data() + v * count, b.words.data() + v * b.stride + at, 4 * size_t(count));
    for (float f : *out)
        if (!std::isfinite(f))
            return diag->Fail(Error::InvalidData, "non-finite float in vertex data", b.offset);
    return Error::Ok;
}

}  // namespace

// Fills only what the mesh still lacks, so it has to run after the mesh's own normals and texture
// coordinates are read and before Append. Setting the flags makes the first suitable block win;
// later blocks are then not checked for that part.
Error TakeVertexData(RawMesh* m, Diag* diag) {
    for (const VertexDataBlock& b : m->vertexData) {
        if (!m->hasNormals && b.hasNormal) {
            XF_TRY(CopyVertexFloats(b, m->nVertices, b.normalAt, 3, &m->normals, diag));
            // Copying the face layout gives each corner its vertex index as normal index, so
            // Append's checks and corner loop need no special case.
            m->normalFaceSizes = m->faceSizes;
            m->normalCorners = m->corners;
            m->hasNormals = true;
            m->normalsPerVertex = true;
        }
        if (!m->hasTexcoords && b.hasTexcoord) {
            XF_TRY(CopyVertexFloats(b, m->nVertices, b.texcoordAt, 2, &m->texcoords, diag));
            m->hasTexcoords = true;
        }
    }
    return Error::Ok;
}

Material DefaultMaterial() {
    // Value-initialisation leaves power, specular and emissive zero, and hasTexture false.
    Material m{};
    m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = 0.5f;
    m.diffuse[3] = 1.0f;
    return m;
}

// Every check that calls Fail comes before the first write to *out_, so a rejected mesh adds
// nothing to the result. Corners index per-vertex arrays without a range test here: the caller
// must pass only corners below nVertices. offset serves error messages only.
Error Builder::Append(const RawMesh& m, size_t offset) {
    const uint32_t nV = m.nVertices;
    const size_t nF = m.faceSizes.size();
    const size_t nNormals = m.normals.size() / 3;

    // Consistency of the optional parts with the faces.
    if (m.hasNormals) {
        // Equal face sizes let corners and normalCorners be walked with one index below.
        if (m.normalFaceSizes.size() != nF)
            return Fail(Error::InvalidData, "MeshNormals face count differs from the mesh", offset);
        for (size_t f = 0; f < nF; ++f)
            if (m.normalFaceSizes[f] != m.faceSizes[f])
                return Fail(Error::InvalidData, "MeshNormals face size differs from the mesh face",
                            offset);
        for (uint32_t n : m.normalCorners)
            if (n >= nNormals) return Fail(Error::InvalidData, "normal index out of range", offset);
    }
    if (m.hasTexcoords && m.texcoords.size() != size_t(nV) * 2)
        return Fail(Error::InvalidData, "texture coordinate count differs from the vertex count",
                    offset);
    if (m.hasMaterialList && m.nMaterials > 0) {
        if (m.materials.size() < m.nMaterials)
            return Fail(Error::InvalidData, "fewer Material objects than nMaterials", offset);
        // Entries beyond the last face are not used and so not checked. If the list is short, its
        // last entry is covered here, which the repeat of back() below depends on.
        const size_t listed = m.faceMaterials.size() < nF ? m.faceMaterials.size() : nF;
        for (size_t f = 0; f < listed; ++f)
            if (m.faceMaterials[f] >= m.nMaterials)
                return Fail(Error::InvalidData, "face material index out of range", offset);
    }

    uint64_t triangles = 0;
    // The test keeps the unsigned n - 2 from wrapping. Faces of 4, 2 and 3 corners give 2 + 0 + 1
    // = 3 triangles.
    for (uint32_t n : m.faceSizes) triangles += n > 2 ? n - 2 : 0;
    if (out_->TriangleCount() + triangles > limits_.maxTriangles)
        return Fail(Error::OutOfMemory, "too many triangles", offset);

    // Output vertex per corner. The first nV local vertices are the file's vertices in
    // order, each with the normal of its first use; a vertex used again with another
    // normal gets a copy appended after them, in order of first appearance.
    std::vector<uint32_t> normalOf;
    std::vector<uint32_t> splitPos, splitNormal;
    std::vector<uint32_t> cornerVertex;
    if (m.hasNormals) {
        normalOf.assign(nV, kNone);
        // Vertex v starts with normal v, so no corner causes a split, and a vertex that no face
        // uses keeps its own normal too.
        if (m.normalsPerVertex) std::iota(normalOf.begin(), normalOf.end(), 0u);
        cornerVertex.assign(m.corners.size(), 0u);
        SplitTable splits;
        // Example with nV = 4: vertex 2 first appears with normal 0 and stays output vertex 2. Its
        // next use with normal 5 makes split 0, output vertex 4. A later (2, 5) corner finds split
        // 0 and reuses vertex 4.
        for (size_t c = 0; c < m.corners.size(); ++c) {
            const uint32_t v = m.corners[c], n = m.normalCorners[c];
            if (normalOf[v] == kNone) normalOf[v] = n;
            if (normalOf[v] == n) {
                cornerVertex[c] = v;
                continue;
            }
            const uint64_t key = uint64_t(v) << 32 | n;
            uint32_t s = splits.Find(key);
            if (s == kNone) {
                s = uint32_t(splitPos.size());
                // Checked for each split, so that the lists cannot outgrow the cap before the
                // total is tested below.
                if (size_t(nV) + s >= maxVertices_)
                    return Fail(Error::OutOfMemory, "too many vertices", offset);
                splitPos.push_back(v);
                splitNormal.push_back(n);
                splits.Insert(key, s);
            }
            cornerVertex[c] = nV + s;
        }
    }
    const std::vector<uint32_t>& local = m.hasNormals ? cornerVertex : m.corners;

    // Local vertex numbers become output numbers by adding base, which must be taken before
    // positions grow.
    const size_t base = VertexCount();
    const size_t added = size_t(nV) + splitPos.size();
    if (base + added > maxVertices_) return Fail(Error::OutOfMemory, "too many vertices", offset);

    Mesh& o = *out_;
    o.positions.reserve(3 * (base + added));
    o.positions.insert(o.positions.end(), m.positions.begin(), m.positions.end());
    for (uint32_t v : splitPos) AppendElement(&o.positions, m.positions, 3, v);

    // The first mesh with normals gives zero normals to all vertices before it; a later mesh
    // without them gets zeros below. So the array is either empty or exactly as long as positions.
    // Texture coordinates and colours follow the same scheme.
    if (m.hasNormals && !anyNormals_) o.normals.assign(3 * base, 0.0f);
    if (m.hasNormals) {
        o.normals.reserve(3 * (base + added));
        for (uint32_t v = 0; v < nV; ++v) {
            const uint32_t n = normalOf[v];
            // No face uses this vertex, but it keeps its place, so the array needs an entry.
            if (n == kNone) {
                o.normals.insert(o.normals.end(), 3, 0.0f);
            } else {
                AppendElement(&o.normals, m.normals, 3, n);
            }
        }
        for (uint32_t n : splitNormal) AppendElement(&o.normals, m.normals, 3, n);
    } else if (anyNormals_) {
        o.normals.insert(o.normals.end(), 3 * added, 0.0f);
    }
    // Updated only now, because the back-fill above depends on the state before this mesh.
    anyNormals_ |= m.hasNormals;

    if (m.hasTexcoords && !anyTexcoords_) o.texcoords.assign(2 * base, 0.0f);
    if (m.hasTexcoords) {
        o.texcoords.insert(o.texcoords.end(), m.texcoords.begin(), m.texcoords.end());
        for (uint32_t v : splitPos) AppendElement(&o.texcoords, m.texcoords, 2, v);
    } else if (anyTexcoords_) {
        o.texcoords.insert(o.texcoords.end(), 2 * added, 0.0f);
    }
    anyTexcoords_ |= m.hasTexcoords;

    // The filler is opaque white in the 0xAARRGGBB layout.
    if (m.hasColors && !anyColors_) o.colors.assign(base, 0xFFFFFFFFu);
    if (m.hasColors) {
        o.colors.insert(o.colors.end(), m.colors.begin(), m.colors.end());
        for (uint32_t v : splitPos) o.colors.push_back(m.colors[v]);
    } else if (anyColors_) {
        o.colors.insert(o.colors.end(), added, 0xFFFFFFFFu);
    }
    anyColors_ |= m.hasColors;

    // Triangles: fan (c0, ci, ci+1), the file's winding kept. Faces of fewer than three
    // corners give none but still take their place in the material and normal lists.
    const uint32_t materialBase = uint32_t(o.materials.size());
    o.indices.reserve(o.indices.size() + 3 * triangles);
    o.attributes.reserve(o.attributes.size() + triangles);
    size_t c = 0;
    for (size_t f = 0; f < nF; ++f) {
        const uint32_t n = m.faceSizes[f];
        // Without a list, or with a list that has materials but no face indices, every triangle
        // takes the first material this mesh adds.
        uint32_t attribute = materialBase;
        if (m.hasMaterialList) {
            if (m.nMaterials == 0) {
                attribute = kNoMaterial;
            } else if (!m.faceMaterials.empty()) {
                // With materialBase 3 and face indices {0, 1}, face 4 lies past the end, repeats
                // the 1 and gets attribute 4.
                attribute +=
                    f < m.faceMaterials.size() ? m.faceMaterials[f] : m.faceMaterials.back();
            }
        }
        // Written as i + 1 < n because n - 1 would wrap for an empty face.
        for (uint32_t i = 1; i + 1 < n; ++i) {
            o.indices.push_back(uint32_t(base) + local[c]);
            o.indices.push_back(uint32_t(base) + local[c + i]);
            o.indices.push_back(uint32_t(base) + local[c + i + 1]);
            o.attributes.push_back(attribute);
        }
        // Advances for faces without triangles too; otherwise later faces would read the wrong
        // corners.
        c += n;
    }

    if (!m.hasMaterialList) {
        o.materials.push_back(DefaultMaterial());
    } else {
        // The earlier size check guarantees that nMaterials entries exist.
        o.materials.insert(o.materials.end(), m.materials.begin(),
                           m.materials.begin() + m.nMaterials);
        if (m.nMaterials == 0 && triangles > 0) anyUnmaterialed_ = true;
    }
    ++meshes_;
    return Error::Ok;
}

// Covers everything from firstVertex to the current end, so it must run before vertices that the
// matrix does not apply to are appended.
void Builder::Transform(size_t firstVertex, const float m[16]) {
    if (IsIdentity(m)) return;
    Mesh& o = *out_;
    const size_t end = VertexCount();
    for (size_t v = firstVertex; v < end; ++v) {
        float* p = &o.positions[3 * v];
        // Copied first, because each output component needs all three old values.
        const float x = p[0], y = p[1], z = p[2];
        p[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
        p[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
        p[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
    }
    // Normals are either absent or complete, so a short array means there are none.
    if (o.normals.size() < 3 * end) return;

    // Inverse-transpose of the upper 3x3 up to a positive factor: the cofactor matrix,
    // negated when the determinant is negative. A singular matrix keeps the plain 3x3.
    const double a[3][3] = {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
    double cof[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Cyclic indices bring in the alternating cofactor sign by themselves: i = 0, j = 1
            // gives a12 * a20 - a10 * a22.
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            cof[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
        }
    // Doubles hold these triple products of floats without overflow.
    const double det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
    // A scale of (2, 1, 1) has cofactors (1, 2, 2), the same direction as the inverse (0.5, 1, 1).
    // A mirror (-1, 1, 1) has cofactors (1, -1, -1); negated, they turn the normal (1, 0, 0) into
    // (-1, 0, 0) as required.
    double n3[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            n3[i][j] = det == 0.0 ? a[i][j] : (det < 0 ? -cof[i][j] : cof[i][j]);
    for (size_t v = firstVertex; v < end; ++v) {
        float* n = &o.normals[3 * v];
        const double x = n[0], y = n[1], z = n[2];
        const double nx = x * n3[0][0] + y * n3[1][0] + z * n3[2][0];
        const double ny = x * n3[0][1] + y * n3[1][1] + z * n3[2][1];
        const double nz = x * n3[0][2] + y * n3[1][2] + z * n3[2][2];
        const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        // The zero normals that Append fills in stay zero here instead of becoming NaN.
        const double s = len > 0.0 ? 1.0 / len : 0.0;
        n[0] = float(nx * s);
        n[1] = float(ny * s);
        n[2] = float(nz * s);
    }
}

// Has to follow the last Append and Transform, since it needs the final material count and the
// final positions.
Error Builder::Finish(size_t offset) {
    if (meshes_ == 0) return Fail(Error::NoData, "no mesh in the file", offset);
    Mesh& o = *out_;
    if (anyUnmaterialed_) {
        const uint32_t none = uint32_t(o.materials.size());
        for (uint32_t& a : o.attributes)
            if (a == kNoMaterial) a = none;
    }
    // Finite input can still overflow in Transform, for example 3e38 scaled by 10, so the results
    // are tested again.
    bool finite = true;
    for (float f : o.positions) finite &= std::isfinite(f);
    for (float f : o.normals) finite &= std::isfinite(f);
    if (!finite)
        return Fail(Error::InvalidData, "vertex outside the float range after frame transforms",
                    offset);
    return Error::Ok;
}

}  // namespace xfile::detail
