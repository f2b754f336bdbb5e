// The line D3DX writes on standard error when a load fails: the name as given and the
// reason, one line per failure, for the mesh and the texture loader alike.
#include <gtest/gtest.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "headless.h"

namespace fs = std::filesystem;

namespace {

// Feeds the mesh and texture loaders files that cannot be loaded and checks what they print on
// standard error. The fixture fills a fresh folder with a damaged model, a truncated one, a text
// posing as a bitmap and a folder with a model's name. Each test captures standard error around a
// single load, then compares the text with the path it passed in. One test fixes the exact
// wording, the other only the shape of the line.
class LoadFailureLine : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = d3dx9_test::MakeTempDir("d3dx9-report");
        ASSERT_FALSE(dir_.empty());
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        device_ = d3dx9_test::CreateHeadlessDevice(d3d_, 16, false);
        ASSERT_NE(device_, nullptr);
        // The face uses vertex 7 where only 0 to 2 exist. The first line takes 17 bytes and the 7
        // is at offset 62, so the expected "byte 63" is the position just after it.
        Write("damaged.x",
              "xof 0303txt 0032\nMesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }\n");
        // Three vertices are announced, but the text ends inside the second.
        Write("short.x", "xof 0303txt 0032\nMesh m { 3; 0;0;0;, 1;");
        Write("not-an-image.bmp", "BM this is text, not a bitmap");
        fs::create_directory(dir_ / "folder.x");
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp failed, so either pointer may still be
        // null here.
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        fs::remove_all(dir_);
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

TEST_F(LoadFailureLine, NamesTheFileAndTheReason) {
    struct Case {
        const char* file;
        bool texture;
        const char* reason;  // what follows "<path>: "
    };
    const Case cases[] = {
        {"missing.x", false, "no such file\n"},
        {"folder.x", false, "not a file\n"},
        {"damaged.x", false, "vertex index out of range (at byte 63)\n"},
        {"missing.bmp", true, "no such file\n"},
        {"folder.x", true, "not a file\n"},
    };
    for (const Case& c : cases) {
        const std::string path = Path(c.file);
        // Capturing starts right before the load and must be ended by GetCapturedStderr before the
        // next round can start its own.
        testing::internal::CaptureStderr();
        HRESULT hr;
        if (c.texture) {
            IDirect3DTexture9* texture = nullptr;
            hr = D3DXCreateTextureFromFileA(device_, path.c_str(), &texture);
        } else {
            ID3DXMesh* mesh = nullptr;
            hr = D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_SYSTEMMEM, device_, nullptr, nullptr,
                                    nullptr, nullptr, &mesh);
        }
        EXPECT_TRUE(FAILED(hr)) << c.file;
        // Comparing the whole text also rules out a second line or any other output.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), path + ": " + c.reason);
    }
}

// Reasons that come from the readers themselves are passed on as they say them.
TEST_F(LoadFailureLine, CarriesTheReadersOwnReason) {
    for (const char* file : {"short.x", "not-an-image.bmp"}) {
        const std::string path = Path(file);
        testing::internal::CaptureStderr();
        if (std::string(file).ends_with(".x")) {
            ID3DXMesh* mesh = nullptr;
            D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_SYSTEMMEM, device_, nullptr, nullptr, nullptr,
                               nullptr, &mesh);
        } else {
            IDirect3DTexture9* texture = nullptr;
            D3DXCreateTextureFromFileA(device_, path.c_str(), &texture);
        }
        const std::string line = testing::internal::GetCapturedStderr();
        // The path, ": " and the newline make path.size() + 3 characters, so anything longer has a
        // reason in it. Stopping here also keeps the substr below within range.
        ASSERT_GT(line.size(), path.size() + 3) << file;
        EXPECT_EQ(line.substr(0, path.size() + 2), path + ": ");
        // The first newline is also the last character, so there is exactly one line and it is
        // finished.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
    }
}

}  // namespace
