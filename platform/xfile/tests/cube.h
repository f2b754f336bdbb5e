// The test cube in every encoding: 8 corners, 6 quads with one normal each, texture
// coordinates, a material list of a referenced and an inline material.
#pragma once

#include <string>

#include "xwriter.h"

namespace xtest {

inline const char kCubeText[] =
    "// unit cube\n"
    "template Vector {\n <3D82AB5E-62DA-11CF-AB39-0020AF71E433>\n FLOAT x;\n FLOAT y;\n FLOAT "
    "z;\n}\n"
    "Material Red {\n 1.0;0.0;0.0;1.0;;\n 10.0;\n 1.0;1.0;1.0;;\n 0.0;0.0;0.0;;\n"
    " TextureFilename { \"red.bmp\"; }\n}\n"
    "Mesh Cube {\n 8;\n"
    " 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 0;0;1;, 1;0;1;, 1;1;1;, 0;1;1;;\n"
    " 6;\n 4;0,3,2,1;, 4;4,5,6,7;, 4;0,1,5,4;, 4;1,2,6,5;, 4;2,3,7,6;, 4;3,0,4,7;;\n"
    " MeshNormals {\n  6;\n  0;0;-1;, 0;0;1;, 0;-1;0;, 1;0;0;, 0;1;0;, -1;0;0;;\n"
    "  6;\n  4;0,0,0,0;, 4;1,1,1,1;, 4;2,2,2,2;, 4;3,3,3,3;, 4;4,4,4,4;, 4;5,5,5,5;;\n }\n"
    " MeshTextureCoords {\n  8;\n  0;0;, 1;0;, 1;1;, 0;1;, 0;0;, 1;0;, 1;1;, 0;1;;\n }\n"
    " MeshMaterialList {\n  2;\n  6;\n  0,0,1,1,1,1;;\n  { Red }\n"
    "  Material Blue { 0;0;1;1;; 0; 0;0;0;; 0;0;0;; }\n }\n}\n";

inline const uint8_t kVectorGuid[16] = {0x5E, 0xAB, 0x82, 0x3D, 0xDA, 0x62, 0xCF, 0x11,
                                        0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33};

// The same content as a binary token stream. Lists are split and merged differently
// from the members on purpose (a count in an INTEGER token, faces in two lists).
inline std::string CubeBinary(unsigned floatBytes) {
    Bin b(floatBytes);
    b.Tok(31).Name("Vector").Open().Guid(kVectorGuid);
    for (const char* m : {"x", "y", "z"}) b.Tok(42).Name(m).Tok(20);
    b.Close();
    b.Name("Material").Name("Red").Open().Floats({1, 0, 0, 1, 10, 1, 1, 1, 0, 0, 0});
    b.Name("TextureFilename").Open().Str("red.bmp").Close().Close();
    b.Name("Mesh").Name("Cube").Open().Int(8);
    b.Floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1});
    b.Ints({6, 4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1})
        .Ints({5, 4, 4, 1, 2, 6, 5, 4, 2, 3, 7, 6, 4, 3, 0, 4, 7});
    b.Name("MeshNormals")
        .Open()
        .Ints({6})
        .Floats({0, 0, -1, 0, 0, 1, 0, -1, 0, 1, 0, 0, 0, 1, 0, -1, 0, 0});
    b.Ints({6, 4, 0, 0, 0, 0, 4, 1, 1, 1, 1, 4, 2, 2, 2, 2,
            4, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5});
    b.Close();
    b.Name("MeshTextureCoords")
        .Open()
        .Ints({8})
        .Floats({0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1});
    b.Close();
    b.Name("MeshMaterialList").Open().Ints({2, 6, 0, 0, 1, 1, 1, 1});
    b.Open().Name("Red").Close();
    b.Name("Material").Name("Blue").Open().Floats({0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}).Close();
    b.Close().Close();
    return b.str();
}

inline std::string CubeFile(const char* format, const char* floatSize = "0032") {
    const std::string f = format;
    const unsigned fb = std::string(floatSize) == "0064" ? 8 : 4;
    const std::string head = Header(format, floatSize);
    if (f == "txt ") return head + "\n" + kCubeText;
    if (f == "bin ") return head + CubeBinary(fb);
    if (f == "tzip") return MsZip(head, std::string("\n") + kCubeText);
    return MsZip(head, CubeBinary(fb));
}

}  // namespace xtest
