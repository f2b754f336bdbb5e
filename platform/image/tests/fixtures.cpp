// The small valid files shared by the prefix test and the fuzz seeds.
#include "fixtures.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

namespace image::test {

// Produces small valid image files as byte vectors in three ways: filled-in layouts passed to
// WriteBmp and WriteDds, literal bytes, and stb_image_write with Append collecting its output.
// SmallValidFiles puts them in one list under names by which tests look them up, so their bytes,
// names and expected texels have to change together. MustDecode goes the other way: a failed
// decode is recorded without ending the test, and the image is still returned.
Image MustDecode(const Bytes& b) {
    Image img;
    std::string why;
    EXPECT_TRUE(Decode(b.data(), b.size(), &img, &why)) << why;
    return img;
}

namespace {

// stb_image_write may deliver a file in several pieces, so each call adds to the vector passed as
// context.
void Append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

Bytes StbPng(int w, int h, int comp, const Bytes& pixels) {
    Bytes out;
    stbi_write_png_to_func(Append, &out, w, h, comp, pixels.data(), w * comp);
    return out;
}

Bytes StbTga(int w, int h, int comp, const Bytes& pixels, bool rle) {
    Bytes out;
    // The RLE switch is a global of the library; restoring it keeps one call from changing later
    // ones.
    const int saved = stbi_write_tga_with_rle;
    stbi_write_tga_with_rle = rle ? 1 : 0;
    stbi_write_tga_to_func(Append, &out, w, h, comp, pixels.data());
    stbi_write_tga_with_rle = saved;
    return out;
}

Bytes StbJpg(int w, int h, int comp, const Bytes& pixels) {
    Bytes out;
    stbi_write_jpg_to_func(Append, &out, w, h, comp, pixels.data(), 95);
    return out;
}

Bytes StbHdr(int w, int h, const std::vector<float>& rgb) {
    Bytes out;
    stbi_write_hdr_to_func(Append, &out, w, h, 3, rgb.data());
    return out;
}

// 1x1 GIF89a: two-colour table, graphic control extension with transparent index 1,
// one LZW-coded pixel of index 1.
Bytes TransparentGif() {
    // Table entry 0 is white and entry 1 black. With a minimum code size of 2 the codes start at 3
    // bits, low bits first: 4C 01 holds 4 (clear), 1 (the pixel) and 5 (end). The transparency
    // flag is in the byte at offset 22, which a test patches, so bytes may not be added before it.
    return {'G',  'I', 'F', '8', '9',  'a',  1, 0, 1, 0,    0x80, 0, 0,    0xFF, 0xFF,
            0xFF, 0,   0,   0,   0x21, 0xF9, 4, 1, 0, 0,    1,    0, 0x2C, 0,    0,
            0,    0,   1,   0,   1,    0,    0, 2, 2, 0x4C, 0x01, 0, 0x3B};
}

std::vector<NamedFile> SmallValidFiles() {
    std::vector<NamedFile> files;
    {
        BmpLayout s;
        s.width = 3;
        s.height = 2;
        s.bitCount = 24;
        s.rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}};
        files.push_back({"bmp24.bmp", WriteBmp(s)});
    }
    {
        BmpLayout s;
        // With this header size WriteBmp stores the masks inside the header, from offset 40.
        s.headerSize = 124;
        s.width = 2;
        s.height = -2;
        s.bitCount = 32;
        s.compression = 3;
        s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        s.rows = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}};
        files.push_back({"bmp32_v5.bmp", WriteBmp(s)});
    }
    {
        BmpLayout s;
        s.width = 4;
        s.height = 3;
        s.bitCount = 8;
        s.compression = 1;
        // Has to match the palette length, as WriteBmp writes this field and the entries
        // independently.
        s.colorsUsed = 4;
        s.palette = {0x112233, 0x445566, 0x778899, 0xAABBCC};
        // Three of index 1, end of line; literals 2, 3, 1 with a padding byte, then a run of five
        // reaching past the width of 4; end of line, a move one to the right, one of index 3, end
        // of bitmap.
        s.rle = {3, 1, 0, 0, 0, 3, 2, 3, 1, 0, 5, 2, 0, 0, 0, 2, 1, 0, 1, 3, 0, 1};
        files.push_back({"rle8.bmp", WriteBmp(s)});
    }
    {
        BmpLayout s;
        s.width = 5;
        s.height = 2;
        s.bitCount = 4;
        s.compression = 2;
        s.colorsUsed = 3;
        s.palette = {0x112233, 0x445566, 0x778899};
        // A run alternates the two nibbles: 5, 0x12 gives 1 2 1 2 1. The three literals 2, 1, 0
        // take two bytes and need no padding.
        s.rle = {5, 0x12, 0, 0, 0, 3, 0x21, 0x00, 0, 1};
        files.push_back({"rle4.bmp", WriteBmp(s)});
    }
    {
        BmpLayout s;
        s.headerSize = 12;
        s.width = 9;
        s.height = 2;
        s.bitCount = 1;
        s.palette = {0xFF0000, 0xFF};
        // Nine pixels need two bytes; the ninth is the top bit of the second.
        s.rows = {{0xAA, 0x80}, {0x60, 0x80}};
        files.push_back({"core1.bmp", WriteBmp(s)});
    }
    {
        BmpLayout s;
        s.fileHeader = false;
        s.width = 2;
        s.height = 2;
        s.bitCount = 16;
        s.compression = 3;
        s.masks = {0xF800, 0x07E0, 0x001F};
        s.rows = {{0x61, 0xF9, 0x00, 0xF8}, {0x1F, 0x00, 0xE0, 0x07}};
        files.push_back({"dib565.dib", WriteBmp(s)});
    }
    {
        const int ramp[16] = {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0};
        DdsSpec s;
        s.width = 5;
        s.height = 3;
        // The second block has its endpoints swapped, so it is in three-colour mode and its code 3
        // is transparent.
        s.data = Cat(Dxt1Block(0xF800, 0x001F, ramp), Dxt1Block(0x001F, 0xF800, ramp));
        files.push_back({"dxt1.dds", WriteDds(s)});
        DdsSpec s5;
        s5.fourcc = "DXT5";
        s5.data = {200, 10, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
        s5.data = Cat(s5.data, Dxt1Block(0x07E0, 0xF81F, ramp));
        files.push_back({"dxt5.dds", WriteDds(s5)});
        DdsSpec s3 = s5;
        s3.fourcc = "DXT3";
        s3.mips = 3;
        // Levels of 4x4, 2x2 and 1x1 take one 16-byte block each; the first keeps the bytes of s5.
        s3.data.resize(16 * 3, 0x5A);
        files.push_back({"dxt3_mips.dds", WriteDds(s3)});
    }
    {
        DdsSpec s;
        s.width = 2;
        s.height = 2;
        s.mips = 2;
        s.caps2 = 0x200 | 0xFC00;
        s.pfFlags = kDdsRgb;
        s.bitCount = 16;
        s.masks[0] = 0xF800;
        s.masks[1] = 0x07E0;
        s.masks[2] = 0x001F;
        for (int i = 0; i < 6 * 5; ++i) Put16(s.data, static_cast<uint32_t>(i * 2117));
        files.push_back({"cube565.dds", WriteDds(s)});
    }
    files.push_back({"p1.pbm", Text("P1\n# bits\n3 2\n0 1 0\n101\n")});
    files.push_back({"p2.pgm", Text("P2 2 2 15\n0 7\n15 3\n")});
    files.push_back({"p3.ppm", Text("P3\n1 2\n255\n255 0 0\n0 0 255\n")});
    files.push_back({"p4.pbm", Cat(Text("P4\n9 2\n"), {0xAA, 0x80, 0x55, 0x00})});
    // A maxval above 255 means two bytes a sample, high byte first: 01 F4 is 500.
    files.push_back({"p5.pgm", Cat(Text("P5\n2 1\n1000\n"), {0x01, 0xF4, 0x03, 0xE8})});
    files.push_back({"p6.ppm", Cat(Text("P6 2 1 255\n"), {1, 2, 3, 4, 5, 6})});
    // The sign of the scale gives the byte order: -1.0 is little-endian, so 00 00 00 3F is 0.5;
    // the next file, with 1.0, is big-endian.
    files.push_back({"grey.pfm", Cat(Text("Pf\n1 2\n-1.0\n"), {0, 0, 0, 0x3F, 0, 0, 0x80, 0x3E})});
    files.push_back(
        {"rgb.pfm", Cat(Text("PF\n1 1\n1.0\n"), {0x3F, 0, 0, 0, 0x3F, 0x80, 0, 0, 0, 0, 0, 0})});

    const Bytes rgba = {255, 0,  0,  255, 0,  255, 0,  128, 0,  0,  255, 0,
                        10,  20, 30, 255, 40, 50,  60, 255, 70, 80, 90,  1};
    Bytes rgb;
    for (size_t i = 0; i < rgba.size(); ++i)
        if (i % 4 != 3) rgb.push_back(rgba[i]);
    files.push_back({"rgba.png", StbPng(3, 2, 4, rgba)});
    files.push_back({"rgb.png", StbPng(3, 2, 3, rgb)});
    files.push_back({"raw.tga", StbTga(3, 2, 4, rgba, false)});
    files.push_back({"rle.tga", StbTga(3, 2, 3, rgb, true)});
    files.push_back({"flat.jpg", StbJpg(8, 8, 3, Bytes(8 * 8 * 3, 100))});
    files.push_back({"tiny.hdr", StbHdr(2, 1, {0.5f, 0.25f, 0.0f, 2.0f, 1.0f, 0.125f})});
    files.push_back({"transparent.gif", TransparentGif()});
    return files;
}

}  // namespace image::test
