// Replays saved inputs through a libFuzzer entry point without libFuzzer, so seeds and
// past crashers run under ctest in ordinary builds. Arguments: files or directories
// (searched recursively). Fails if an argument is missing; a crash fails the run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void RunFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    std::vector<uint8_t> data(size_t(size > 0 ? size : 0));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    // A heap copy of exactly the file's size, so over-reads are visible to ASan.
    uint8_t* exact = new uint8_t[data.size() ? data.size() : 1];
    std::copy(data.begin(), data.end(), exact);
    LLVMFuzzerTestOneInput(exact, data.size());
    delete[] exact;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        std::error_code ec;
        if (fs::is_regular_file(arg, ec)) {
            RunFile(arg);
            ++count;
        } else if (fs::is_directory(arg, ec)) {
            for (const auto& e : fs::recursive_directory_iterator(arg))
                if (e.is_regular_file()) {
                    RunFile(e.path());
                    ++count;
                }
        } else {
            std::fprintf(stderr, "replay: %s not found\n", argv[i]);
            return 1;
        }
    }
    std::printf("replayed %zu inputs\n", count);
    return 0;
}
