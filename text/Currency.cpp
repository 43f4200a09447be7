#include "text/Currency.h"

#include <cstdlib>

namespace k2 {

std::string Currency::toString() const {
    // Work in unsigned to take the most negative value too.
    const bool negative = raw < 0;
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(raw + 1)) + 1 : static_cast<std::uint64_t>(raw);
    std::string whole = std::to_string(magnitude / 10000);
    std::uint64_t frac = magnitude % 10000;
    std::string out = negative ? "-" + whole : whole;
    if (frac != 0) {
        std::string digits = std::to_string(frac);
        digits.insert(0, 4 - digits.size(), '0');
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        out += "." + digits;
    }
    return out;
}

namespace {

// The digits of a decimal text without its point, and how many stood after
// the point: at most 4.
struct UnscaledDecimal {
    std::uint64_t value = 0;
    int decimals = 0;
};

// Digits with at most one point; nullopt for any other byte, no digit, more
// than 4 decimals or a value past 2^63.
std::optional<UnscaledDecimal> readUnscaled(std::string_view text) {
    UnscaledDecimal number;
    int digits = 0;
    bool seenPoint = false;
    for (const char c : text) {
        if (c == '.' && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        if (seenPoint && ++number.decimals > 4) return std::nullopt;
        // Checked before multiplying: 20 digits could wrap the unsigned value.
        if (number.value > 922337203685477580ull) return std::nullopt;
        number.value = number.value * 10 + static_cast<unsigned>(c - '0');
        if (number.value > 9223372036854775808ull) return std::nullopt;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return number;
}

}  // namespace

std::optional<Currency> Currency::fromString(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const std::optional<UnscaledDecimal> number = readUnscaled(text);
    if (!number) return std::nullopt;
    std::uint64_t value = number->value;
    for (int d = number->decimals; d < 4; ++d) {
        if (value > 922337203685477580ull) return std::nullopt;
        value *= 10;
    }
    if (value > (negative ? 9223372036854775808ull : 9223372036854775807ull)) return std::nullopt;
    const std::int64_t signedValue =
        negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
    return Currency{signedValue};
}

}  // namespace k2
