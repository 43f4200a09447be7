// RepeatStr, PadStr, SafeStrToInt and SafeStrToCurr.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "TestSupport.h"
#include "text/StrUtils.h"

using namespace std::string_literals;
using k2::Currency;
using k2::PadStr;
using k2::RepeatStr;
using k2::SafeStrToCurr;
using k2::SafeStrToInt;

// Checks helpers that repeat and pad text, and readers that turn text into a number or give back
// the caller's default. Currency results are compared as raw ten-thousandths through one shared
// loop, with 999 as the default that marks refused text. The last test changes the numeric locale
// of the whole process. The other currency cases are written with a point, so they rely on
// CommaLocale putting the C locale back.
TEST(RepeatStr, GivesCountCopiesAndNothingForZeroOrLess) {
    EXPECT_EQ(RepeatStr("ab", 3), "ababab");
    EXPECT_EQ(RepeatStr("ab", 1), "ab");
    EXPECT_EQ(RepeatStr("ab", 0), "");
    EXPECT_EQ(RepeatStr("ab", -2), "");
    EXPECT_EQ(RepeatStr("", 5), "");
}

// The number of copies is the width less the byte length of the text, however long the fill is.
// With text a, fill xy and width 3 that is two copies, so the result xyxya has 5 bytes and
// overshoots the width. When the difference is zero or negative, the text comes back as it was.
TEST(PadStr, FillsByCopiesOfTheFillAndNeverCuts) {
    struct Case {
        const char* name;
        std::string text, fill;
        int width;
        // Only l and r, in either case, choose a side; any other text centres, even the word left.
        // Centring ab to width 5 with # needs three copies: one goes left and two go right.
        std::string mode, out;
    } cases[] = {
        {"mode l puts the text on the right", "7", "0", 3, "l", "007"},
        {"mode L as l", "7", "0", 3, "L", "007"},
        {"mode r keeps the text on the left", "7", "0", 3, "r", "700"},
        {"mode R as r", "7", "0", 3, "R", "700"},
        {"an unknown mode centres", "7", "0", 3, "left", "070"},
        {"the empty mode centres, the right side gets the odd copy", "ab", "#", 5, "", "#ab##"},
        {"centred with an even number of copies", "ab", "#", 6, "", "##ab##"},
        {"a text longer than the width is not cut", "abc", "0", 2, "l", "abc"},
        {"a text as long as the width is unchanged", "abc", "0", 3, "r", "abc"},
        {"a negative width leaves the text", "abc", "0", -5, "l", "abc"},
        {"the width counts copies of a longer fill", "a", "xy", 3, "l", "xyxya"},
        {"an empty fill adds nothing", "a", "", 9, "r", "a"},
        {"the generated barcode of an empty product number", "201", "0", 13, "r", "2010000000000"},
        {"a double-byte character counts two bytes", "\xD6\xD0", "0", 4, "l", "00\xD6\xD0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PadStr(c.text, c.fill, c.width, c.mode), c.out);
    }
}

// Leading spaces are skipped, then one sign, one hex prefix and digits may follow up to the very
// end of the text. Anything else, even a trailing space, gives the default.
TEST(SafeStrToInt, ReadsDecimalAndHexadecimalUntrimmedTextElseTheDefault) {
    constexpr int kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* name;
        std::string text;
        // Several cases pass 2 so that a returned default can be told from a zero that was read:
        // the text 0 still gives 0.
        int defaultValue;
        // Decimal text must fit the signed 32-bit range, but hex text is a 32-bit pattern that is
        // negated with wrapping. So 0xFFFFFFFF is -1, -0xFFFFFFFF is 1, and -0x80000000 stays the
        // smallest value. Leading hex zeros do not count towards the 32 bits.
        int out;
    } cases[] = {
        {"plain decimal", "42", 0, 42},
        {"leading blanks are skipped", "  42", 0, 42},
        {"a trailing blank fails", "42 ", 0, 0},
        {"a leading tab fails", "\t42", 0, 0},
        {"plus sign", "+7", 0, 7},
        {"minus sign and leading zeros", "-0012", 0, -12},
        {"blanks before the sign", " +7", 0, 7},
        {"a blank after the sign fails", "- 7", 5, 5},
        {"two signs fail", "+-7", 5, 5},
        {"dollar prefix", "$1F", 0, 31},
        {"x prefix", "x1F", 0, 31},
        {"X prefix, small hex digits", "X1f", 0, 31},
        {"0x prefix", "0x1F", 0, 31},
        {"0X prefix", "0X1f", 0, 31},
        {"negated hex", "-$1F", 0, -31},
        {"hex is a 32-bit pattern", "0xFFFFFFFF", 0, -1},
        {"hex with the sign bit", "0x80000000", 0, kMin},
        {"negated hex wraps in 32 bits", "-0x80000000", 0, kMin},
        {"negated all-ones pattern", "-0xFFFFFFFF", 0, 1},
        {"leading hex zeros do not count against 32 bits", "0x000000001F", 0, 31},
        {"hex beyond 32 bits fails", "0x100000000", 5, 5},
        {"a prefix without digits fails", "0x", 5, 5},
        {"a dollar alone fails", "$", 5, 5},
        {"hex digits without a prefix fail", "1F", 5, 5},
        {"a bad hex digit fails", "$1G", 5, 5},
        {"trailing letters fail", "12abc", 0, 0},
        {"a decimal point fails", "1.5", 0, 0},
        {"largest value", "2147483647", 0, 2147483647},
        {"one past the largest fails", "2147483648", 0, 0},
        {"smallest value", "-2147483648", 0, kMin},
        {"one below the smallest fails", "-2147483649", 5, 5},
        {"many digits fail without overflow", "99999999999999999999999", 5, 5},
        {"empty text gives the default", "", 2, 2},
        {"a blank gives the default", " ", 2, 2},
        {"control bytes only are blank", "\t\r\n"s + '\0', 2, 2},
        {"a letter gives the default", "a", 2, 2},
        {"x alone gives the default", "x", 2, 2},
        {"a sign alone gives the default", "-", 2, 2},
        {"zero", "0", 2, 0},
        {"nine", "9", 2, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SafeStrToInt(c.text, c.defaultValue), c.out) << "text: " << c.text;
    }
}

