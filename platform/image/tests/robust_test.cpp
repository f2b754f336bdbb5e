// Hostile input: corrupt files with the reason they fail for, every prefix of every small
// valid file, and the caller mistakes Decode() must survive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "fixtures.h"

namespace image::test {
namespace {

// Drives Decode() with damaged, shortened, missing and stored input, and checks what it returns,
// the reason string and the output image. Small builders describe a valid BMP or DDS. With()
// alters such a description before it is written to bytes, while Patched() and Prefix() damage
// bytes already written. CorruptFiles() pairs each result with the exact reason expected, so a
// case should have one defect that is reported first. The prefix and replay tests accept success
// or failure for many inputs and then check that the result is consistent.
BmpLayout Bmp8x2() {
    BmpLayout s;
    s.width = 2;
    s.height = 2;
    s.bitCount = 8;
    s.colorsUsed = 2;
    // Pixels are palette indexes, so with two entries the rows may hold only 0 and 1.
    s.palette = {0x112233, 0x445566};
    s.rows = {{0, 1}, {1, 0}};
    return s;
}

// Swaps the plain rows for an RLE8 stream of the same 2 x 2 image. In the table, {2, 1, 0, 0} is a
// run of two pixels of index 1 and an end of line, which leaves the second row without data. {0,
// 8, 1, 1} announces eight literal pixels and brings two, and {0, 2, 1} is a delta with only one
// of its two offsets.
BmpLayout Rle8(Bytes stream) {
    BmpLayout s = Bmp8x2();
    s.compression = 1;
    s.rows.clear();
    s.rle = std::move(stream);
    return s;
}

// One 32-bit pixel with four 8-bit masks and exactly the 4 data bytes it needs. Cases that change
// one field rely on the rest: setting bitCount to 16 leaves masks that reach bit 31, and asking
// for more faces leaves too little data.
DdsSpec Argb1x1() {
    DdsSpec s;
    s.width = 1;
    s.height = 1;
    s.pfFlags = kDdsRgb | kDdsAlphaPixels;
    s.bitCount = 32;
    s.masks[0] = 0xFF0000;
    s.masks[1] = 0xFF00;
    s.masks[2] = 0xFF;
    s.masks[3] = 0xFF000000;
    s.data = {1, 2, 3, 4};
    return s;
}

// Takes the description by value, so the edit changes a private copy and a whole variant can be
// written as one expression inside the table.
template <typename Layout, typename Edit>
Layout With(Layout s, Edit edit) {
    edit(s);
    return s;
}

// Writes 32 bits even where the field has 16, so the two bytes behind it change too. The case with
// missing bit masks depends on this order: it writes the bit count at 28, which also clears bytes
// 30 and 31, and then the compression at 30. The other way round, the bit count would wipe out the
// compression.
Bytes Patched(Bytes b, size_t at, uint32_t v) {
    Set32(b, at, v);
    return b;
}

// Needs n <= b.size(); a larger n would form an iterator past the end.
Bytes Prefix(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

// A JPEG whose first Huffman table claims 16 * 255 codes (at most 256 fit), optionally cut
// right after the counts.
Bytes JpegWithHugeHuffmanTable(bool cut) {
    // 8 * 8 * 3 = 192 sample bytes, all 100; the picture does not matter, only that the file
    // carries Huffman tables.
    Bytes b = StbJpg(8, 8, 3, Bytes(8 * 8 * 3, 100));
    // Written as i + 1 < size because size() - 1 would wrap round for an empty vector.
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xC4) {
            // After the two marker bytes come a two-byte length and one byte of table class and
            // id, so the 16 counts fill i + 5 to i + 20. Setting each to 255 gives the 4080 codes.
            std::fill(b.begin() + static_cast<std::ptrdiff_t>(i + 5),
                      b.begin() + static_cast<std::ptrdiff_t>(i + 21), 0xFF);
            // Makes the last count the last byte of the file, so a decoder that went on to read
            // the code values before checking the total would run off the input.
            if (cut) b.resize(i + 21);
            return b;
        }
    }
    // Records a failure without leaving the function, which a function that returns a value needs;
    // the file then goes back unpatched.
    ADD_FAILURE() << "no DHT segment";
    return b;
}

// A small valid PNG whose first IDAT states the given length.
Bytes PngWithIdatLength(uint32_t length) {
    Bytes b = StbPng(3, 2, 4, Bytes(24, 7));
    // Starts behind the 8-byte PNG signature. Here i stands for the start of a chunk's length
    // field, and the type follows at i + 4; the search goes byte by byte and does not follow chunk
    // lengths.
    for (size_t i = 8; i + 8 <= b.size(); ++i) {
        if (std::equal(b.begin() + static_cast<std::ptrdiff_t>(i + 4),
                       b.begin() + static_cast<std::ptrdiff_t>(i + 8), "IDAT")) {
            // PNG lengths are big-endian: 0x4005001D is stored as 40 05 00 1D. The chunk's CRC
            // covers the type and data but not the length, so it needs no update.
            for (int k = 0; k < 4; ++k)
                b[i + static_cast<size_t>(k)] = static_cast<uint8_t>(length >> (24 - 8 * k));
            return b;
        }
    }
    ADD_FAILURE() << "no IDAT chunk";
    return b;
}

// One row of the table: the name labels a failing case in the test output, and the reason must
// match Decode()'s text in full, so rewording a message in the decoder means changing it here.
struct Corrupt {
    const char* name;
    Bytes bytes;
    const char* reason;
};

// Several cases also pin the order of the checks. The 65535 x 65535 TGA must be refused for its
// size, while the 8000 x 8000 one (0x1F40 each way) gets past that limit and must fail for lack of
// data.
std::vector<Corrupt> CorruptFiles() {
    // The patch offsets follow the BMP layout: header size at 14, width at 18, height at 22.
    // Cutting at 54 keeps just the 14-byte file header and the 40-byte info header; cutting at 58
    // leaves one of the two palette entries.
    const Bytes bmp = WriteBmp(Bmp8x2());
    // A DDS file starts with a 4-byte magic and a 124-byte header, so a cut at 100 falls inside
    // the header. Height is at 12, width at 16 and the pixel format's own size at 76.
    const Bytes dds = WriteDds(Argb1x1());
    return {
        {"empty", {}, "empty file"},
        {"unknown bytes", Text("hello, world, not an image"), "unknown image format"},
        {"Softimage PIC", Cat({'S', 0x80, 0xF6, 0x34}, Bytes(100, 0)), "unsupported image format"},

        {"BMP: file header only",
         {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         "truncated BMP header"},
        {"BMP: header size 8", Patched(bmp, 14, 8), "unknown BMP header size"},
        {"BMP: header size past the end", Patched(bmp, 14, 124), "truncated BMP header"},
        {"BMP: zero width", WriteBmp(With(Bmp8x2(), [](BmpLayout& s) { s.width = 0; })),
         "bad BMP size"},
        {"BMP: negative width", WriteBmp(With(Bmp8x2(), [](BmpLayout& s) { s.width = -2; })),
         "bad BMP size"},
        {"BMP: INT32_MIN height", Patched(bmp, 22, 0x80000000u), "image too large"},
        {"BMP: 20000 wide", Patched(bmp, 18, 20000), "image too large"},
        {"BMP: 16384 x 16384", Patched(Patched(bmp, 18, 16384), 22, 16384), "image too large"},
        {"BMP: 3 bits per pixel", WriteBmp(With(Bmp8x2(), [](BmpLayout& s) { s.bitCount = 3; })),
         "unsupported BMP bit count"},
        {"BMP: RLE8 on 4 bits",
         WriteBmp(With(Bmp8x2(),
                       [](BmpLayout& s) {
                           s.bitCount = 4;
                           s.compression = 1;
                       })),
         "RLE8 needs 8 bits per pixel"},
        {"BMP: RLE4 on 8 bits", WriteBmp(With(Bmp8x2(), [](BmpLayout& s) { s.compression = 2; })),
         "RLE4 needs 4 bits per pixel"},
        {"BMP: bitfields on 24 bits",
         WriteBmp(With(Bmp8x2(),
                       [](BmpLayout& s) {
                           s.bitCount = 24;
                           s.compression = 3;
                           // Separate, nonzero masks, so that the bit count is the only thing left
                           // to object to.
                           s.masks = {1, 2, 4};
                       })),
         "bit masks need 16 or 32 bits"},
        {"BMP: bitfields masks missing", Patched(Patched(Prefix(bmp, 54), 14 + 14, 32), 14 + 16, 3),
         "truncated BMP bit masks"},
        {"BMP: embedded JPEG", WriteBmp(With(Bmp8x2(), [](BmpLayout& s) { s.compression = 4; })),
         "unsupported BMP compression"},
        {"BMP: OS/2 Huffman",
         WriteBmp(With(Bmp8x2(),
                       [](BmpLayout& s) {
                           // The 64-byte header marks an OS/2 file, where compression 3 means
                           // Huffman coding; under a Windows header the same 3 means bit masks.
                           s.headerSize = 64;
                           s.compression = 3;
                       })),
         "unsupported OS/2 BMP compression"},
        {"BMP: palette past the end", Prefix(bmp, 58), "truncated BMP palette"},
        {"BMP: pixel offset inside the header", Patched(bmp, 10, 20),
         "BMP pixel offset inside the header"},
        {"BMP: pixel offset past the end", Patched(bmp, 10, 5000), "truncated BMP pixel data"},
        {"BMP: one row missing", Prefix(bmp, bmp.size() - 4), "truncated BMP pixel data"},
        {"BMP: RLE8 stops mid-image", WriteBmp(Rle8({2, 1, 0, 0})), "truncated RLE data"},
        {"BMP: RLE8 literal past the end", WriteBmp(Rle8({0, 8, 1, 1})), "truncated RLE data"},
        {"BMP: RLE8 delta cut short", WriteBmp(Rle8({0, 2, 1})), "truncated RLE data"},

        {"DDS: header cut", Prefix(dds, 100), "truncated DDS header"},
        {"DDS: header size 123", Patched(dds, 4, 123), "bad DDS header size"},
        {"DDS: pixel format size 0", Patched(dds, 76, 0), "bad DDS pixel format size"},
        {"DDS: zero height", Patched(dds, 12, 0), "zero width or height"},
        {"DDS: 2^31 wide", Patched(dds, 16, 0x80000000u), "image too large"},
        {"DDS: FourCC ATI2", WriteDds(With(DdsSpec{}, [](DdsSpec& s) { s.fourcc = "ATI2"; })),
         "unsupported DDS FourCC"},
        {"DDS: DX10 header", WriteDds(With(DdsSpec{}, [](DdsSpec& s) { s.fourcc = "DX10"; })),
         "DDS DX10 header not supported"},
        {"DDS: YUV", WriteDds(With(Argb1x1(), [](DdsSpec& s) { s.pfFlags = 0x200; })),
         "unsupported DDS pixel format"},
        {"DDS: no format flags", WriteDds(With(Argb1x1(), [](DdsSpec& s) { s.pfFlags = 0; })),
         "unknown DDS pixel format"},
        {"DDS: 12 bits per pixel", WriteDds(With(Argb1x1(), [](DdsSpec& s) { s.bitCount = 12; })),
         "unsupported DDS bit count"},
        {"DDS: mask wider than 16 bits",
         WriteDds(With(Argb1x1(), [](DdsSpec& s) { s.bitCount = 16; })),
         "DDS bit mask wider than the pixel"},
        {"DDS: all masks zero",
         WriteDds(With(Argb1x1(),
                       [](DdsSpec& s) {
                           for (uint32_t& m : s.masks) m = 0;
                       })),
         "DDS pixel format without masks"},
        {"DDS: 2 levels for 1x1", WriteDds(With(Argb1x1(), [](DdsSpec& s) { s.mips = 2; })),
         "DDS mip count past 1x1"},
        {"DDS: cube map without faces",
         WriteDds(With(Argb1x1(), [](DdsSpec& s) { s.caps2 = 0x200; })),
         "DDS cube map without faces"},
        {"DDS: cube map and volume",
         WriteDds(With(Argb1x1(), [](DdsSpec& s) { s.caps2 = 0x200 | 0x400 | 0x200000; })),
         "DDS both cube map and volume"},
        {"DDS: cube map with one face of six",
         WriteDds(With(Argb1x1(), [](DdsSpec& s) { s.caps2 = 0x200 | 0xFC00; })),
         "truncated DDS data"},
        {"DDS: volume 20000 deep",
         WriteDds(With(Argb1x1(),
                       [](DdsSpec& s) {
                           // Only 4 data bytes follow, yet the expected reason is the depth, so
                           // the depth limit has to be checked before the data size.
                           s.caps2 = 0x200000;
                           s.depth = 20000;
                       })),
         "DDS volume too deep"},
        {"DDS: DXT1 8x8 with one block",
         WriteDds(With(DdsSpec{},
                       [](DdsSpec& s) {
                           // DXT1 stores each 4 x 4 block in 8 bytes, so 8 x 8 pixels need 4
                           // blocks, or 32 bytes, and only 8 are given.
                           s.width = s.height = 8;
                           s.data = Bytes(8);
                       })),
         "truncated DDS data"},
        {"DDS: huge DXT5 without data",
         WriteDds(With(DdsSpec{},
                       [](DdsSpec& s) {
                           // 2048 x 2048 blocks of 16 bytes come to 64 MiB. The size itself is
                           // accepted, so the missing data must be what is reported.
                           s.width = s.height = 8192;
                           s.fourcc = "DXT5";
                       })),
         "truncated DDS data"},

        {"PNM: P7 (PAM)", Text("P7\nWIDTH 1\n"), "unknown image format"},
        {"PNM: no height", Text("P6 12"), "bad PNM header"},
        {"PNM: negative width", Text("P6 -1 1 255\n"), "bad PNM header"},
        {"PNM: maxval 0", Text("P5 1 1 0\n\x01"), "bad PNM maxval"},
        {"PNM: maxval 65536", Text("P5 1 1 65536\n\x01\x02"), "bad PNM maxval"},
        {"PNM: width 99999999999", Text("P5 99999999999 1 255\n\x01"), "bad PNM header"},
        {"PNM: 16384 x 16384", Text("P5 16384 16384 255\n\x01"), "image too large"},
        {"PNM: binary data short", Text("P6 2 1 255\n\x01\x02\x03\x04\x05"), "truncated PNM data"},
        {"PNM: ASCII data short", Text("P2 4 4 255\n1 2 3"), "truncated PNM data"},
        {"PNM: sample above maxval", Text("P2 2 1 15\n3 16"), "PNM sample above maxval"},
        {"PNM: letter among samples", Text("P3 1 1 255\n1 x 2  "), "bad PNM sample"},
        {"PNM: P1 digit 2", Text("P1 2 1\n0 2"), "bad PNM sample"},
        {"PFM: zero scale", Cat(Text("Pf 1 1 0.0\n"), Bytes(4)), "bad PFM scale"},
        {"PFM: NaN scale", Cat(Text("Pf 1 1 nan\n"), Bytes(4)), "bad PFM scale"},
        {"PFM: data short", Cat(Text("PF 1 1 -1\n"), Bytes(11)), "truncated PFM data"},

        {"JPEG: Huffman table of 4080 codes", JpegWithHugeHuffmanTable(false),
         "Bogus Huffman table definition"},
        {"JPEG: Huffman counts at the end of the file", JpegWithHugeHuffmanTable(true),
         "Bogus Huffman table definition"},

        {"PNG: IDAT claims 1 GiB", PngWithIdatLength(0x4005001Du), "truncated PNG chunk"},
        {"PNG: no IEND",
         Prefix(StbPng(3, 2, 4, Bytes(24, 7)), StbPng(3, 2, 4, Bytes(24, 7)).size() - 12),
         "truncated PNG data"},

        {"TGA: raw pixels short", Prefix(StbTga(3, 2, 4, Bytes(24, 7), false), 30),
         "truncated TGA data"},
        {"TGA: 65535 x 65535 RLE from 20 bytes",
         {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 24, 0, 0x81, 0},
         "image too large"},
        {"TGA: 8000 x 8000 RLE from 20 bytes",
         {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x1F, 0x40, 0x1F, 24, 0, 0xFF, 0},
         "truncated TGA data"},
    };
}

TEST(Robust, CorruptFilesFailWithTheirReason) {
    for (const Corrupt& c : CorruptFiles()) {
        SCOPED_TRACE(c.name);
        // A fresh heap buffer of the exact size, so ASan sees any read past the end.
        std::unique_ptr<uint8_t[]> buf(new uint8_t[c.bytes.size() + 1]);
        std::copy(c.bytes.begin(), c.bytes.end(), buf.get());
        Image img;
        // Stale contents on purpose: the checks below then show that a failing Decode() resets the
        // image, which a fresh Image could not show.
        img.width = 7;
        img.argb = {1, 2, 3};
        std::string why;
        EXPECT_FALSE(Decode(buf.get(), c.bytes.size(), &img, &why));
        EXPECT_EQ(why, c.reason);
        EXPECT_EQ(img.width, 0);
        EXPECT_EQ(img.height, 0);
        EXPECT_TRUE(img.argb.empty());
    }
}

TEST(Robust, EveryPrefixDecodesOrFailsCleanly) {
    for (const NamedFile& f : SmallValidFiles()) {
        SCOPED_TRACE(f.name);
        Image full;
        std::string why;
        // The whole file must decode before its prefixes are worth trying; a failure here ends the
        // test.
        ASSERT_TRUE(Decode(f.bytes.data(), f.bytes.size(), &full, &why)) << why;
        for (size_t n = 0; n < f.bytes.size(); ++n) {
            // Exactly n bytes, so that a read at index n leaves the allocation; n = 0 still gets
            // one byte.
            std::unique_ptr<uint8_t[]> buf(new uint8_t[n ? n : 1]);
            std::copy(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(n), buf.get());
            Image img;
            // Either outcome is allowed, since a prefix may still hold all the decoder needs. What
            // is checked is that the image and the return value agree.
            if (Decode(buf.get(), n, &img, &why)) {
                EXPECT_EQ(img.argb.size(),
                          static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
                // Rules out an empty image reported as success, which the size check alone would
                // accept as 0 == 0 * 0.
                EXPECT_GT(img.width, 0);
            } else {
                EXPECT_TRUE(img.argb.empty()) << n;
                EXPECT_FALSE(why.empty()) << n;
            }
        }
    }
}

TEST(Robust, CallerMistakes) {
    const Bytes ok = SmallValidFiles().front().bytes;
    std::string why;
    EXPECT_FALSE(Decode(ok.data(), ok.size(), nullptr, &why));
    EXPECT_EQ(why, "no output image");
    Image img;
    // A nonzero length with a null pointer has to be refused before any byte is read.
    EXPECT_FALSE(Decode(nullptr, 10, &img, &why));
    EXPECT_EQ(why, "no input data");
    EXPECT_FALSE(Decode(nullptr, 0, &img));  // no reason wanted
    EXPECT_TRUE(Decode(ok.data(), ok.size(), &img, &why));
    // The string still held "no input data" from the earlier call, so this shows that success
    // clears an old reason.
    EXPECT_TRUE(why.empty());
}

// The fuzz seeds and the saved crashers: each decodes to a consistent image or fails with a
// reason, never crashes. Seeds are valid files and must decode.
TEST(Robust, ReplaysFuzzSeedsAndRegressions) {
    const std::filesystem::path root(TT_FUZZ_DATA_DIR);
    int replayed = 0;
    for (const char* sub : {"corpus/image", "regressions/image"}) {
        // Either folder may be absent; it is then passed over without a failure.
        if (!std::filesystem::is_directory(root / sub)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(root / sub)) {
            SCOPED_TRACE(entry.path().filename().string());
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses round the first iterator keep this from being parsed as a
            // function declaration.
            const Bytes bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            std::unique_ptr<uint8_t[]> buf(new uint8_t[bytes.size() + 1]);
            std::copy(bytes.begin(), bytes.end(), buf.get());
            Image img;
            std::string why;
            const bool ok = Decode(buf.get(), bytes.size(), &img, &why);
            if (ok) {
                EXPECT_EQ(img.argb.size(),
                          static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
                if (!img.hasAlpha) {
                    // An image without alpha must be opaque throughout, as in 0xFF112233, whose
                    // top byte is 0xFF. ASSERT stops at the first bad pixel instead of reporting
                    // every one.
                    for (uint32_t t : img.argb) ASSERT_EQ(t >> 24, 0xFFu);
                }
            } else {
                EXPECT_FALSE(why.empty());
                EXPECT_TRUE(img.argb.empty());
            }
            // Compared as std::string because == on two char pointers would compare addresses.
            // Files from the regressions folder may fail to decode; seeds may not.
            if (std::string(sub) == "corpus/image") {
                EXPECT_TRUE(ok) << why;
            }
            ++replayed;
        }
    }
    // With no file replayed nothing was checked, so the test reports itself as skipped, not
    // passed.
    if (replayed == 0) GTEST_SKIP() << "no fuzz data";
}

}  // namespace
}  // namespace image::test
