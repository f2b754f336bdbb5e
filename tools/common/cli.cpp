// Input files and number arguments for the command-line tools.
#include "cli.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tools {

// Reads a whole regular file of at most maxBytes. Missing is returned only when open fails with
// ENOENT; other failures give Failed, with the reason in *why.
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
    // Asks about the open descriptor, not the path, so the file that is checked is the one that is
    // read.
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
                // Also keeps the read length above 0, so that n == 0 can only mean end of file. A
                // 100-byte file is read in full, the buffer grows to 4196, the next read returns 0
                // and the buffer is cut back to 100.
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
                // The size check above used the fstat value, and a file that is still growing can
                // pass the limit later.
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
    // Drops a partly read file, so the caller gets bytes only with Ok.
    if (status != ReadStatus::Ok) bytes->clear();
    return status;
}

namespace {

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    // Both strings must end together: "ab" does not match "abc".
    return i == a.size() && !b[i];
}

bool IsFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// An exact spelling wins. Otherwise the smallest match in byte order is taken, so the result does
// not depend on the order of readdir: "tiger.x" finds "TIGER.X" before "Tiger.x".
std::string FindNoCase(const std::string& dir, const std::string& name) {
    if (name.empty()) return {};
    struct stat st;
    if (::stat((dir + "/" + name).c_str(), &st) == 0) return name;
    std::string found;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return found;
    while (const dirent* e = ::readdir(d))
        if (SameNoCase(name, e->d_name) && (found.empty() || found > e->d_name)) found = e->d_name;
    ::closedir(d);
    return found;
}

// Splits at either kind of slash; a name that ends in one gives an empty string.
std::string LastComponent(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Resolves one component at a time, as each folder may be spelled differently on disk:
// "Tex\Wood.BMP" in "models" can become "models/tex/wood.bmp". The result is empty if a component
// has no match or the end is not a regular file.
std::string ResolveHomeSpelling(const std::string& dir, const std::string& name) {
    if (name.empty()) return {};
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    // An absolute name ignores dir, and an empty dir means the current one.
    std::string resolved = path[0] == '/' ? "/" : dir.empty() ? "." : dir;
    for (size_t start = 0; start < path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        start = end + 1;
        // Skips the empty parts left by leading or doubled slashes.
        if (component.empty() || component == ".") continue;
        const std::string match = component == ".." ? component : FindNoCase(resolved, component);
        if (match.empty()) return {};
        if (resolved.back() != '/') resolved += '/';
        resolved += match;
    }
    return IsFile(resolved) ? resolved : std::string();
}

bool ParseUnsigned(const char* s, unsigned long long max, unsigned long long* out) {
    // strtoull itself would accept leading spaces and signs, and turn "-1" into the largest value,
    // so the first character must be a digit.
    if (!s || *s < '0' || *s > '9') return false;
    // strtoull sets errno on overflow but does not clear it, so an old ERANGE would otherwise
    // reject a good number.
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
    // Refuses trailing text as in "1.5x", and also "inf", "nan" and "1e999", which strtod turns
    // into values that are not finite.
    if (*end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

}  // namespace tools
