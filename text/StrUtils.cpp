#include "text/StrUtils.h"

#include <clocale>
#include <cstring>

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

}  // namespace

std::int32_t SafeStrToInt(std::string_view text, std::int32_t defaultValue) {
    if (text::isBlank(text)) return defaultValue;
    bool negative = false;
    std::size_t i = skipBlanksAndSign(text, negative);
    const std::string_view rest = text.substr(i);

    std::size_t prefix = 0;
    if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X'))
        prefix = 1;
    else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        prefix = 2;

    if (prefix != 0) {
        // A 32-bit pattern, read as two's complement and negated for "-".
        const std::string_view digits = rest.substr(prefix);
        if (digits.empty()) return defaultValue;
        std::uint32_t value = 0;
        for (char c : digits) {
            const int h = hexValue(c);
            if (h < 0 || value > 0x0FFFFFFFu) return defaultValue;
            value = value << 4 | static_cast<std::uint32_t>(h);
        }
        if (negative) value = 0u - value;
        return static_cast<std::int32_t>(value);
    }

    if (rest.empty()) return defaultValue;
    std::int64_t magnitude = 0;
    for (char c : rest) {
        if (!isDigit(c)) return defaultValue;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > 2147483648LL) return defaultValue;
    }
    if (!negative && magnitude > 2147483647LL) return defaultValue;
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

Currency SafeStrToCurr(std::string_view text, Currency defaultValue) {
    if (text::isBlank(text)) return defaultValue;
    const char separator = text::decimalSeparator();
    bool negative = false;
    std::size_t i = skipBlanksAndSign(text, negative);

    // The significant digits and where the decimal point falls among them.
    std::string digits;
    std::int64_t pointShift = 0;  // value = digits × 10^pointShift
    bool anyDigit = false;
    bool seenSeparator = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            anyDigit = true;
            if (!(digits.empty() && c == '0')) digits += c;
            if (seenSeparator) --pointShift;
        } else if (c == separator && !seenSeparator) {
            seenSeparator = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return defaultValue;

    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            exponentNegative = text[i++] == '-';
        std::int64_t exponent = 0;
        for (; i < text.size() && isDigit(text[i]); ++i) {
            // Beyond this any nonzero value is out of range or rounds to zero.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
        }
        pointShift += exponentNegative ? -exponent : exponent;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    if (i != text.size()) return defaultValue;
    if (digits.empty()) return Currency{0};

    // Exact decimal arithmetic: the value times 10 000 is digits × 10^shift, rounded once,
    // a tie to the even neighbour. Reading the text into a binary float first would turn
    // ties such as 0.00005 into values just above or below the half.
    const std::int64_t shift = pointShift + 4;
    const auto length = static_cast<std::int64_t>(digits.size());
    const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    if (length + shift > 19) return defaultValue;  // at least 10^19: out of range
    if (length + shift < 0) return Currency{0};    // below 0.1 after scaling

    const std::int64_t wholeLength = length + shift < length ? length + shift : length;
    std::uint64_t magnitude = 0;
    for (std::int64_t k = 0; k < wholeLength; ++k) {
        const auto d = static_cast<std::uint64_t>(digits[k] - '0');
        if (magnitude > (limit - d) / 10) return defaultValue;
        magnitude = magnitude * 10 + d;
    }
    for (std::int64_t k = length; k < length + shift; ++k) {
        if (magnitude > limit / 10) return defaultValue;
        magnitude *= 10;
    }
    if (wholeLength < length) {
        const char first = digits[wholeLength];
        bool beyondHalf = first > '5';
        if (first == '5') {
            for (std::int64_t k = wholeLength + 1; k < length && !beyondHalf; ++k)
                beyondHalf = digits[k] != '0';
            if (!beyondHalf) beyondHalf = (magnitude & 1) != 0;  // tie: to even
        }
        if (beyondHalf) {
            if (magnitude == limit) return defaultValue;
            ++magnitude;
        }
    }
    const std::int64_t raw =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return Currency{raw};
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
