// The value formatting and format-code rules of the workbook reader.
#include <gtest/gtest.h>

#include <cmath>

#include "data/workbook/CellFormat.h"

namespace {

TEST(XlsFormats, TellDateAndTimeFormatsFromOthers) {
    struct Case {
        const char16_t* code;
        bool date;
    } cases[] = {
        {u"yyyy-mm-dd", true},
        {u"yyyy\"年\"m\"月\"d\"日\"", true},
        {u"[$-804]aaaa", false},
        {u"h:mm AM/PM", true},
        {u"[h]:mm:ss", true},
        // Elapsed hours, minutes or seconds, in either letter case and width.
        {u"[H]", true},
        {u"[HH]", true},
        {u"[hh]:mm", true},
        {u"[H]:MM:SS", true},
        {u"[MM]:SS", true},
        {u"[ss]", true},
        {u"[Hm]", false},
        {u"mm:ss.0", true},
        {u"General", false},
        {u"0.00E+00", false},
        {u"#,##0.00_);[Red](#,##0.00)", false},
        {u"\"days\" 0", false},
        {u"0\\d", false},
        {u"[Red]0.00", false},
        {u"0;yyyy", false},
        {u"@", false},
        {u"*-0", false},
    };
    for (const auto& c : cases) {
        std::u16string_view code = c.code;
        EXPECT_EQ(k2::workbook::isDateFormatCode(code), c.date)
            << std::string(code.begin(), code.end());
    }
}

// Fifteen significant digits hide binary noise: 0.1 + 0.2 is 0.30000000000000004 as a double and
// shows as 0.3. An integer of fifteen digits stays plain, while 1e15, with sixteen, turns to an
// exponent. Negative zero loses its sign.
TEST(XlsFormats, WriteNumbersInGeneralFormatWithFifteenDigits) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {42, "42"},
        {-2.5, "-2.5"},
        {6901234567890, "6901234567890"},
        {123456789012345, "123456789012345"},
        {1e15, "1E15"},
        {1.5e-7, "1.5E-7"},
        {0.0001, "0.0001"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {-1.25e100, "-1.25E100"},
    };
    for (const auto& c : cases) EXPECT_EQ(k2::workbook::formatGeneral(c.value), c.text) << c.value;
}

// Serials of 1900 below 61 are the table that every reader runs through
// (Formats.EveryReaderShowsASerialAsTheSameDate).
TEST(XlsFormats, WriteDateSerialsAsDatesAndTimes) {
    using k2::workbook::DateSystem;
    struct Case {
        double serial;
        DateSystem system;
        const char* text;
    } cases[] = {
        {45356, DateSystem::Excel1900, "2024-03-05"},
        {45356.5, DateSystem::Excel1900, "2024-03-05 12:00:00"},
        {45356.99999999, DateSystem::Excel1900, "2024-03-06"},  // rounds to the next midnight
        {0.75, DateSystem::Excel1900, "1899-12-30 18:00:00"},
        {0, DateSystem::Excel1904, "1904-01-01"},
        {43894.25, DateSystem::Excel1904, "2024-03-05 06:00:00"},
        {2958465, DateSystem::Excel1900, "9999-12-31"},
        // OpenDocument counts days from 1899-12-30 without Excel's 1900-02-29.
        {-18109, DateSystem::Days1899, "1850-06-01"},
        {-0.25, DateSystem::Days1899, "1899-12-29 18:00:00"},
        {1, DateSystem::Days1899, "1899-12-31"},
        {60, DateSystem::Days1899, "1900-02-28"},
        {61, DateSystem::Days1899, "1900-03-01"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(k2::workbook::isDateSerial(c.serial, c.system)) << c.serial;
        EXPECT_EQ(k2::workbook::formatDateSerial(c.serial, c.system), c.text) << c.serial;
    }
    // Excel has no date before its day zero (1899-12-30 in the 1904 system too), and none after
    // 9999.
    for (const double serial : {-1.0, 2958466.0, std::nan("")})
        EXPECT_FALSE(k2::workbook::isDateSerial(serial, DateSystem::Excel1900)) << serial;
    EXPECT_FALSE(k2::workbook::isDateSerial(-1463, DateSystem::Excel1904));
    EXPECT_FALSE(k2::workbook::isDateSerial(-700000, DateSystem::Days1899));
}

}  // namespace
