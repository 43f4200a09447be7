// The currency type: a signed 64-bit integer holding the value times 10 000.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace k2 {

struct Currency {
    std::int64_t raw = 0;  // value × 10 000

    static Currency fromRaw(std::int64_t r) { return Currency{r}; }
    // Exact decimal text with a point and no trailing zeros: "3.1416", "-12.5", "0".
    std::string toString() const;
    // Parses exact decimal text ("-12.5", at most 4 decimals, a point); nullopt otherwise.
    static std::optional<Currency> fromString(std::string_view text);

    friend auto operator<=>(const Currency&, const Currency&) = default;
};

}  // namespace k2
