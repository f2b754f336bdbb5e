// Writes fuzz seeds into the directory given: the test cube in every encoding and
// float size, plus small text files covering frames, references (also to objects that
// share a name), stray top-level braces, templates and vertex data.
#include <cstdio>
#include <fstream>
#include <string>

#include "cube.h"
#include "xwriter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    auto put = [&](const std::string& name, const std::string& data) {
        std::ofstream(dir + "/" + name, std::ios::binary) << data;
    };
    put("cube_txt.x", xtest::CubeFile("txt "));
    put("cube_bin.x", xtest::CubeFile("bin "));
    put("cube_bin64.x", xtest::CubeFile("bin ", "0064"));
    put("cube_tzip.x", xtest::CubeFile("tzip"));
    put("cube_bzip.x", xtest::CubeFile("bzip"));
    const std::string head = xtest::Header("txt ") + "\n";
    put("frames.x",
        head +
            "Frame A { FrameTransformMatrix { 2,0,0,0,0,2,0,0,0,0,2,0,1,2,3,1;; }\n"
            " Frame B { Mesh m { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 2; 4;0,1,2,3;, 2;0,1;;\n"
            "  MeshNormals { 2; 0;0;1;, 0;0;-1;; 2; 4;0,1,0,1;, 2;0,0;; }\n"
            "  MeshVertexColors { 1; 0; 1;0;0;1;;; } } } }\n"
            "Frame C { {A} {m} }\n");
    put("refs.x",
        head +
            "template Foo { <11111111-2222-3333-4444-555555555555> DWORD a; [...] }\n"
            "Material Red { <11111111-2222-3333-4444-555555555556> 1;0;0;1;; 5; 0;0;0;; 0;0;0;; "
            "TextureFilename { \"r.bmp\"; } }\n"
            "Foo f { 1; Junk { \"}\"; } }\n"
            "Mesh{3;0;0;0;,1;0;0;,0;1;0;;1;3;0,1,2;;MeshMaterialList{2;1;1;;{Red}"
            "{<11111111-2222-3333-4444-555555555556>}}MeshTextureCoords{3;0;0;,1;0;,0;1;;}}\n");
    put("names.x", head +
                       "Material x { 1;0;0;1;; 8; 1;1;1;; 0;0;0;; }\n}\n"
                       "Frame x { Mesh x { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; "
                       "MeshMaterialList { 1; 1; 0;; {x} } } }\n"
                       "Frame { {x} }\n}\n");
    put("vertexdata.x", head +
                            "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
                            " DeclData { 2; 2;0;3;0;, 1;0;5;0;; 15; 0,0,1065353216,0,0, "
                            "0,0,1065353216,1065353216,0,\n"
                            "  0,0,1065353216,0,1065353216; } }\n"
                            "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
                            " FVFData { 336; 18; 0,0,1065353216,4278255360,0,0, "
                            "0,0,1065353216,4278255360,1065353216,0,\n"
                            "  0,0,1065353216,4278255360,0,1065353216; } }\n");
    return 0;
}
