// The currency type's exact decimal text.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "text/Currency.h"

using k2::Currency;

// Checks that a raw count of ten-thousandths and its decimal text convert into each other without
// loss, and that reading gives no value for text that is not an exact currency. The first test
// runs each case both ways, so its texts must be in the printed form: raw 125000 is 12.5, not
// 12.5000.
TEST(Currency, PrintsAndReadsExactDecimalText) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* name;
        std::int64_t raw;
        std::string text;
    } cases[] = {
        {"zero", 0, "0"},
        {"four places", 31416, "3.1416"},
        {"trailing zeros dropped", 125000, "12.5"},
        {"a fraction below one", -1, "-0.0001"},
        {"largest", kMax, "922337203685477.5807"},
        {"smallest", kMin, "-922337203685477.5808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Currency{c.raw}.toString(), c.text);
        EXPECT_EQ(Currency::fromString(c.text), Currency{c.raw});
    }
}

TEST(Currency, RefusesTextThatIsNotAnExactCurrency) {
    // A fifth decimal place is refused here, not rounded. 18446744073709551620 is 2^64 + 4, which
    // a wrapping 64-bit sum would read as 4.
    for (const char* text :
         {"", "-", ".", "1.23456", "1e3", "1,5", "922337203685477.5808", "-922337203685477.5809",
          "18446744073709551620", "99999999999999999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Currency::fromString(text), std::nullopt);
    }
}
