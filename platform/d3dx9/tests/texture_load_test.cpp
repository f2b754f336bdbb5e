// D3DXCreateTextureFromFileA on a headless device: sizes rounded up to powers of two and
// resampled, power-of-two images kept texel for texel, the format, and the failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "headless.h"

namespace fs = std::filesystem;

namespace {

// Writes small bitmaps, loads them through D3DXCreateTextureFromFileA and compares size, format
// and texels with what was written. WriteBmp turns a top-down list of colours into a file, and
// Load reads the resulting texture back into an equally ordered list, so the two can be compared
// directly. The tests cover the rounding of each side, the exact resampled values, images that
// must come through unchanged, and files that fail to load.
class TextureLoad : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = d3dx9_test::MakeTempDir("d3dx9-texture");
        ASSERT_FALSE(dir_.empty());
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        device_ = d3dx9_test::CreateHeadlessDevice(d3d_, 16, false);
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override {
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        fs::remove_all(dir_);
    }

    // Writes a bottom-up 24-bit BMP of texels (0x00RRGGBB, top row first) and returns its name.
    std::string WriteBmp(const std::string& name, int w, int h, const std::vector<uint32_t>& rgb) {
        // BMP rows are padded to a multiple of 4 bytes: a width of 3 gives 9 bytes, stored as 12.
        const uint32_t stride = (uint32_t(w) * 3 + 3) & ~3u;
        // 54 is the 14-byte file header plus the 40-byte info header. Zero filling takes care of
        // the padding and of the header fields not set below, such as compression.
        std::vector<uint8_t> f(54 + stride * uint32_t(h), 0);
        // BMP numbers are little-endian, so the lowest byte goes first whatever the host's order.
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
        };
        f[0] = 'B';
        f[1] = 'M';
        put32(2, uint32_t(f.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, uint32_t(w));
        // A positive height marks the rows as stored bottom-up, which the pixel loop relies on.
        put32(22, uint32_t(h));
        f[26] = 1;
        f[28] = 24;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t c = rgb[size_t(y) * size_t(w) + size_t(x)];
                // The top row goes last in the file: with 3 x 2 texels, row 0 starts at 54 + 12 =
                // 66 and row 1 at 54.
                uint8_t* p = &f[54 + stride * uint32_t(h - 1 - y) + 3 * uint32_t(x)];
                p[0] = uint8_t(c);
                p[1] = uint8_t(c >> 8);
                p[2] = uint8_t(c >> 16);
            }
        const std::string path = (dir_ / name).string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
        return path;
    }

    struct Loaded {
        UINT width = 0, height = 0;
        D3DFORMAT format = D3DFMT_UNKNOWN;
        std::vector<uint32_t> texels;
    };
    Loaded Load(const std::string& path) {
        Loaded out;
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileA(device_, path.c_str(), &t), D3D_OK);
        // EXPECT_EQ does not stop the function, so a failed load returns here with zero sizes and
        // no texels.
        if (!t) return out;
        EXPECT_EQ(t->GetLevelCount(), 1u);
        D3DSURFACE_DESC desc;
        t->GetLevelDesc(0, &desc);
        out.width = desc.Width;
        out.height = desc.Height;
        out.format = desc.Format;
        D3DLOCKED_RECT locked;
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y) {
            // Rows lie Pitch bytes apart, which may be more than width * 4. Stepping by bytes and
            // copying only Width texels leaves out any gap.
            const auto* row = reinterpret_cast<const uint32_t*>(
                static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch));
            out.texels.insert(out.texels.end(), row, row + desc.Width);
        }
        t->UnlockRect(0);
        t->Release();
        return out;
    }

    fs::path dir_;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

TEST_F(TextureLoad, EachSideRoundedUpToAPowerOfTwo) {
    struct Case {
        int w, h;
        UINT wantW, wantH;
    } cases[] = {{3, 2, 4, 2}, {5, 3, 8, 4}, {1, 1, 1, 1}, {64, 17, 64, 32}, {129, 1, 256, 1}};
    // Each side is rounded by itself and a power of two stays: 5 x 3 becomes 8 x 4, 64 x 17
    // becomes 64 x 32, and a side of 1 remains 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // In a single-colour image, resampling must give that same colour everywhere, so this test
        // depends only on size and format.
        const Loaded t = Load(WriteBmp("flat.bmp", c.w, c.h,
                                       std::vector<uint32_t>(size_t(c.w) * size_t(c.h), 0x336699)));
        EXPECT_EQ(t.width, c.wantW);
        EXPECT_EQ(t.height, c.wantH);
        EXPECT_EQ(t.format, D3DFMT_X8R8G8B8);
        EXPECT_EQ(t.texels, std::vector<uint32_t>(size_t(c.wantW) * c.wantH, 0xFF336699u));
    }
}

// 3x2 -> 4x2: each row is resampled along x with the tent (wrapping at the edges), the
// rows themselves stay as they are, top row first.
TEST_F(TextureLoad, ResampledTexelsAndPowerOfTwoKeptExactly) {
    const Loaded t = Load(WriteBmp("ramp.bmp", 3, 2,
                                   {0x000000, 0x500000, 0xA00000,     // red 0, 80, 160
                                    0x000000, 0x005000, 0x00A000}));  // green 0, 80, 160
    ASSERT_EQ(t.width, 4u);
    ASSERT_EQ(t.height, 2u);
    // Texel x samples the source at (x + 0.5) * 3 / 4 - 0.5, that is -0.125, 0.625, 1.375 and
    // 2.125. The first wraps round to the last texel: 0.875 * 0 + 0.125 * 160 = 20 (0x14). The
    // others give 50, 110 and 140.
    EXPECT_EQ(t.texels, (std::vector<uint32_t>{0xFF140000, 0xFF320000, 0xFF6E0000, 0xFF8C0000,
                                               0xFF001400, 0xFF003200, 0xFF006E00, 0xFF008C00}));

    std::vector<uint32_t> noise;
    // The product wraps modulo 2^32, which scatters the colours, so a moved or blended texel would
    // show up.
    for (uint32_t i = 0; i < 8 * 4; ++i) noise.push_back((i * 2654435761u) & 0xFFFFFF);
    const Loaded exact = Load(WriteBmp("noise.bmp", 8, 4, noise));
    ASSERT_EQ(exact.width, 8u);
    ASSERT_EQ(exact.height, 4u);
    // The file has no alpha; the loaded texels are expected with it set to 0xFF.
    for (uint32_t& c : noise) c |= 0xFF000000u;
    EXPECT_EQ(exact.texels, noise);
}

TEST_F(TextureLoad, MissingOrUnreadableFileIsInvalidData) {
    const std::string bad = (dir_ / "bad.bmp").string();
    std::ofstream(bad, std::ios::binary) << "BM not really";
    for (const std::string& name : {(dir_ / "nothere.bmp").string(), bad}) {
        // Starting from a non-null pointer proves that the loader itself clears the output on
        // failure.
        IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(1);
        EXPECT_EQ(D3DXCreateTextureFromFileA(device_, name.c_str(), &t), D3DXERR_INVALIDDATA)
            << name;
        EXPECT_EQ(t, nullptr);
    }
}

}  // namespace
