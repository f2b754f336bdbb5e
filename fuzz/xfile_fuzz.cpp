// libFuzzer target for the X file reader: any input must load or fail cleanly, and a
// loaded mesh must be self-consistent.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "xfile/xfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bounds each input to 64 MiB and 1048576 vertices and triangles, passed to Load explicitly.
    xfile::Limits limits;
    limits.maxBytes = size_t(64) << 20;
    limits.maxVertices = size_t(1) << 20;
    limits.maxTriangles = size_t(1) << 20;
    xfile::Mesh m;
    std::string why;
    if (xfile::Load(data, size, &m, &why, limits) != xfile::Error::Ok) {
        // A failed load must leave no vertices behind and must give a reason.
        if (m.VertexCount() != 0 || why.empty()) __builtin_trap();
        return 0;
    }
    const size_t nv = m.VertexCount();
    if (m.positions.size() != 3 * nv || m.indices.size() % 3 != 0) __builtin_trap();
    // Normals, texture coordinates and colours may be absent, but when present must cover every
    // vertex.
    if (!m.normals.empty() && m.normals.size() != 3 * nv) __builtin_trap();
    if (!m.texcoords.empty() && m.texcoords.size() != 2 * nv) __builtin_trap();
    if (!m.colors.empty() && m.colors.size() != nv) __builtin_trap();
    if (m.attributes.size() != m.TriangleCount()) __builtin_trap();
    for (uint32_t i : m.indices)
        if (i >= nv) __builtin_trap();
    for (uint32_t a : m.attributes)
        if (a > m.materials.size()) __builtin_trap();
    for (float f : m.positions)
        if (!std::isfinite(f)) __builtin_trap();
    return 0;
}
