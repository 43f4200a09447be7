/*
 * Checks UTF-8 and converts it to and from UTF-16, one character at a time. decodeUtf8 is where
 * UTF-8 is judged: the lead byte gives the length and the range of the second byte, then the
 * payload bits are gathered. Validation and the way to UTF-16 both walk a text by cutting off the
 * length it reports, and stop at the first invalid sequence. The way back joins surrogate pairs
 * itself and leaves the byte layout to appendUtf8.
 */
#include "text/Utf8.h"

namespace k2::text {

namespace {

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The range the second byte of a sequence must lie in: it is what excludes
// overlong forms (E0, F0), surrogates (ED) and code points past U+10FFFF (F4).
struct SecondByte {
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

SecondByte secondByteRange(unsigned char lead) {
    switch (lead) {
        case 0xE0:
            return {0xA0, 0xBF};
        case 0xED:
            return {0x80, 0x9F};
        case 0xF0:
            return {0x90, 0xBF};
        case 0xF4:
            return {0x80, 0x8F};
        default:
            return {};
    }
}

// Bytes of the sequence that a lead byte starts; 0 for a byte that starts none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // C0 and C1 could start nothing but overlong forms of ASCII, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

Utf8Char decodeUtf8(std::string_view s) {
    const auto lead = static_cast<unsigned char>(s[0]);
    const std::size_t length = sequenceLength(lead);
    if (length == 1) return {lead, 1, true};
    if (length == 0) return {0, 1, false};
    // The shift leaves just the payload bits of the lead: for length 3 the mask is 0x0F, so E2
    // gives 2.
    char32_t code = lead & (0x7F >> length);
    const SecondByte second = secondByteRange(lead);
    for (std::size_t i = 1; i < length; ++i) {
        // The text ends inside the sequence; i is then the number of bytes present, so a caller
        // can remove them without passing the end.
        if (i >= s.size()) return {0, i, false};
        const auto c = static_cast<unsigned char>(s[i]);
        const bool fits = i == 1 ? c >= second.low && c <= second.high : isContinuation(c);
        // The byte that does not fit is left out of the length, so it can start the next
        // character: for E2 41 the length is 1.
        if (!fits) return {0, i, false};
        code = (code << 6) | (c & 0x3F);
    }
    return {code, length, true};
}

bool isValidUtf8(std::string_view s) {
    while (!s.empty()) {
        const Utf8Char c = decodeUtf8(s);
        if (!c.valid) return false;
        s.remove_prefix(c.length);
    }
    return true;
}

std::optional<std::u16string> utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    while (!s.empty()) {
        const Utf8Char c = decodeUtf8(s);
        if (!c.valid) return std::nullopt;
        s.remove_prefix(c.length);
        if (c.code < 0x10000) {
            out.push_back(static_cast<char16_t>(c.code));
        } else {
            // U+1F600 leaves 0xF600 here: the upper ten bits give D83D, the lower ten DE00.
            const char32_t rest = c.code - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (rest >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (rest & 0x3FF)));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
    std::string out;
    // A single unit takes at most three bytes, and a pair takes four for its two units, so this is
    // always enough.
    out.reserve(s.size() * 3);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char32_t u = s[i];
        const bool high = u >= 0xD800 && u < 0xDC00;
        const bool pairs = high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000;
        if (pairs) {
            // The increment consumes the low half as well, so the loop does not meet it again as
            // an unpaired surrogate.
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (s[++i] - 0xDC00));
        } else if (u >= 0xD800 && u < 0xE000) {
            out.push_back('?');
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace k2::text