namespace {

constexpr std::int64_t kNone = 999;  // the default passed, distinct from every result

struct CurrCase {
    const char* name;
    std::string text;
    std::int64_t raw;  // expected value × 10 000
};

// Takes a pointer range so that tables of different lengths can share the loop.
void expectCurrencies(const CurrCase* begin, const CurrCase* end) {
    for (const CurrCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        // A case whose expected value is kNone states that the text must be refused.
        EXPECT_EQ(SafeStrToCurr(c->text, Currency{kNone}).raw, c->raw) << "text: " << c->text;
    }
}

}  // namespace

// Unlike SafeStrToInt, this reader accepts spaces after the number as well as before it; a tab at
// either end is refused. At least one digit must stand beside the point, but the exponent may lack
// its digits and then counts as zero. So +.5e1 is 5, raw 50000, while a lone point or e5 gives the
// default.
TEST(SafeStrToCurr, AcceptsSignDigitsOnePointAndAnExponentBetweenBlanks) {
    const CurrCase cases[] = {
        {"rounds to four places", "3.14159", 31416},
        {"rounds a negative value away from zero above the half", "-1.23456", -12346},
        {"below half a unit gives zero", "0.00004", 0},
        {"exponent", "1e3", 10000000},
        {"capital exponent with a negative power", "1E-4", 1},
        {"exponent without digits counts as zero", "1e", 10000},
        {"exponent sign without digits", "1e+", 10000},
        {"blanks on both sides", "  12.5  ", 125000},
        {"a trailing tab fails", "12.5\t", kNone},
        {"a leading tab fails", "\t12.5", kNone},
        {"group separators fail", "1,234.5", kNone},
        {"letters fail", "abc", kNone},
        {"a point without a digit fails", ".", kNone},
        {"a sign alone fails", "-", kNone},
        {"an exponent without a mantissa fails", "e5", kNone},
        {"a fractional exponent fails", "1e5.5", kNone},
        {"two points fail", "1..2", kNone},
        {"a blank after the sign fails", "- 1", kNone},
        {"a blank between digits fails", "1 2", kNone},
        {"a blank before the exponent fails", "1 e3", kNone},
        {"digits after the point alone", ".5", 5000},
        {"a point after the digits", "5.", 50000},
        {"sign, point and exponent together", "+.5e1", 50000},
        {"negative zero is zero", "-0", 0},
        {"blank text gives the default", " \t ", kNone},
        {"empty text gives the default", "", kNone},
    };
    expectCurrencies(std::begin(cases), std::end(cases));
}

