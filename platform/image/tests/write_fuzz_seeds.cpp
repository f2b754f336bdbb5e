// Writes the small valid image files the tests build into a folder, as seeds for the
// image fuzzer: `image_write_fuzz_seeds DIR`.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    int written = 0;
    for (const image::test::NamedFile& f : image::test::SmallValidFiles()) {
        const std::filesystem::path path = std::filesystem::path(argv[1]) / f.name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.bytes.data()),
                  static_cast<std::streamsize>(f.bytes.size()));
        if (!out.good()) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
        ++written;
    }
    std::printf("%d seeds written to %s\n", written, argv[1]);
    return 0;
}
