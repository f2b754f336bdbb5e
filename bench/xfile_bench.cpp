// X file reader throughput. Generates a grid model of about a million triangles with
// normals, texture coordinates and a material list, writes it as a text and as a
// binary X file into a temporary directory, and times xfile::Load on each from memory
// and from disk (read plus load). Then like against like, whole processes on the same
// file: `xmeshinfo FILE` against `assimp info FILE -r` (a raw import, no
// post-processing), when the command is on PATH. Every figure is a median of 3.
//
//   xfile-bench [--xmeshinfo PATH] [grid-side]      (default 708: 999698 triangles)
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "xfile/xfile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A square grid of side x side vertices, numbered row by row, with two triangles per cell. Both
// file writers and the load check take their counts and geometry from here, so the two files
// describe the same model. Needs side >= 2 to have a triangle; main clamps to that. Side 708 gives
// 501264 vertices and 2 * 707 * 707 = 999698 triangles.
struct Grid {
    int side;
    size_t Vertices() const { return size_t(side) * side; }
    size_t Triangles() const { return 2 * size_t(side - 1) * (side - 1); }
    template <class F>
    void ForTriangles(F f) const {
        for (int y = 0; y + 1 < side; ++y)
            for (int x = 0; x + 1 < side; ++x) {
                // v is the cell's corner at (x, y) and v + s the vertex one row on; both triangles
                // share the diagonal v to v + s + 1. With side 3 the first cell gives (0, 3, 4)
                // and (0, 4, 1).
                const uint32_t v = uint32_t(y * side + x), s = uint32_t(side);
                f(v, v + s, v + s + 1);
                f(v, v + s + 1, v + 1);
            }
    }
    void Position(size_t i, float p[3]) const {
        const float x = float(i % side), y = float(i / side);
        p[0] = x * 0.01f;
        p[1] = y * 0.01f;
        // Scrambles the index into a repeatable height from 0 up to just under 0.05, so both files
        // get the same surface without a random generator. Vertex 1: 2654435761 % 1000 = 761, so z
        // is about 0.03805.
        p[2] = 0.05f * float((i * 2654435761u) % 1000) / 1000.0f;
    }
};

// Each component ends in its own semicolon, then a comma separates vectors and a second semicolon
// closes the array: "0.010000;0.000000;0.038050;," in the middle, ";;" at the end.
void Vec3(std::string* s, double a, double b, double c, bool last) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " %.6f;%.6f;%.6f;%s\n", a, b, c, last ? ";" : ",");
    *s += buf;
}

void Vec2(std::string* s, double a, double b, bool last) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %.6f;%.6f;%s\n", a, b, last ? ";" : ",");
    *s += buf;
}

std::string TextFile(const Grid& g) {
    std::string s = "xof 0303txt 0032\nMesh grid {\n " + std::to_string(g.Vertices()) + ";\n";
    // Reserved up front to avoid repeated regrowth while appending; a larger grid still grows the
    // string as usual.
    s.reserve(110u << 20);
    const size_t nv = g.Vertices(), nt = g.Triangles();
    for (size_t i = 0; i < nv; ++i) {
        float p[3];
        g.Position(i, p);
        Vec3(&s, p[0], p[1], p[2], i + 1 == nv);
    }
    // Called twice, since MeshNormals needs its own face list. Normal i belongs to vertex i, so
    // the same indices serve both.
    auto faces = [&] {
        s += " " + std::to_string(nt) + ";\n";
        size_t t = 0;
        g.ForTriangles([&](uint32_t a, uint32_t b, uint32_t c) {
            // The increment counts the triangle being written, so only the last one takes the
            // closing ";;". With nt = 2, t is 1 for the first (";,") and 2 for the second.
            s += " 3;" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) +
                 (++t < nt ? ";,\n" : ";;\n");
        });
    };
    faces();
    s += " MeshNormals {\n " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i) Vec3(&s, 0.0, 0.0, 1.0, i + 1 == nv);
    faces();
    s += " }\n MeshTextureCoords {\n " + std::to_string(nv) + ";\n";
    for (size_t i = 0; i < nv; ++i)
        Vec2(&s, double(i % g.side) / g.side, double(i / g.side) / g.side, i + 1 == nv);
    s += " }\n MeshMaterialList {\n 1;\n " + std::to_string(nt) + ";\n";
    for (size_t t = 0; t < nt; ++t) s += t + 1 < nt ? " 0,\n" : " 0;;\n";
    s += " Material {\n 0.8;0.8;0.8;1.0;;\n 0.0;\n 0.0;0.0;0.0;;\n 0.0;0.0;0.0;;\n"
         " TextureFilename { \"grid.bmp\"; }\n }\n }\n}\n";
    return s;
}

