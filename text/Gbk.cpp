#include "text/Gbk.h"

#include "text/LittleEndian.h"
#include "text/Utf8.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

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

    // The conversion of data when iconv converts all of it; false otherwise.
    bool convertsWhole(const char* data, size_t size, char* out, size_t& outSize) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(data);
        size_t inLeft = size;
        char* outPtr = out;
        size_t outLeft = outSize;
        const size_t r = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        outSize = outSize - outLeft;
        return r != static_cast<size_t>(-1) && inLeft == 0;
    }

private:
    iconv_t cd_;
};

// What iconv made of each character asked for so far, by its 16-bit code (a
// GBK byte pair, or a Unicode character of the basic plane). Texts repeat a
// small set of characters, and one iconv call costs about a thousand
// instructions however short the text. A text with anything that the cache
// cannot answer for alone (a byte outside a character, a character that iconv
// does not convert by itself) goes to iconv whole, so that the result is
// always iconv's.
class CharCache {
public:
    // The bytes of `code`'s conversion, up to 3, with the count in the top
    // byte; kNone where iconv gives no single conversion for it alone.
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    template <typename Convert>
    std::uint32_t get(unsigned code, Convert convert) {
        if (entries_.empty()) entries_.assign(0x10000, 0);
        std::uint32_t& e = entries_[code];
        if (e == 0) {
            char out[8];
            size_t size = sizeof out;
            if (convert(out, size) && size >= 1 && size <= 3) {
                e = static_cast<std::uint32_t>(size) << 24;
                for (size_t i = 0; i < size; ++i)
                    e |= static_cast<std::uint32_t>(static_cast<unsigned char>(out[i])) << (8 * i);
            } else {
                e = kNone;
            }
        }
        return e;
    }

    // Writes the bytes of entry e at o and returns the end.
    static char* put(char* o, std::uint32_t e) {
        const unsigned size = e >> 24;
        for (unsigned i = 0; i < size; ++i) *o++ = static_cast<char>((e >> (8 * i)) & 0xFF);
        return o;
    }

private:
    std::vector<std::uint32_t> entries_;  // 0: not asked yet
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
// barcodes) are ASCII: they skip the converter (isAscii, text/Utf8.h).

namespace {

bool isGbkPair(unsigned char lead, unsigned char trail) {
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

// Unicode characters of the basic plane into GBK: one cache for both sources.
std::uint32_t unicodeToGbk(char16_t unit) {
    thread_local Converter c(kGbk, "UTF-16LE");
    thread_local CharCache cache;
    return cache.get(unit, [&](char* out, size_t& size) {
        const char bytes[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        return c.convertsWhole(bytes, 2, out, size);
    });
}

bool isSurrogate(char32_t code) {
    return code >= 0xD800 && code < 0xE000;
}

// GBK of UTF-8 from the cache; false where some character needs iconv itself.
bool cachedUtf8ToGbk(std::string_view utf8, std::string& out) {
    // No character is longer in GBK than in UTF-8.
    out.resize(utf8.size());
    char* o = out.data();
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            *o++ = static_cast<char>(b);
            ++i;
            continue;
        }
        const Utf8Char ch = decodeUtf8(utf8.substr(i));
        if (!ch.valid || ch.code >= 0x10000 || isSurrogate(ch.code)) return false;
        const std::uint32_t e = unicodeToGbk(static_cast<char16_t>(ch.code));
        if (e == CharCache::kNone) return false;
        o = CharCache::put(o, e);
        i += ch.length;
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return true;
}

bool cachedGbkToUtf8(std::string_view gbk, std::string& out) {
    thread_local Converter c("UTF-8", kGbk);
    thread_local CharCache cache;
    // A byte pair gives at most three bytes of UTF-8.
    out.resize(gbk.size() / 2 * 3 + 1);
    char* o = out.data();
    for (size_t i = 0; i < gbk.size();) {
        const auto b = static_cast<unsigned char>(gbk[i]);
        if (b < 0x80) {
            *o++ = static_cast<char>(b);
            ++i;
            continue;
        }
        if (i + 1 >= gbk.size() || !isGbkPair(b, static_cast<unsigned char>(gbk[i + 1])))
            return false;
        const std::uint32_t e = cache.get(
            b << 8 | static_cast<unsigned char>(gbk[i + 1]),
            [&](char* buffer, size_t& size) { return c.convertsWhole(&gbk[i], 2, buffer, size); });
        if (e == CharCache::kNone) return false;
        o = CharCache::put(o, e);
        i += 2;
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return true;
}

bool cachedUtf16ToGbk(std::u16string_view utf16, std::string& out) {
    out.resize(utf16.size() * 2);
    char* o = out.data();
    for (const char16_t unit : utf16) {
        if (unit < 0x80) {
            *o++ = static_cast<char>(unit);
            continue;
        }
        if (isSurrogate(unit)) return false;
        const std::uint32_t e = unicodeToGbk(unit);
        if (e == CharCache::kNone) return false;
        o = CharCache::put(o, e);
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return true;
}

}  // namespace

std::string utf8ToGbk(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    std::string out;
    if (cachedUtf8ToGbk(utf8, out)) return out;
    thread_local Converter c(kGbk, "UTF-8");
    return c.run(utf8.data(), utf8.size(), "?", utf8Step);
}

std::string gbkToUtf8(std::string_view gbk) {
    std::string out;
    gbkToUtf8(gbk, out);
    return out;
}

void gbkToUtf8(std::string_view gbk, std::string& out) {
    if (isAscii(gbk)) {
        out.assign(gbk);
        return;
    }
    if (cachedGbkToUtf8(gbk, out)) return;
    thread_local Converter c("UTF-8", kGbk);
    out = c.run(gbk.data(), gbk.size(), "\xEF\xBF\xBD", gbkStep);
}

std::string utf16ToGbk(std::u16string_view utf16) {
    std::string out;
    if (cachedUtf16ToGbk(utf16, out)) return out;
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
