// xmeshinfo FILE...: loads each X file the way the program does and prints what it
// holds as one JSON object a line, or why it does not load.
#include <d3d9.h>
#include <d3d9_layer.h>
#include <d3dx9.h>

#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "xfile/xfile.h"

namespace {

// The limit Describe hands to ReadInputFile: 2^30 bytes, 1 GiB. The shift is done in size_t.
constexpr size_t kMaxModelBytes = size_t(1) << 30;

const char kUsage[] =
    "usage: xmeshinfo [--help] [--version] FILE...\n"
    "Loads each X file as the program does and prints what it holds, one JSON object\n"
    "a line: vertices, faces, materials (the count), subsets, textures, bbox, fvf; then\n"
    "format, float_bits, meshes and frames (the tree the mesh was merged from, by name),\n"
    "material_list (colours, power, texture), texture_files (where each texture name\n"
    "leads from the model's folder and whether a file is there), skipped (objects not\n"
    "read, by template) and load_ms. A file that does not load is named on standard\n"
    "error with the reason. Names that are not UTF-8 are read as Windows-1252.\n"
    "Exit status: 0 when every file loaded, 1 when one did not, 2 for a bad argument.\n";

// Returns the exit status as well as printing, so that main can end with `return Usage(...)`. 2
// marks a bad argument, apart from the 1 of a file that did not load.
int Usage(const char* problem, const char* arg) {
    std::fprintf(stderr, "xmeshinfo: %s '%s'\n%s", problem, arg, kUsage);
    return 2;
}

// Windows-1252's characters for 0x80-0x9F; the five it leaves undefined keep their
// value, as the platform's conversion does.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Length of the well-formed UTF-8 sequence at p (not past end), or 0.
size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
    // p[0] is read before any length check, so the caller must pass p < end, as JsonString's loop
    // does.
    const unsigned c = p[0];
    size_t n;
    unsigned min;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only start an overlong form of an ASCII
    // character, and bytes above 0xF4 because they would pass 0x10FFFF. A stray continuation byte
    // (0x80-0xBF) falls through to 0 too.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, min = 0x10000;
    else
        return 0;
    // A sequence cut off by the end of the string is refused before its missing bytes are read.
    if (size_t(end - p) < n) return 0;
    // The mask keeps the lead byte's payload: 0x1F for n = 2, 0x0F for 3, 0x07 for 4. For E2 82
    // AC, v starts as 2, becomes 0x82 after the second byte and 0x20AC after the third.
    unsigned v = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        v = v << 6 | (p[k] & 0x3F);
    }
    // min catches overlong forms: E0 80 80 decodes to 0, below the 0x800 a three-byte sequence
    // must reach. Surrogates are not characters in UTF-8 and are refused as well.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    return n;
}

// Writes at most three bytes, so v must be below 0x10000. That holds for JsonString, which passes
// kCp1252High entries or single bytes. 0x20AC comes out as E2 82 AC.
void AppendUtf8(std::string* out, unsigned v) {
    if (v < 0x80) {
        *out += char(v);
    } else if (v < 0x800) {
        *out += char(0xC0 | v >> 6);
        *out += char(0x80 | (v & 0x3F));
    } else {
        *out += char(0xE0 | v >> 12);
        *out += char(0x80 | ((v >> 6) & 0x3F));
        *out += char(0x80 | (v & 0x3F));
    }
}

