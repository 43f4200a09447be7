// SafeStrToInt and SafeStrToCurr over any text, checked against the rules as
// they are stated. The currency check reads the text into a long double (a
// 64-bit significand) and allows one unit of difference from the exact
// decimal rounding; near the ends of the range either answer is right.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "text/StrUtils.h"

namespace {

// A blank text may hold any bytes up to 0x20, so an empty text, a tab and a NUL all count. The
// cast matters where char is signed: a byte such as 0xE4 would be negative there and pass as
// blank.
bool blank(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) > 0x20) return false;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Gives nullopt wherever the caller's default is expected. Spaces are skipped only in front, so "
// 12" is 12 while "12 " fails on its last character.
std::optional<std::int32_t> referenceInt(std::string_view s) {
    if (blank(s)) return std::nullopt;
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::string_view r = s.substr(i);
    std::size_t prefix = 0;
    // "0x1F", "$1F" and "x1F" all read as 31. A prefix with nothing after it is no number.
    if (r.starts_with("0x") || r.starts_with("0X"))
        prefix = 2;
    else if (!r.empty() && (r[0] == '$' || r[0] == 'x' || r[0] == 'X'))
        prefix = 1;
    if (prefix) {
        r.remove_prefix(prefix);
        if (r.empty()) return std::nullopt;
        std::uint64_t v = 0;
        for (char c : r) {
            if (hexDigit(c) < 0) return std::nullopt;
            v = v * 16 + static_cast<std::uint64_t>(hexDigit(c));
            // Checked after each digit, so v fits 32 bits before the next multiplication and
            // cannot overflow 64, however many digits follow. Leading zeros cost nothing.
            if (v > 0xFFFFFFFFu) return std::nullopt;
        }
        std::uint32_t bits = static_cast<std::uint32_t>(v);
        // Hexadecimal digits are a bit pattern, not a magnitude: "$FFFFFFFF" is -1 and
        // "-$FFFFFFFF" is 1. Negating the unsigned value wraps, with no signed overflow.
        if (negative) bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }
    if (r.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : r) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        // One more than the largest int is let through here because "-2147483648" is valid. The
        // test after the sign is applied then refuses 2147483648 without a minus.
        if (v > 2147483648LL) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// Whether the text has the form of a currency number, and its value as a
// long double when it has.
std::optional<long double> referenceNumber(std::string_view s) {
    if (blank(s)) return std::nullopt;
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    // Collects what strtold will read, without the spaces. A second point ends the loop, so
    // "1.2.3" is refused by the check that the whole text was used.
    std::string plain;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) plain += s[i++];
    bool digit = false, point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            digit = true;
            plain += s[i];
        } else if (s[i] == '.' && !point) {
            point = true;
            plain += '.';
        } else {
            break;
        }
    }
    if (!digit) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        std::string exponent = "e";
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent += s[i++];
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') exponent += s[i++];
        // An exponent letter without digits is accepted and dropped: "1e+" has the value 1.
        if (i > start) plain += exponent;
    }
    while (i < s.size() && s[i] == ' ') ++i;
    if (i != s.size()) return std::nullopt;
    errno = 0;
    return std::strtold(plain.c_str(), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    constexpr std::int32_t kIntDefault = -123456789;
    const std::int32_t gotInt = k2::SafeStrToInt(text, kIntDefault);
    const std::int32_t wantInt = referenceInt(text).value_or(kIntDefault);
    if (gotInt != wantInt)
        k2fuzz::fault("SafeStrToInt(\"" + std::string(text) + "\") gave " + std::to_string(gotInt) +
                      ", the rule gives " + std::to_string(wantInt));

    const auto kCurrDefault = k2::Currency::fromRaw(-987654321987654321LL);
    const k2::Currency got = k2::SafeStrToCurr(text, kCurrDefault);
    const std::optional<long double> number = referenceNumber(text);
    const std::string shown =
        "SafeStrToCurr(\"" + std::string(text) + "\") gave raw " + std::to_string(got.raw);
    if (!number) {
        if (got != kCurrDefault) k2fuzz::fault(shown + " for a text that is no number");
        return 0;
    }
    // The raw value counts ten-thousandths: "1.23456" scales to 12345.6 and rounds to 12346.
    const long double scaled = std::nearbyintl(*number * 10000.0L);
    constexpr long double kEdge = 9.2233720368547e18L;  // a little inside ±2^63
    // The edge lies 75808 raw units inside 2^63. An exponent too large for long double gives
    // infinity, which also leaves here, before the comparison.
    if (std::fabs(scaled) >= kEdge) return 0;
    if (got == kCurrDefault) k2fuzz::fault(shown + " (the default) for a number in range");
    if (std::fabs(static_cast<long double>(got.raw) - scaled) > 1.0L)
        k2fuzz::fault(shown + ", the rule gives about " +
                      std::to_string(static_cast<double>(scaled)));
    return 0;
}
