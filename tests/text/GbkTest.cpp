// Conversion between GBK and Unicode at the edges.
#include <gtest/gtest.h>

#include <string>

#include "text/Gbk.h"

using namespace k2::text;

TEST(Gbk, EveryDoubleByteCharacterSurvivesTheRoundTrip) {
    int assigned = 0;
    int chineseAreas = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf8 = gbkToUtf8(code);
            if (utf8 == "\xEF\xBF\xBD") continue;  // not assigned in code page 936
            ++assigned;
            if ((lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1) || lead <= 0xA0 ||
                (lead >= 0xAA && lead <= 0xFD && trail <= 0xA0))
                ++chineseAreas;
            SCOPED_TRACE(testing::Message() << std::hex << lead << trail);
            EXPECT_EQ(utf8ToGbk(utf8), code);
            EXPECT_EQ(utf16ToGbk(gbkToUtf16(code)), code);
            EXPECT_EQ(gbkToUtf16(code).size(), 1u);
        }
    }
    // The three Chinese areas are assigned whole, but for the five unused places at the end
    // of row 0xD7; the symbol rows add some 900 more.
    EXPECT_EQ(chineseAreas, 6763 + 6080 + 8064);
    EXPECT_GT(assigned, chineseAreas + 800);
}

TEST(Gbk, SingleBytesAndMixedTextConvertBothWays) {
    for (int b = 0; b < 0x80; ++b) {
        const std::string s(1, static_cast<char>(b));
        EXPECT_EQ(gbkToUtf8(s), s);
        EXPECT_EQ(utf8ToGbk(s), s);
    }
    EXPECT_EQ(gbkToUtf8("\x80"), "\u20AC") << "code page 936 maps 0x80 to the euro sign";
    EXPECT_EQ(gbkToUtf8("A\xD6\xD0\xB9\xFA"
                        "1"),
              "A\u4E2D\u56FD1");
    EXPECT_EQ(utf8ToGbk("\u5546\u54C1\u6863\u6848"), "\xC9\xCC\xC6\xB7\xB5\xB5\xB0\xB8");
    EXPECT_EQ(gbkToUtf16("\xC9\xCC\xC6\xB7"), u"\u5546\u54C1");
}

TEST(Gbk, ACharacterWithoutAGbkFormBecomesOneQuestionMark) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string gbk;
    } cases[] = {
        {"a Thai letter", "a\u0E01b", "a?b"},
        {"a character outside the basic plane", "a\U0001F600b", "a?b"},
        {"two in a row give two marks", "\u0E01\u0E02\u4E2D", "??\xD6\xD0"},
        {"an invalid UTF-8 byte",
         "a\xFF"
         "b",
         "a?b"},
        {"a truncated UTF-8 sequence at the end", "a\xE4\xB8", "a??"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8ToGbk(c.utf8), c.gbk);
    }
    EXPECT_EQ(utf16ToGbk(u"a\U0001F600\u0E01b"), "a??b");
}

TEST(Gbk, ABytePairThatIsNoCharacterBecomesOneReplacement) {
    EXPECT_EQ(gbkToUtf8("a\xD6"), "a\xEF\xBF\xBD");
    EXPECT_EQ(gbkToUtf8("\xFF"
                        "a"),
              "\xEF\xBF\xBD"
              "a");
    EXPECT_EQ(gbkToUtf16("\xD6\x7F"
                         "a"),
              u"\uFFFD\u007Fa");
}

// Characters met before are taken from a cache; a text that holds anything
// else besides them must still convert as a whole text does.
TEST(Gbk, KnownCharactersBesideUnconvertibleOnesConvertAsTheWholeText) {
    const std::string zhong = "\xD6\xD0";
    const std::string guo = "\xB9\xFA";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first meeting" : "from the cache");
        EXPECT_EQ(gbkToUtf8(zhong + guo), "\u4E2D\u56FD");
        EXPECT_EQ(gbkToUtf8(zhong + "\x80" + guo), "\u4E2D\u20AC\u56FD");
        EXPECT_EQ(gbkToUtf8(zhong + "\xD6"), "\u4E2D\xEF\xBF\xBD");
        EXPECT_EQ(gbkToUtf8(zhong + "\xFF" + guo), "\u4E2D\xEF\xBF\xBD\u56FD");
        EXPECT_EQ(utf8ToGbk("\u4E2D\u0E01\u56FD"), zhong + "?" + guo);
        EXPECT_EQ(utf8ToGbk("\u4E2D\xE4\xB8"), zhong + "??");
        EXPECT_EQ(utf8ToGbk("\u20AC\u4E2D"), "\x80" + zhong);
        EXPECT_EQ(utf16ToGbk(u"\u4E2D\U0001F600\u56FD"), zhong + "?" + guo);
        EXPECT_EQ(utf16ToGbk(u"\u4E2D\xD800"), zhong + "?");
        EXPECT_EQ(utf16ToGbk(u"a\u20AC\u4E2D"), "a\x80" + zhong);
    }
}

// The conversion into a buffer replaces what the buffer held, on each path:
// ASCII, characters from the cache, and a text that goes to the converter.
TEST(Gbk, AConversionIntoABufferLeavesNothingOfItsFormerText) {
    const std::string longer(64, 'x');
    const struct {
        const char* name;
        std::string gbk;
        std::string utf8;
    } cases[] = {
        {"ASCII", "ab", "ab"},
        {"cached characters", "\xD6\xD0\xB9\xFA", "\u4E2D\u56FD"},
        {"a stray byte", "\xD6\xD0\xFF", "\u4E2D\xEF\xBF\xBD"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string buffer = longer;
        gbkToUtf8(c.gbk, buffer);
        EXPECT_EQ(buffer, c.utf8);
        EXPECT_EQ(gbkToUtf8(c.gbk), c.utf8);
    }
}