// Rounding works on the decimal digits as written, at the fourth place: 0.00015 is 1.5 units and
// becomes 2, and 0.00025 is 2.5 units and also becomes 2. Binary floating point cannot hold such
// values exactly, so going through it could put a tie on the wrong side. The exponents of twelve
// digits exceed 32 bits, yet a zero mantissa must still give zero.
TEST(SafeStrToCurr, RoundsTheExactDecimalValueWithTiesToEven) {
    const CurrCase cases[] = {
        {"a tie at zero stays zero", "0.00005", 0},
        {"a tie at one rounds up to two", "0.00015", 2},
        {"a tie at two stays two", "0.00025", 2},
        {"a negative tie to even", "-0.00015", -2},
        {"a negative tie at zero", "-0.00005", 0},
        {"a tie above a whole number", "1.00005", 10000},
        {"a tie written with an exponent", "5e-5", 0},
        {"just above the tie rounds up", "0.000050000000000000000000001", 1},
        {"just below the tie rounds down", "0.000049999999999999999999999", 0},
        {"more digits than any float holds", "123456789012345678901234567890e-20", 12345678901235},
        {"trailing zeros beyond 19 digits", "12.50000000000000000000000000", 125000},
        {"leading zeros beyond 19 digits", "000000000000000000000000001", 10000},
        {"zero with a huge exponent", "0e999999999999", 0},
        {"a huge negative exponent gives zero", "1e-999999999999", 0},
    };
    expectCurrencies(std::begin(cases), std::end(cases));
}

// The range is judged after rounding. The largest raw value ends in 7, so a tie just above it goes
// to the even 8 and falls outside. The smallest ends in 8, so a tie just below it comes back to
// that value and is accepted.
TEST(SafeStrToCurr, GivesTheDefaultOutsideTheSignedSixtyFourBitRange) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const CurrCase cases[] = {
        {"largest currency", "922337203685477.5807", kMax},
        {"one unit past the largest", "922337203685477.5808", kNone},
        {"smallest currency", "-922337203685477.5808", kMin},
        {"one unit below the smallest", "-922337203685477.5809", kNone},
        {"rounds down onto the largest", "922337203685477.58074", kMax},
        {"a tie past the largest rounds to the even value outside", "922337203685477.58075", kNone},
        {"a tie below the smallest rounds to the even value inside", "-922337203685477.58085",
         kMin},
        {"far outside the range", "1e300", kNone},
        {"a huge exponent", "1e999999999999", kNone},
    };
    expectCurrencies(std::begin(cases), std::end(cases));
}

namespace {

// Switches LC_NUMERIC to a German locale for one test, building the locale into a
// temporary folder when the system has none installed.
class CommaLocale {
public:
    // An installed locale is used as it is, and localedef runs only when neither name is found.
    CommaLocale() {
        if (tryLocale()) return;
        // The last folder name must be one that tryLocale asks for, because the C library looks
        // under LOCPATH for a folder named after the locale.
        const std::string command = "localedef -i de_DE -f UTF-8 " +
                                    k2test::shellQuote((dir_.path() / "de_DE.UTF-8").string());
        // The result is kept only for the message of why(). Whether the build worked is decided by
        // the second tryLocale, which must come after LOCPATH is set.
        built_ = k2test::run(command);
        ::setenv("LOCPATH", dir_.path().c_str(), 1);
        // Tells the destructor to remove the variable, which it leaves alone when no locale was
        // built.
        usedLocPath_ = true;
        tryLocale();
    }
    // The body runs before the members are destroyed, so the locale is switched back and LOCPATH
    // removed while dir_ still exists.
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        if (usedLocPath_) ::unsetenv("LOCPATH");
    }
    bool active() const { return active_; }
    // Makes sense only when active() is false; otherwise localedef may never have run and its
    // output is empty or beside the point.
    std::string why() const {
        return "no de_DE.UTF-8 locale and localedef failed: " + built_.output;
    }

private:
    // Systems spell the codeset in different ways, so both names are tried. A failed setlocale
    // returns null and leaves the current locale in place.
    bool tryLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
            if (std::setlocale(LC_NUMERIC, name)) return active_ = true;
        return false;
    }
    k2test::TempDir dir_;
    k2test::CommandResult built_;
    bool usedLocPath_ = false;
    bool active_ = false;
};

}  // namespace

TEST(SafeStrToCurr, ReadsTheDecimalSeparatorOfTheLocale) {
    // Must run before the locale object exists, while LC_NUMERIC is still C.
    EXPECT_EQ(k2::text::decimalSeparator(), '.') << "the C locale names a point";
    CommaLocale locale;
    // A system without the locale and without a working localedef skips the rest, since nothing
    // there could be checked.
    if (!locale.active()) GTEST_SKIP() << locale.why();
    EXPECT_EQ(k2::text::decimalSeparator(), ',');
    EXPECT_EQ(SafeStrToCurr("12,5", Currency{kNone}).raw, 125000);
    // The same tie as with a point: -1.5 units go to the even -2.
    EXPECT_EQ(SafeStrToCurr("-0,00015", Currency{kNone}).raw, -2);
    // Under this locale the point is neither a decimal separator nor an accepted group separator,
    // so both texts with a point are refused.
    EXPECT_EQ(SafeStrToCurr("12.5", Currency{kNone}).raw, kNone);
    EXPECT_EQ(SafeStrToCurr("1.234,5", Currency{kNone}).raw, kNone);
}
