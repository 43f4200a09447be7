#include "text/Gbk.h"

#include "text/LittleEndian.h"
#include "text/Utf8.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace k2::text {

namespace {

// One conversion with iconv; an unconvertible input character is replaced by
// `replacement` and skipped (its length found by decoding `from` alone).
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " +
                                     to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // `step` tells how many input bytes an invalid or unconvertible sequence spans.
    template <typename Step>
    std::string run(const char* data, size_t size, std::string_view replacement, Step step) {
        std::string out;
        out.reserve(size * 2 + 8);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(data);
        size_t inLeft = size;
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            size_t r = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
            if (r == static_cast<size_t>(-1)) {
                if (errno == E2BIG) continue;
                // EILSEQ or EINVAL: skip the offending character.
                size_t skip =
                    std::min(inLeft, step(reinterpret_cast<const unsigned char*>(in), inLeft));
                if (skip == 0) skip = 1;
                in += skip;
                inLeft -= skip;
                out.append(replacement);
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t cd_;
};

// An unconvertible character is skipped whole, an invalid sequence up to the
// first byte that cannot continue it. A sequence that the end of the text cuts
// short gives a mark for each of its bytes.
size_t utf8Step(const unsigned char* p, size_t left) {
    const Utf8Char c = decodeUtf8(std::string_view(reinterpret_cast<const char*>(p), left));
    return !c.valid && c.length == left ? 1 : c.length;
}

size_t utf16Step(const unsigned char* p, size_t left) {
    if (left >= 4) {
        const unsigned hi = readLe16(p);
        const unsigned lo = readLe16(p + 2);
        if (hi >= 0xD800 && hi < 0xDC00 && lo >= 0xDC00 && lo < 0xE000) return 4;
    }
    return 2;
}

size_t gbkStep(const unsigned char* p, size_t left) {
    if (p[0] >= 0x81 && p[0] <= 0xFE && left >= 2 && p[1] >= 0x40 && p[1] != 0x7F && p[1] != 0xFF)
        return 2;
    return 1;
}

// glibc calls code page 936 "CP936"; it maps 0x80 to the euro sign.
constexpr const char* kGbk = "CP936";

}  // namespace

// ASCII is the same in GBK and UTF-8, and most values (codes, numbers,
// barcodes) are ASCII: they skip the converter.
static bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string utf8ToGbk(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    thread_local Converter c(kGbk, "UTF-8");
    return c.run(utf8.data(), utf8.size(), "?", utf8Step);
}

std::string gbkToUtf8(std::string_view gbk) {
    if (isAscii(gbk)) return std::string(gbk);
    thread_local Converter c("UTF-8", kGbk);
    return c.run(gbk.data(), gbk.size(), "\xEF\xBF\xBD", gbkStep);
}

std::string utf16ToGbk(std::u16string_view utf16) {
    thread_local Converter c(kGbk, "UTF-16LE");
    return c.run(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2, "?", utf16Step);
}

std::u16string gbkToUtf16(std::string_view gbk) {
    thread_local Converter c("UTF-16LE", kGbk);
    std::string bytes = c.run(gbk.data(), gbk.size(), std::string_view("\xFD\xFF", 2), gbkStep);
    std::u16string out(bytes.size() / 2, u'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

}  // namespace k2::text