// A JSON string of the bytes: kept as they are when they are UTF-8, else each byte read
// as the Windows-1252 character it stands for. Control characters are escaped.
std::string JsonString(const std::string& bytes) {
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = begin + bytes.size();
    // The choice is made for the whole string: one malformed sequence makes every byte from 0x80
    // up read as Windows-1252, even those that would form valid UTF-8. At the first malformed
    // sequence n is 0 and utf8 turns false, which ends the loop.
    bool utf8 = true;
    for (const unsigned char* p = begin; p < end && utf8;) {
        const size_t n = Utf8Length(p, end);
        utf8 = n > 0;
        p += n;
    }
    std::string out = "\"";
    for (const unsigned char* p = begin; p < end; ++p) {
        const unsigned c = *p;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F ||
                   (!utf8 && c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80] < 0xA0)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (!utf8 && c >= 0x80) {
            // From 0xA0 up Windows-1252 and Unicode agree, so the byte is its own code point: 0xE9
            // becomes C3 A9. Only 0x80-0x9F needs the table.
            AppendUtf8(&out, c < 0xA0 ? kCp1252High[c - 0x80] : c);
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Nine significant digits are enough to get the same float back, so 0.1f prints as 0.100000001.
std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

std::string Colour(const D3DCOLORVALUE& c, bool alpha) {
    // Appended piece by piece: "[" + std::string draws a false -Wrestrict from GCC 12 -O3.
    std::string out = "[";
    out += Number(c.r);
    out += ", ";
    out += Number(c.g);
    out += ", ";
    out += Number(c.b);
    if (alpha) {
        out += ", ";
        out += Number(c.a);
    }
    return out + "]";
}

// The meshes and frames under `children` of the reader's outline, as JSON members.
// children[i + 1] lists the nodes inside node i, children[0] those at the top level.
std::string Tree(const xfile::Mesh& outline, const std::vector<std::vector<size_t>>& children,
                 size_t at) {
    // Each frame's object is completed by a recursive call on its own list, i + 1. A top-level
    // frame Root holding one mesh Body gives "meshes": [], "frames": [{"name": "Root", "meshes":
    // ["Body"], "frames": []}].
    std::string meshes, frames;
    for (size_t i : children[at]) {
        const xfile::Mesh::Node& n = outline.nodes[i];
        if (n.frame) {
            frames += (frames.empty() ? "{\"name\": " : ", {\"name\": ") + JsonString(n.name) +
                      ", " + Tree(outline, children, i + 1) + "}";
        } else {
            meshes += (meshes.empty() ? "" : ", ") + JsonString(n.name);
        }
    }
    return "\"meshes\": [" + meshes + "], \"frames\": [" + frames + "]";
}

std::string Tree(const xfile::Mesh& outline) {
    // One list more than there are nodes, for the top level. A parent of -1 lands in children[0]
    // and a parent of 4 in children[5]. Filling by rising index keeps siblings in the outline's
    // order.
    std::vector<std::vector<size_t>> children(outline.nodes.size() + 1);
    for (size_t i = 0; i < outline.nodes.size(); ++i)
        children[size_t(outline.nodes[i].parent + 1)].push_back(i);
    return Tree(outline, children, 0);
}

// Where each texture name leads from the model's folder: by the platform's spelling
// rule, else by its last path component (what turntable-frame --find-textures tries).
std::string TextureFiles(const std::string& folder, const D3DXMATERIAL* records, DWORD count) {
    std::string out;
    std::set<std::string> seen;
    for (DWORD i = 0; i < count; ++i) {
        const char* name = records[i].pTextureFilename;
        // Materials without a texture are passed over, and a name shared by several materials is
        // reported once, at its first use. Names are compared byte for byte, so two spellings of
        // one file give two entries.
        if (!name || !*name || !seen.insert(name).second) continue;
        std::string path = tools::ResolveHomeSpelling(folder, name), rule = "\"name\"";
        if (path.empty()) {
            const std::string last = tools::LastComponent(name);
            path = tools::ResolveHomeSpelling(folder, last);
            rule = "\"last component\"";
        }
        // An empty path means neither attempt found a file, and it alone decides path, exists and
        // found_by, so the three cannot disagree. rule carries its own quotes so that null can
        // stand there unquoted.
        out += std::string(out.empty() ? "" : ", ") + "{\"name\": " + JsonString(name) +
               ", \"path\": " + (path.empty() ? "null" : JsonString(path)) +
               ", \"exists\": " + (path.empty() ? "false" : "true") +
               ", \"found_by\": " + (path.empty() ? "null" : rule) + "}";
    }
    return out;
}

// Prints the JSON line of one file, or its failure on standard error. 0 or 1.
int Describe(IDirect3DDevice9* device, const char* path) {
    std::vector<uint8_t> bytes;
    std::string why;
    // Folders, FIFOs and unreadable files are refused here, before the loader sees them.
    if (tools::ReadInputFile(path, kMaxModelBytes, &bytes, &why) == tools::ReadStatus::Failed) {
        std::fprintf(stderr, "xmeshinfo: %s: %s\n", path, why.c_str());
        return 1;
    }

    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    ID3DXMesh* mesh = nullptr;
    // Only the D3DX call is timed. It opens the path itself, so load_ms includes that reading but
    // neither ReadInputFile above nor the second parse below.
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = D3DXLoadMeshFromXA(path, D3DXMESH_SYSTEMMEM, device, nullptr, &materials,
                                          nullptr, &count, &mesh);
    const double loadMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The reader again on the same bytes, for what the mesh object does not keep: the
    // frame tree, what was skipped, or the reason it failed.
    xfile::Mesh outline;
    std::string reason;
    const bool read =
        xfile::Load(bytes.data(), bytes.size(), &outline, &reason) == xfile::Error::Ok;
    // Tested only after the reader has run, because the message may need its reason. A note left
    // in why comes first; if the reader accepted the bytes, the failure lies in building the mesh;
    // otherwise the reader's own reason is printed.
    if (FAILED(hr)) {
        std::fprintf(stderr, "xmeshinfo: %s: %s (HRESULT 0x%08X)\n", path,
                     !why.empty() ? why.c_str()
                     : read       ? "the mesh cannot be built"
                                  : reason.c_str(),
                     static_cast<unsigned>(hr));
        return 1;
    }

    // Triangles per subset, in subset order.
    DWORD ranges = 0;
    // The first call, with a null table, only asks for the number of ranges; the second fills the
    // table sized from it.
    mesh->GetAttributeTable(nullptr, &ranges);
    std::vector<D3DXATTRIBUTERANGE> table(ranges);
    mesh->GetAttributeTable(table.data(), &ranges);
    std::vector<DWORD> subsets(count, 0);
    // Ranges with the same AttribId are added up, and a material without faces keeps 0: with three
    // materials and ranges of 10 faces for id 0 and 5 for id 2, the result is [10, 0, 5]. The test
    // keeps an id beyond the materials from writing past the vector.
    for (const D3DXATTRIBUTERANGE& r : table)
        if (r.AttribId < count) subsets[r.AttribId] += r.FaceCount;

    // Starting from the opposite extremes lets the first vertex set both bounds. The low start for
    // hi is -FLT_MAX because FLT_MIN is a tiny positive number.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    void* vertices = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &vertices);
    const DWORD stride = mesh->GetNumBytesPerVertex();
    for (DWORD v = 0; v < mesh->GetNumVertices(); ++v) {
        float p[3];
        // The position is the first three floats of a vertex, whatever follows it in the stride.
        // The offset is computed in size_t so that it cannot wrap at 32 bits.
        std::memcpy(p, static_cast<const char*>(vertices) + size_t(v) * stride, sizeof p);
        for (int k = 0; k < 3; ++k) {
            if (p[k] < lo[k]) lo[k] = p[k];
            if (p[k] > hi[k]) hi[k] = p[k];
        }
    }
    mesh->UnlockVertexBuffer();
    // Without vertices the bounds would still hold the FLT_MAX starting values, so an empty mesh
    // reports a box of zeros.
    if (mesh->GetNumVertices() == 0)
        for (int k = 0; k < 3; ++k) lo[k] = hi[k] = 0.0f;

    // The records, and the texture names they point to, live inside the materials buffer, so it
    // must not be released before the JSON is complete.
    const auto* records = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    std::string json = "{\"vertices\": " + std::to_string(mesh->GetNumVertices()) +
                       ", \"faces\": " + std::to_string(mesh->GetNumFaces()) +
                       ", \"materials\": " + std::to_string(count) + ", \"subsets\": [";
    for (DWORD i = 0; i < count; ++i) json += (i ? ", " : "") + std::to_string(subsets[i]);
    json += "], \"textures\": [";
    for (DWORD i = 0; i < count; ++i) {
        const char* name = records[i].pTextureFilename;
        json += (i ? ", " : "") + (name ? JsonString(name) : std::string("null"));
    }
    json += "], \"bbox\": {\"min\": [" + Number(lo[0]) + ", " + Number(lo[1]) + ", " +
            Number(lo[2]) + "], \"max\": [" + Number(hi[0]) + ", " + Number(hi[1]) + ", " +
            Number(hi[2]) + "]}";
    char fvf[16];
    // At least three hex digits: position, normal and one texture coordinate set (0x002 | 0x010 |
    // 0x100) print as 0x112.
    std::snprintf(fvf, sizeof fvf, "0x%03X", static_cast<unsigned>(mesh->GetFVF()));
    json += ", \"fvf\": \"" + std::string(fvf) + "\"";

    // The header: encoding and float size (the loader has checked both).
    const std::string encoding(reinterpret_cast<const char*>(bytes.data()) + 8, 4);
    // For the header "xof 0302txt 0064", bytes 8-11 are "txt " and are cut at the space, while
    // bytes 13 and 14 are '0' and '6', hence 64. A four-letter encoding such as "tzip" has no
    // space and is kept whole.
    json += ", \"format\": \"" + encoding.substr(0, encoding.find(' ')) +
            "\", \"float_bits\": " + (bytes[13] == '0' && bytes[14] == '6' ? "64" : "32");
    json += ", " + Tree(outline);
    json += ", \"material_list\": [";
    for (DWORD i = 0; i < count; ++i) {
        const D3DMATERIAL9& m = records[i].MatD3D;
        const char* name = records[i].pTextureFilename;
        json += std::string(i ? ", " : "") + "{\"diffuse\": " + Colour(m.Diffuse, true) +
                ", \"specular\": " + Colour(m.Specular, false) +
                ", \"emissive\": " + Colour(m.Emissive, false) + ", \"power\": " + Number(m.Power) +
                ", \"texture\": " + (name ? JsonString(name) : "null") + "}";
    }
    const std::string file = path;
    const size_t slash = file.rfind('/');
    // "models/a.x" gives "models", "a.x" gives ".", and "/a.x" gives "/": there slash is 0, and a
    // length of 0 would leave the folder empty.
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash ? slash : 1);
    json += "], \"texture_files\": [" + TextureFiles(folder, records, count) + "], \"skipped\": {";
    for (size_t i = 0; i < outline.skipped.size(); ++i)
        json += (i ? ", " : "") + JsonString(outline.skipped[i].first) + ": " +
                std::to_string(outline.skipped[i].second);
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.3f", loadMs);
    json += "}, \"load_ms\": " + std::string(ms) + "}\n";
    // The line is written in one piece and flushed at once, so a file's result is out before the
    // next file is loaded.
    std::fputs(json.c_str(), stdout);
    std::fflush(stdout);
    materials->Release();
    mesh->Release();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // D3DX's own failure line would repeat the reason this tool gives.
    setenv("TURNTABLE_DEBUG_OUTPUT", "0", 0);
    std::vector<const char*> files;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options && !std::strcmp(arg, "--")) {
            // After "--" every argument is a file, which allows names that begin with '-'.
            options = false;
        } else if (options && !std::strcmp(arg, "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (options && !std::strcmp(arg, "--version")) {
            std::printf("xmeshinfo %s\n", TT_TOOLS_VERSION);
            return 0;
        } else if (options && arg[0] == '-' && arg[1]) {
            // A lone "-" does not come here, since arg[1] is then the terminator; it is taken as a
            // file name.
            return Usage("unknown option", arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "xmeshinfo: no file given\n%s", kUsage);
        return 2;
    }

    // One device serves all the files. D3DX needs it to create meshes, but nothing is drawn, so a
    // size of 1 by 1 is enough.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS params = D3D9LayerHeadlessParameters(1, 1);
    params.EnableAutoDepthStencil = FALSE;  // it only loads
    IDirect3DDevice9* device = nullptr;
    if (!d3d || FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device))) {
        std::fprintf(stderr, "xmeshinfo: cannot create a device\n");
        return 1;
    }
    int status = 0;
    // Describe returns 0 or 1, so the OR remembers a failure while the remaining files are still
    // processed.
    for (const char* path : files) status |= Describe(device, path);
    device->Release();
    d3d->Release();
    return status;
}
