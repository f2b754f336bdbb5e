// Input files and number arguments for the command-line tools.
#include "cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tools {

ReadStatus ReadInputFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* bytes,
                         std::string* why) {
    bytes->clear();
    // O_NONBLOCK: opening a FIFO with no writer returns at once instead of waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    }
    struct stat st;
    ReadStatus status = ReadStatus::Failed;
    if (::fstat(fd, &st) != 0) {
        *why = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        *why = "is a folder";
    } else if (!S_ISREG(st.st_mode)) {
        *why = "not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        *why = "too large";
    } else {
        try {
            bytes->resize(static_cast<size_t>(st.st_size));
            size_t done = 0;
            for (;;) {
                if (done == bytes->size()) bytes->resize(done + 4096);  // grew since fstat
                const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    *why = std::strerror(errno);
                    break;
                }
                if (n == 0) {
                    bytes->resize(done);
                    status = ReadStatus::Ok;
                    break;
                }
                done += static_cast<size_t>(n);
                if (done > maxBytes) {
                    *why = "too large";
                    break;
                }
            }
        } catch (const std::bad_alloc&) {
            *why = "out of memory";
        }
    }
    ::close(fd);
    if (status != ReadStatus::Ok) bytes->clear();
    return status;
}

bool ParseUnsigned(const char* s, unsigned long long max, unsigned long long* out) {
    if (!s || *s < '0' || *s > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 10);
    if (*end || errno == ERANGE || v > max) return false;
    *out = v;
    return true;
}

bool ParseDouble(const char* s, double* out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (*end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

}  // namespace tools
