#include "text/StrUtils.h"

#include <clocale>
#include <cstring>
#include <optional>

#include "text/Trim.h"

namespace k2 {

std::string RepeatStr(std::string_view text, std::int32_t count) {
    std::string out;
    if (count <= 0 || text.empty()) return out;
    out.reserve(text.size() * static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) out += text;
    return out;
}

std::string PadStr(std::string_view text, std::string_view fill, std::int32_t width,
                   std::string_view mode) {
    const auto n = static_cast<std::int64_t>(text.size());
    if (width <= n) return std::string(text);
    // width > n >= 0, so d fits in 32 bits.
    const auto d = static_cast<std::int32_t>(width - n);
    if (mode == "l" || mode == "L") return RepeatStr(fill, d) + std::string(text);
    if (mode == "r" || mode == "R") return std::string(text) + RepeatStr(fill, d);
    const std::int32_t h = d / 2;
    return RepeatStr(fill, h) + std::string(text) + RepeatStr(fill, d - h);
}

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Blanks (0x20 only), then an optional sign; returns the position after them.
std::size_t skipBlanksAndSign(std::string_view s, bool& negative) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    return i;
}

// The length of a hexadecimal prefix ("$", "x", "X", "0x", "0X") at the start of s;
// 0 for none.
std::size_t hexPrefixLength(std::string_view s) {
    if (!s.empty() && (s[0] == '$' || s[0] == 'x' || s[0] == 'X')) return 1;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return 2;
    return 0;
}

// Up to 8 hexadecimal digits: a 32-bit pattern, read as two's complement and
// negated for "-".
std::optional<std::int32_t> hexPattern(std::string_view digits, bool negative) {
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        const int h = hexValue(c);
        if (h < 0 || value > 0x0FFFFFFFu) return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(h);
    }
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

// Decimal digits whose value, with the sign, fits in 32 bits.
std::optional<std::int32_t> decimalInt(std::string_view digits, bool negative) {
    if (digits.empty()) return std::nullopt;
    std::int64_t magnitude = 0;
    for (char c : digits) {
        if (!isDigit(c)) return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > 2147483648LL) return std::nullopt;
    }
    if (!negative && magnitude > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// A number text as its significant digits (no leading zeros) and the power of
// ten they are scaled by: the value is digits × 10^pointShift.
struct DecimalDigits {
    std::string digits;
    std::int64_t pointShift = 0;
};

// Digits with at most one decimal separator from s[i]; i moves past them.
// nullopt when there is no digit.
std::optional<DecimalDigits> readMantissa(std::string_view s, std::size_t& i, char separator) {
    DecimalDigits number;
    bool anyDigit = false;
    bool seenSeparator = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (isDigit(c)) {
            anyDigit = true;
            if (!(number.digits.empty() && c == '0')) number.digits += c;
            if (seenSeparator) --number.pointShift;
        } else if (c == separator && !seenSeparator) {
            seenSeparator = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return std::nullopt;
    return number;
}

// An exponent ("e" or "E", an optional sign, digits) at s[i]; i moves past it.
// 0 where there is none.
std::int64_t readExponent(std::string_view s, std::size_t& i) {
    if (i >= s.size() || (s[i] != 'e' && s[i] != 'E')) return 0;
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::int64_t exponent = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        // Beyond this any nonzero value is out of range or rounds to zero.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
    }
    return negative ? -exponent : exponent;
}

// Whether dropping digits from `kept` on rounds `magnitude` (the digits before
// them) up: beyond the half, or at a tie when magnitude is odd.
bool roundsUp(std::string_view digits, std::size_t kept, std::uint64_t magnitude) {
    const char first = digits[kept];
    if (first != '5') return first > '5';
    for (std::size_t k = kept + 1; k < digits.size(); ++k)
        if (digits[k] != '0') return true;
    return (magnitude & 1) != 0;  // tie: to even
}

// digits × 10^shift rounded once to an integer; nullopt above limit.
// 0 <= digits.size() + shift <= 19.
std::optional<std::uint64_t> scaledMagnitude(std::string_view digits, std::int64_t shift,
                                             std::uint64_t limit) {
    const auto length = static_cast<std::int64_t>(digits.size());
    const std::int64_t wholeLength = length + shift < length ? length + shift : length;
    std::uint64_t magnitude = 0;
    for (std::int64_t k = 0; k < wholeLength; ++k) {
        const auto d = static_cast<std::uint64_t>(digits[k] - '0');
        if (magnitude > (limit - d) / 10) return std::nullopt;
        magnitude = magnitude * 10 + d;
    }
    for (std::int64_t k = length; k < length + shift; ++k) {
        if (magnitude > limit / 10) return std::nullopt;
        magnitude *= 10;
    }
    if (wholeLength < length &&
        roundsUp(digits, static_cast<std::size_t>(wholeLength), magnitude)) {
        if (magnitude == limit) return std::nullopt;
        ++magnitude;
    }
    return magnitude;
}

// Exact decimal arithmetic: the value times 10 000 is digits × 10^(pointShift + 4),
// rounded once, a tie to the even neighbour. Reading the text into a binary float
// first would turn ties such as 0.00005 into values just above or below the half.
std::optional<Currency> exactCurrency(const DecimalDigits& number, bool negative) {
    if (number.digits.empty()) return Currency{0};
    const std::int64_t shift = number.pointShift + 4;
    const auto length = static_cast<std::int64_t>(number.digits.size());
    const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    if (length + shift > 19) return std::nullopt;  // at least 10^19: out of range
    if (length + shift < 0) return Currency{0};    // below 0.1 after scaling
    const std::optional<std::uint64_t> magnitude = scaledMagnitude(number.digits, shift, limit);
    if (!magnitude) return std::nullopt;
    return Currency{negative ? static_cast<std::int64_t>(0 - *magnitude)
                             : static_cast<std::int64_t>(*magnitude)};
}

}  // namespace

std::int32_t SafeStrToInt(std::string_view text, std::int32_t defaultValue) {
    if (text::isBlank(text)) return defaultValue;
    bool negative = false;
    const std::string_view rest = text.substr(skipBlanksAndSign(text, negative));
    const std::size_t prefix = hexPrefixLength(rest);
    const std::optional<std::int32_t> value =
        prefix != 0 ? hexPattern(rest.substr(prefix), negative) : decimalInt(rest, negative);
    return value.value_or(defaultValue);
}

Currency SafeStrToCurr(std::string_view text, Currency defaultValue) {
    if (text::isBlank(text)) return defaultValue;
    bool negative = false;
    std::size_t i = skipBlanksAndSign(text, negative);
    std::optional<DecimalDigits> number = readMantissa(text, i, text::decimalSeparator());
    if (!number) return defaultValue;
    number->pointShift += readExponent(text, i);
    while (i < text.size() && text[i] == ' ') ++i;
    if (i != text.size()) return defaultValue;
    return exactCurrency(*number, negative).value_or(defaultValue);
}

namespace text {

namespace {
char capturedSeparator = 0;
}  // namespace

void captureDecimalSeparator() {
    capturedSeparator = 0;
    capturedSeparator = decimalSeparator();
}

char decimalSeparator() {
    if (capturedSeparator != 0) return capturedSeparator;
    // localeconv() follows LC_NUMERIC; a separator of more than one byte cannot stand in
    // GBK text, so the point is taken then too.
    const char* point = std::localeconv()->decimal_point;
    if (point == nullptr || std::strlen(point) != 1) return '.';
    return point[0];
}

}  // namespace text

}  // namespace k2
