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

std::optional<Currency> Currency::fromString(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::uint64_t value = 0;
    int digits = 0;
    int decimals = -1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        if (decimals >= 0 && ++decimals > 4) return std::nullopt;
        // Checked before multiplying: 20 digits could wrap the unsigned value.
        if (value > 922337203685477580ull) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 9223372036854775808ull) return std::nullopt;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) {
        if (value > 922337203685477580ull) return std::nullopt;
        value *= 10;
    }
    if (!negative && value > 9223372036854775807ull) return std::nullopt;
    if (negative && value > 9223372036854775808ull) return std::nullopt;
    const std::int64_t signedValue =
        negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
    return Currency{signedValue};
}

}  // namespace k2