// Appends the tokens of a binary X file to s: a 16-bit token number, then any payload, with no
// padding. Values go out in host byte order, which matches the format on little-endian machines.
class Bin {
public:
    std::string s;
    void Tok(uint16_t t) { s.append(reinterpret_cast<const char*>(&t), 2); }
    void U32(uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
    void F32(float v) { s.append(reinterpret_cast<const char*>(&v), 4); }
    void Name(const char* n) {
        Tok(1);
        U32(uint32_t(std::strlen(n)));
        s += n;
    }
    // The element count precedes the raw values, so neighbouring integers of the text form, such
    // as a count and its indices, can share one list.
    void IntList(const std::vector<uint32_t>& v) {
        Tok(6);
        U32(uint32_t(v.size()));
        s.append(reinterpret_cast<const char*>(v.data()), 4 * v.size());
    }
    void FloatList(const std::vector<float>& v) {
        Tok(7);
        U32(uint32_t(v.size()));
        s.append(reinterpret_cast<const char*>(v.data()), 4 * v.size());
    }
};

std::string BinaryFile(const Grid& g) {
    const size_t nv = g.Vertices(), nt = g.Triangles();
    // Zero-filled, so only the z of each normal has to be set below.
    std::vector<float> pos(3 * nv), nrm(3 * nv), uv(2 * nv);
    for (size_t i = 0; i < nv; ++i) {
        g.Position(i, &pos[3 * i]);
        nrm[3 * i + 2] = 1.0f;
        uv[2 * i] = float(i % g.side) / float(g.side);
        uv[2 * i + 1] = float(i / g.side) / float(g.side);
    }
    // One flat list: the triangle count, then a corner count of 3 and three indices per triangle,
    // hence 1 + 4 * nt entries. A 2x2 grid gives 2, 3,0,2,3, 3,0,3,1.
    std::vector<uint32_t> faces{uint32_t(nt)};
    faces.reserve(1 + 4 * nt);
    g.ForTriangles([&](uint32_t a, uint32_t b, uint32_t c) {
        faces.insert(faces.end(), {3, a, b, c});
    });
    Bin b;
    b.s = "xof 0303bin 0032";
    b.Name("Mesh");
    b.Name("grid");
    b.Tok(10);
    b.IntList({uint32_t(nv)});
    b.FloatList(pos);
    b.IntList(faces);
    b.Name("MeshNormals");
    b.Tok(10);
    b.IntList({uint32_t(nv)});
    b.FloatList(nrm);
    b.IntList(faces);
    b.Tok(11);
    b.Name("MeshTextureCoords");
    b.Tok(10);
    b.IntList({uint32_t(nv)});
    b.FloatList(uv);
    b.Tok(11);
    b.Name("MeshMaterialList");
    b.Tok(10);
    // One material, nt face entries, then nt zeros from the resize: every face uses material 0.
    std::vector<uint32_t> list{1, uint32_t(nt)};
    list.resize(2 + nt, 0);
    b.IntList(list);
    b.Name("Material");
    b.Tok(10);
    // Eleven floats in the text material's order: 4 + 1 + 3 + 3.
    b.FloatList({0.8f, 0.8f, 0.8f, 1, 0, 0, 0, 0, 0, 0, 0});
    b.Name("TextureFilename");
    b.Tok(10);
    b.Tok(2);
    // Must equal the length of the name appended next, as no terminator is written.
    b.U32(8);
    b.s += "grid.bmp";
    b.Tok(20);
    // Closes, innermost first, TextureFilename, Material, MeshMaterialList and Mesh.
    b.Tok(11);
    b.Tok(11);
    b.Tok(11);
    b.Tok(11);
    return b.s;
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
    // Opening at the end makes tellg return the file size.
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> d(size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(d.data()), std::streamsize(d.size()));
    return d;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Median time of a few runs.
template <class F>
double Median(int runs, F f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        t.push_back(Seconds(Clock::now() - t0));
    }
    std::sort(t.begin(), t.end());
    // The middle of an odd number of runs; runs must be at least 1.
    return t[t.size() / 2];
}

bool OnPath(const char* command) {
    return std::system(("command -v " + std::string(command) + " > /dev/null 2>&1").c_str()) == 0;
}

// A whole process, output thrown away; false when it fails.
bool Run(const std::string& command) {
    return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

void Report(const char* label, const fs::path& file, const Grid& g, const std::string& xmeshinfo,
            bool assimp) {
    const std::vector<uint8_t> data = ReadAll(file);
    const double mb = double(data.size()) / 1e6;
    xfile::Mesh m;
    std::string why;
    // An untimed load checks the result and the triangle count first, because the timed loads
    // below ignore their return value.
    const xfile::Error e = xfile::Load(data.data(), data.size(), &m, &why);
    if (e != xfile::Error::Ok || m.TriangleCount() != g.Triangles()) {
        std::printf("%s: load failed: %s %s\n", label, xfile::ErrorName(e), why.c_str());
        std::exit(1);
    }
    const double mem = Median(3, [&] { xfile::Load(data.data(), data.size(), &m); });
    // Includes reading the file, which was already read above, so the system's cache may serve it.
    const double disk = Median(3, [&] {
        const std::vector<uint8_t> d = ReadAll(file);
        xfile::Load(d.data(), d.size(), &m);
    });
    std::printf(
        "%-6s %7.1f MB  in process: memory %7.3f s %8.1f MB/s %6.2f Mtri/s | disk %7.3f s\n", label,
        mb, mem, mb / mem, double(g.Triangles()) / mem / 1e6, disk);
    // Whole processes on the same file, each reading it and building its mesh: ours
    // against a raw import (no post-processing).
    const std::string quoted = "'" + file.string() + "'";
    double ours = 0, theirs = 0;
    bool oursOk = !xmeshinfo.empty(), theirsOk = assimp;
    // Run comes before the && so every round starts a process, and one failure sticks and drops
    // the figure.
    if (oursOk) ours = Median(3, [&] { oursOk = Run("'" + xmeshinfo + "' " + quoted) && oursOk; });
    if (theirsOk)
        theirs = Median(3, [&] { theirsOk = Run("assimp info " + quoted + " -r") && theirsOk; });
    if (oursOk) std::printf("       process: xmeshinfo %7.3f s", ours);
    if (theirsOk)
        std::printf("%s assimp info -r %7.3f s", oursOk ? "," : "       process:", theirs);
    // Above 1 means xmeshinfo was faster: 3.0 s against 1.5 s prints 2.00x.
    if (oursOk && theirsOk) std::printf("  -> %.2fx", theirs / ours);
    if (oursOk || theirsOk) std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    int side = 708;
#ifdef TT_XMESHINFO
    std::string xmeshinfo = TT_XMESHINFO;
#else
    std::string xmeshinfo;
#endif
    for (int i = 1; i < argc; ++i) {
        // A trailing --xmeshinfo without a path falls through to the usage message.
        if (std::strcmp(argv[i], "--xmeshinfo") == 0 && i + 1 < argc) {
            xmeshinfo = argv[++i];
        } else if (std::isdigit(static_cast<unsigned char>(argv[i][0]))) {
            side = std::max(2, std::atoi(argv[i]));
        } else {
            std::fprintf(stderr, "usage: xfile-bench [--xmeshinfo PATH] [grid-side]\n");
            return 2;
        }
    }
    // An empty path is how Report learns to skip this measurement.
    if (!xmeshinfo.empty() && access(xmeshinfo.c_str(), X_OK) != 0) xmeshinfo.clear();
    const Grid g{side};
    // The process id keeps concurrent runs apart.
    const fs::path dir = fs::temp_directory_path() / ("xfile-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path text = dir / "grid_text.x", binary = dir / "grid_bin.x";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Report reads it.
    std::ofstream(text, std::ios::binary) << TextFile(g);
    std::ofstream(binary, std::ios::binary) << BinaryFile(g);
    std::printf("grid %dx%d: %zu vertices, %zu triangles\n", g.side, g.side, g.Vertices(),
                g.Triangles());
    const bool assimp = OnPath("assimp");
    Report("text", text, g, xmeshinfo, assimp);
    Report("binary", binary, g, xmeshinfo, assimp);
    if (!assimp) std::printf("assimp not on PATH: no comparison\n");
    if (xmeshinfo.empty()) std::printf("no xmeshinfo (--xmeshinfo PATH): no comparison\n");
    fs::remove_all(dir);
    return 0;
}
