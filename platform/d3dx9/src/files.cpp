// Whole-file reads, and the lookup of names spelled for a case-insensitive file
// system with backslashes.
#include "files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <new>

namespace d3dx9 {
namespace {

// Anything that can be read as a stream of bytes: a file, or a pipe.
bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode));
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folds ASCII letters only, whatever the locale, so the bytes of a UTF-8 name must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    // Both names must end together, so "tiger" does not match "tiger.x".
    return i == a.size() && !b[i];
}

// The entry of `dir` that matches `component` without regard to case; the exact
// spelling wins, then the first match in byte order so the choice is repeatable.
bool FindComponent(const std::string& dir, const std::string& component, std::string* found) {
    struct stat st;
    if (::stat((dir + "/" + component).c_str(), &st) == 0) {
        *found = component;
        return true;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool any = false;
    while (const dirent* e = ::readdir(d)) {
        // readdir gives entries in no set order, so the smallest match is kept: for "tiger.x",
        // "TIGER.x" beats "Tiger.x" because 'I' sorts before 'i'.
        if (SameIgnoringCase(component, e->d_name) && (!any || *found > e->d_name)) {
            *found = e->d_name;
            any = true;
        }
    }
    ::closedir(d);
    return any;
}

}  // namespace

std::string ResolveHomeSpelling(const std::string& name) {
    if (name.empty()) return {};
    // A backslash is a legal character in a POSIX file name, so the name is tried untouched before
    // its backslashes become slashes.
    if (IsRegularFile(name)) return name;
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    if (IsRegularFile(path)) return path;

    std::vector<std::string> components;
    // Empty and "." parts are dropped: "Media//./Tiger.x" gives "Media", "Tiger.x". When no slash
    // is left, end is path.size(), so start moves past it and the loop stops.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string c = path.substr(start, end - start);
        if (!c.empty() && c != ".") components.push_back(std::move(c));
        start = end + 1;
    }
    std::string resolved = path[0] == '/' ? "/" : "";
    for (size_t k = 0; k < components.size(); ++k) {
        std::string match;
        // ".." is kept for the file system to resolve, since after a symbolic link it need not
        // lead back to the previous component.
        if (components[k] == "..")
            match = "..";
        else if (!FindComponent(resolved.empty() ? "." : resolved, components[k], &match))
            return {};
        if (!resolved.empty() && resolved.back() != '/') resolved += '/';
        resolved += match;
        // There is no backtracking: if the spelling chosen here is not a directory, the lookup
        // fails even when another spelling is one.
        if (k + 1 < components.size() && !IsDirectory(resolved)) return {};
    }
    return IsRegularFile(resolved) ? resolved : std::string();
}

ReadResult ReadWholeFile(const char* name, bool homeSpelling, size_t maxBytes,
                         std::vector<uint8_t>* bytes) {
    bytes->clear();
    if (!name || !*name) return ReadResult::NotFound;
    std::string path = name;
    if (homeSpelling) {
        path = ResolveHomeSpelling(path);
        if (path.empty()) return ReadResult::NotFound;
    } else if (!IsRegularFile(path)) {
        return ReadResult::NotFound;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return ReadResult::NotFound;
    ReadResult result = ReadResult::Ok;
    try {
        // Read in chunks until the end, because a pipe has no size to ask for beforehand.
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            // Tested before appending, so the vector never exceeds maxBytes; a file of exactly
            // maxBytes still succeeds.
            if (bytes->size() + n > maxBytes) {
                result = ReadResult::TooLarge;
                break;
            }
            bytes->insert(bytes->end(), chunk, chunk + n);
        }
        // fread returns 0 both at the end and on an error; only ferror tells them apart.
        if (result == ReadResult::Ok && std::ferror(f)) result = ReadResult::Failed;
    } catch (const std::bad_alloc&) {
        result = ReadResult::Failed;
    }
    std::fclose(f);
    if (result != ReadResult::Ok) {
        // A failed read hands back no partial data.
        bytes->clear();
        bytes->shrink_to_fit();
    }
    return result;
}

}  // namespace d3dx9
