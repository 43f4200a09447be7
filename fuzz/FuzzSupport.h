// Helpers shared by the fuzz harnesses: a scratch file for readers that take
// a path, and the checks that hold for every input.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/DataError.h"

namespace k2fuzz {

// Reports a broken property and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void fault(const std::string& what) {
    std::fprintf(stderr, "fuzz fault: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// Bytes as hexadecimal pairs, for messages about text that may be binary.
inline std::string hex(std::string_view s) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        out += ' ';
    }
    if (!out.empty()) out.pop_back();
    return "[" + out + "]";
}

inline bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = cp << 6 | (t & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// A failure message is shown to the user as it is: it must be UTF-8 and say something.
inline void checkMessage(const k2::DataError& e) {
    const std::string_view m = e.what();
    if (m.empty()) fault("a DataError without a message");
    if (!isValidUtf8(m)) fault("a DataError message that is no valid UTF-8: " + std::string(m));
}

// A file of this process in memory-backed storage, rewritten for every input.
inline std::string scratchPath(const char* name) {
    const char* dir = std::getenv("K2_FUZZ_SCRATCH");
    return std::string(dir && *dir ? dir : "/dev/shm") + "/k2fuzz-" + std::to_string(getpid()) +
           "-" + name;
}

inline void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fault("cannot write the scratch file " + path);
    if (size > 0 && std::fwrite(data, 1, size, f) != size) fault("cannot write " + path);
    std::fclose(f);
}

// The number of open file descriptors. GObject and libmdb allocations are out
// of LeakSanitizer's sight (their libraries keep memory until exit), but a
// reader that forgets to close its input keeps the file open.
inline int openFiles() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    int n = 0;
    while (::readdir(dir)) ++n;
    ::closedir(dir);
    return n;
}

// Fails when a reader keeps a file open after it is done.
class OpenFilesCheck {
public:
    OpenFilesCheck() : before_(openFiles()) {}
    ~OpenFilesCheck() noexcept(false) {
        if (openFiles() > before_) fault("a reader keeps a file open after it is done");
    }

private:
    int before_;
};

// Removes the scratch file when the process ends normally.
class ScratchFile {
public:
    explicit ScratchFile(const char* name) : path_(scratchPath(name)) {}
    ~ScratchFile() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace k2fuzz
