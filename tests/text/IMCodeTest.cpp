// GetIMCode and its constant tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "text/Gbk.h"
#include "text/IMCode.h"

using namespace std::string_literals;
using k2::GetIMCode;
using k2::text::GbkSyllableIndex;
using k2::text::PinyinSyllables;

namespace {

// Checks how GetIMCode turns GBK bytes into pinyin initials or syllables, and checks the tables
// behind it. The lookup here spells out the table layout: one row per lead byte from 0x81, one
// column per trail byte from 0x40, so smaller bytes would index outside it. The value found is a
// position in PinyinSyllables, and 0 means the character has no entry. The tests go from single
// cases to whole tables, where the Unicode conversion serves as a second source for what a byte
// pair is, and end with every byte pair and with random texts.
std::uint16_t entry(unsigned lead, unsigned trail) {
    return GbkSyllableIndex[(lead - 0x81) * k2::text::kGbkTrailCount + (trail - 0x40)];
}

const std::string kZhongGuo = "\xD6\xD0\xB9\xFA";  // 中国

}  // namespace

TEST(GetIMCode, ConvertsCharactersByFlagsAndCutsTheResult) {
    struct Case {
        const char* name;
        std::string text;
        // Bit 0 asks for whole syllables instead of initials, bit 1 for a ? where a double-byte
        // character has no entry, and bit 2 keeps punctuation and stray bytes that are dropped
        // otherwise. Higher bits are ignored except the sign bit: a negative value gives empty
        // text.
        int flags;
        // Counts bytes of the result, not of the input, so ZHONGGUO cut at 3 is ZHO. Zero and
        // negative values both give empty text.
        int maxLength;
        // For row 0xA3 the expected byte is the trail byte less 0x80, taken in 8 bits: 0xC1 gives
        // 0x41, which is A, and 0x40 wraps to 0xC0. These letters keep their case, while plain
        // ASCII letters come out as capitals. The NUL result needs a std::string literal, since a
        // C string would end before it.
        std::string out;
    } cases[] = {
        {"empty text, no flags", "", 0, 255, ""},
        {"empty text, every flag", "", 7, 255, ""},
        {"negative flags give nothing", kZhongGuo, -1, 255, ""},
        {"the most negative flags give nothing", "abc", std::numeric_limits<int>::min(), 255, ""},
        {"initials", kZhongGuo, 0, 255, "ZG"},
        {"whole syllables", kZhongGuo, 1, 255, "ZHONGGUO"},
        {"the cut counts bytes and splits a syllable", kZhongGuo, 1, 3, "ZHO"},
        {"maximum length 0", kZhongGuo, 1, 0, ""},
        {"negative maximum length", kZhongGuo, 1, -5, ""},
        {"bits above the third have no effect", kZhongGuo, 8 | 16 | 1, 255, "ZHONGGUO"},
        {"a character without an entry gives ? with bit 1", "\xB8\xF8", 2, 255, "?"},
        {"a character without an entry gives nothing without bit 1", "\xB8\xF8", 0, 255, ""},
        {"a character without an entry consumes two bytes",
         "\xB8\xF8"
         "a",
         2, 255, "?A"},
        {"ASCII punctuation is dropped without bit 2", "a-b1", 0, 255, "AB1"},
        {"every single byte is kept with bit 2", "a-b1", 4, 255, "A-B1"},
        {"full-width ASCII keeps its case and drops punctuation",
         "\xA3\xC1\xA3\xE2\xA3\xC3\xA3\xB1\xA3\xA1", 0, 255, "AbC1"},
        {"full-width punctuation is kept with bit 2", "\xA3\xC1\xA3\xE2\xA3\xC3\xA3\xB1\xA3\xA1", 4,
         255, "AbC1!"},
        {"full-width space with bit 2", "\xA3\xA0", 4, 255, " "},
        {"row 0xA3 trail 0x80 gives a NUL byte with bit 2", "\xA3\x80", 4, 255, "\0"s},
        {"row 0xA3 trail 0x40 gives byte 0xC0 with bit 2", "\xA3\x40", 4, 255, "\xC0"},
        {"row 0xA3 trail 0xFF gives byte 0x7F with bit 2", "\xA3\xFF", 4, 255, "\x7F"},
        {"numeral entries are whole whatever bit 0 says", "\xA2\xA1\xA2\xC4\xA2\xE2\xA2\xFC", 0,
         255, "1201012"},
        {"an empty numeral place gives nothing even with bit 1", "\xA2\xAB", 2, 255, ""},
        {"row 0xA2 below trail 0xA1 gives ? with bit 1", "\xA2\xA0", 2, 255, "?"},
        {"row 0xA2 below trail 0xA1 gives nothing without bit 1", "\xA2\xA0", 0, 255, ""},
        {"Greek capital alpha", "\xA6\xA1", 0, 255, "A"},
        {"Greek small theta is whole without bit 0", "\xA6\xC8", 0, 255, "TH"},
        {"Greek small omega", "\xA6\xD8", 0, 255, "O"},
        {"Greek capital phi, chi and psi", "\xA6\xB5\xA6\xB6\xA6\xB7", 0, 255, "PHKHPS"},
        {"Greek small phi, chi and psi", "\xA6\xD5\xA6\xD6\xA6\xD7", 1, 255, "PHKHPS"},
        {"row 0xA6 between capitals and small letters, bit 1", "\xA6\xB9", 2, 255, "?"},
        {"row 0xA6 between capitals and small letters", "\xA6\xB9", 0, 255, ""},
        {"row 0xA6 after the small letters, bit 1", "\xA6\xD9", 2, 255, "?"},
        {"another symbol row, bit 1", "\xA1\xA3", 2, 255, "?"},
        {"another symbol row", "\xA1\xA3", 0, 255, ""},
        {"a trailing lead byte is dropped without bit 2", "a\xD6", 0, 255, "A"},
        {"a trailing lead byte is kept raw with bit 2", "a\xD6", 4, 255, "A\xD6"},
        {"a lead byte before a digit is a single byte",
         "\xB0"
         "1",
         0, 255, "1"},
        {"a lead byte before a digit is kept raw with bit 2",
         "\xB0"
         "1",
         4, 255,
         "\xB0"
         "1"},
        {"lead byte 0xFF, bit 1", "\xFF\xA1", 2, 255, "?"},
        {"lead byte 0xFF consumes two bytes",
         "\xFF\xA1"
         "a",
         0, 255, "A"},
        {"trail byte 0xFF, bit 1", "\xB0\xFF", 2, 255, "?"},
        {"row 0xA2 trail 0xFF, bit 1", "\xA2\xFF", 2, 255, "?"},
        {"row 0xA2 trail 0xFF", "\xA2\xFF", 0, 255, ""},
        {"the byte 0x80 is dropped without bit 2", "\x80", 0, 255, ""},
        {"the byte 0x80 is kept with bit 2", "\x80", 4, 255, "\x80"},
        {"the mnemonic flags of the conversion",
         "\xD6\xD0\xB9\xFA"
         "-A4\xB8\xF8",
         4, 255, "ZG-A4"},
        {"every flag",
         "\xD6\xD0"
         "a\xB8\xF8\xA3\xA1",
         7, 255, "ZHONGA?!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetIMCode(c.text, c.flags, c.maxLength), c.out);
    }
}

// Ties the two tables together at chosen characters: the code must give the value, and the value
// must give the syllable. A shift in either table breaks the pairs even if both tables still look
// orderly.
TEST(GetIMCode, TellingRowsGiveTheirSyllables) {
    struct Row {
        // Both bytes in one number with the lead byte high, so 0xD6D0 stands for the bytes D6 D0.
        unsigned code;
        int value;
        // Null for a character without an entry, whose value is then 0.
        const char* syllable;
    } rows[] = {
        {0xB0A1, 1, "a"},       {0xD6D0, 376, "zhong"}, {0xB9FA, 104, "guo"},
        {0xBBFA, 92, "ji"},     {0xC7C5, 127, "qiao"},  {0xD2AA, 220, "yao"},
        {0xB7F1, 85, "fou"},    {0xC5AE, 405, "nv"},    {0xC2C0, 404, "lv"},
        {0xC2D4, 177, "lue"},   {0xE0C7, 398, "dia"},   {0xDAC0, 395, "ei"},
        {0xC1A9, 167, "liang"}, {0xD0D0, 108, "hang"},  {0xB3A4, 370, "zhang"},
        {0xC1CB, 161, "le"},    {0x8140, 354, "yu"},    {0xB8F8, 0, nullptr},
        {0xB7F0, 0, nullptr},   {0xF7D4, 0, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.code);
        const std::string text{static_cast<char>(r.code >> 8), static_cast<char>(r.code & 0xFF)};
        EXPECT_EQ(entry(r.code >> 8, r.code & 0xFF), r.value);
        if (r.syllable == nullptr) {
            // Flags 3 sets bit 1, so the lack of an entry shows as a ? and not as empty text.
            EXPECT_EQ(GetIMCode(text, 3, 255), "?");
            continue;
        }
        EXPECT_STREQ(PinyinSyllables[r.value], r.syllable);
        // The table holds small letters and GetIMCode gives capitals, so the expected text is
        // raised first.
        std::string upper = r.syllable;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_EQ(GetIMCode(text, 1, 255), upper);
        // An initial is a single letter even for a syllable such as zhong, which gives Z and not
        // ZH.
        EXPECT_EQ(GetIMCode(text, 0, 255), upper.substr(0, 1));
    }
}

// Derives each expected numeral from the Unicode code point of its symbol, so the table is not
// compared with a copy of itself.
TEST(GetIMCode, NumeralsOfRowA2AreTheValuesOfTheirSymbols) {
    // The numeral blocks of Unicode that row 0xA2 holds, with the value of their first.
    struct Block {
        char16_t first;
        unsigned count;
    } blocks[] = {
        {u'\u2170', 10},  // small Roman numerals
        {u'\u2488', 20},  // numbers with full stop
        {u'\u2474', 20},  // parenthesised numbers
        {u'\u2460', 10},  // circled numbers
        {u'\u3220', 10},  // parenthesised ideographs
        {u'\u2160', 12},  // Roman numerals
    };
    int numerals = 0;
    for (unsigned t = 0xA1; t <= 0xFE; ++t) {
        SCOPED_TRACE(testing::Message() << "0xA2" << std::hex << t);
        const std::string text{'\xA2', static_cast<char>(t)};
        const std::u16string symbol = k2::text::gbkToUtf16(text);
        std::string expected;
        // The value is the offset in the block plus one: U+2492 lies 10 after U+2488 and gives 11.
        // A place that matches no block leaves the expected text empty.
        for (const auto& b : blocks)
            if (symbol.size() == 1 && symbol[0] >= b.first && symbol[0] < b.first + b.count)
                expected = std::to_string(symbol[0] - b.first + 1);
        if (!expected.empty()) ++numerals;
        // The table starts at trail byte 0xA1, so the first place of the row has index 0.
        EXPECT_EQ(k2::text::Row2Numerals[t - 0xA1], expected);
        // Flags 2 would show a ? for a character without an entry, but an empty place in this row
        // gives nothing.
        EXPECT_EQ(GetIMCode(text, 2, 255), expected.empty() ? "" : expected);
    }
    // The sum of the block sizes, 10 + 20 + 20 + 10 + 10 + 12. Without it, a symbol missing from
    // both the conversion and the table would pass as an empty place.
    EXPECT_EQ(numerals, 82);
}

TEST(GetIMCode, GreekCapitalsAndSmallLettersShareTheirTransliteration) {
    for (unsigned i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const std::string capital{'\xA6', static_cast<char>(0xA1 + i)};
        // The small letters lie 0x20 after the capitals in the row, in the same order, so one
        // index serves both.
        const std::string small{'\xA6', static_cast<char>(0xC1 + i)};
        // Both bytes pairs are the Greek letters GBK places there.
        EXPECT_EQ(k2::text::gbkToUtf16(capital), std::u16string(1, u'\u0391' + i + (i >= 17)));
        // From index 17 on, one more is added, because Unicode has a place between rho and sigma
        // that this run does not use: final sigma among the small letters. Index 17 is therefore
        // 0x3B1 + 17 + 1 = 0x3C3, small sigma.
        EXPECT_EQ(k2::text::gbkToUtf16(small), std::u16string(1, u'\u03B1' + i + (i >= 17)));
        // The flags differ on purpose: Greek transliterations come out whole whatever bit 0 says,
        // so theta is TH on both sides.
        EXPECT_EQ(GetIMCode(capital, 0, 255), GetIMCode(small, 1, 255));
        // The equality above would also hold if both letters gave nothing.
        EXPECT_FALSE(GetIMCode(capital, 0, 255).empty());
    }
}

// The position of a syllable is what GbkSyllableIndex stores, so moving one entry changes the
// reading of characters. Positions 1 to 393 are the main run, 394 is empty, and eleven more follow
// up to 405.
TEST(PinyinSyllables, HoldsTheInventoryInItsOrder) {
    EXPECT_STREQ(PinyinSyllables[1], "a");
    EXPECT_STREQ(PinyinSyllables[393], "zuo");
    EXPECT_STREQ(PinyinSyllables[394], "");
    const char* tail[] = {"ei", "m", "n", "dia", "cen", "nou", "jv", "qv", "xv", "lv", "nv"};
    for (int i = 0; i < 11; ++i) EXPECT_STREQ(PinyinSyllables[395 + i], tail[i]);
    std::vector<std::string> run;
    for (int i = 1; i <= 393; ++i) {
        EXPECT_LE(std::strlen(PinyinSyllables[i]), 6u) << i;
        // These four positions hold fou, ji, qiao and yao, as the rows tested above show, and are
        // left out of the check for alphabetical order.
        if (i != 85 && i != 92 && i != 127 && i != 220) run.push_back(PinyinSyllables[i]);
    }
    EXPECT_TRUE(std::is_sorted(run.begin(), run.end()));
    // Starts at 1 because 0 stands for no entry. The empty text at 394 is included, so a second
    // empty position would count as a repeat. Sorting brings equal texts side by side, which
    // adjacent_find needs.
    std::vector<std::string> all(PinyinSyllables.begin() + 1, PinyinSyllables.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a syllable twice";
}

TEST(GbkSyllableIndex, HoldsEntriesOnlyForChineseCharactersOfTheThreeAreas) {
    int gb2312 = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const int v = entry(lead, trail);
            SCOPED_TRACE(testing::Message()
                         << std::hex << lead << trail << " value " << std::dec << v);
            // 405 is the last position in PinyinSyllables, so a larger value would index past its
            // end.
            ASSERT_LE(v, 405);
            // The area of GB 2312 characters, where every assigned character but three must have
            // an entry. In the two areas below an entry is allowed but not required.
            const bool gbArea = lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1;
            const bool area3 = lead <= 0xA0;
            const bool area4 = lead >= 0xAA && lead <= 0xFD && trail <= 0xA0;
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const std::u16string wide = k2::text::gbkToUtf16(code);
            // A pair that is no character gives U+FFFD or more than one code unit: D6 7F becomes
            // U+FFFD followed by U+007F. The size is tested first so that only a single unit is
            // judged.
            const bool assigned = wide.size() == 1 && wide[0] != 0xFFFD;
            if (gbArea && assigned && v != 0) ++gb2312;
            if (gbArea && assigned) {
                // The same three characters stand with a null syllable in the rows tested above.
                const bool exempt = code == "\xB7\xF0" || code == "\xB8\xF8" || code == "\xF7\xD4";
                EXPECT_EQ(v == 0, exempt) << "every GB 2312 character but three has an entry";
            }
            if (v == 0) continue;
            EXPECT_TRUE(gbArea || area3 || area4) << "entry outside the three areas";
            EXPECT_NE(trail, 0x7Fu);
            EXPECT_FALSE(lead >= 0xA1 && lead <= 0xA9) << "entry in a symbol row";
            EXPECT_NE(lead, 0xFEu);
            // 394 is the empty position, and 401 to 403 are jv, qv and xv, counted from 395 in the
            // tail. They exist in the list, but no character may point to them.
            EXPECT_TRUE(v != 165 && v != 394 && v != 401 && v != 402 && v != 403)
                << "names a syllable no character has";
            // An entry stands on a CJK ideograph.
            ASSERT_TRUE(assigned);
            // The first range takes in the ideographs of the basic plane with extension A, the
            // second the compatibility ideographs.
            EXPECT_TRUE((wide[0] >= 0x3400 && wide[0] <= 0x9FFF) ||
                        (wide[0] >= 0xF900 && wide[0] <= 0xFAFF));
        }
    }
    // The 6763 assigned characters of the area less the three without an entry.
    EXPECT_EQ(gb2312, 6760);
}

// Under the sanitizers: every pair of bytes, alone and after a byte, with every flag.
TEST(GetIMCode, EveryBytePairWithEveryFlagStaysInBounds) {
    for (int c = 0; c < 256; ++c) {
        for (int n = 0; n < 256; ++n) {
            const std::string pair{static_cast<char>(c), static_cast<char>(n)};
            for (int flags = 0; flags < 8; ++flags) {
                const std::string out = GetIMCode(pair, flags, 255);
                ASSERT_LE(out.size(), 12u);
                // Bit 2 lets raw bytes through, so the rule of letters, digits and ? below holds
                // only without it.
                if (flags & 4) continue;
                for (char ch : out) {
                    // isalnum is undefined for a negative value, which a plain char of 0x80 or
                    // more can be.
                    const auto b = static_cast<unsigned char>(ch);
                    ASSERT_TRUE(std::isalnum(b) || (b == '?' && (flags & 2)))
                        << std::hex << c << " " << n << " flags " << flags;
                }
            }
        }
    }
}

// Compares results with each other instead of with fixed texts, so it needs no expected output for
// random input. The fixed seed makes every run draw the same texts.
TEST(GetIMCode, RandomTextsAreCutPrefixesAndIgnoreHighFlagBits) {
    std::mt19937 random(20240611);
    // Bytes at the borders of the lead, trail and special-row ranges. About half of the bytes are
    // drawn from here, as evenly spread bytes would seldom put two borders side by side.
    const unsigned char interesting[] = {0x00, 0x20, 0x3F, 0x40, 0x41, 0x7F, 0x80, 0x81, 0xA0,
                                         0xA1, 0xA2, 0xA3, 0xA6, 0xB0, 0xD6, 0xFE, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 48, '\0');
        for (char& ch : text)
            ch = static_cast<char>(random() % 2 ? interesting[random() % sizeof interesting]
                                                : random() % 256);
        const int flags = static_cast<int>(random() % 8);
        // The largest length leaves the result uncut, as the reference for the prefix.
        const std::string full = GetIMCode(text, flags, std::numeric_limits<int>::max());
        // Runs from -4 to 75, so negative, zero, cutting and ample lengths all occur.
        const int maxLength = static_cast<int>(random() % 80) - 4;
        const std::string cut = GetIMCode(text, flags, maxLength);
        ASSERT_EQ(cut, full.substr(0, maxLength > 0 ? maxLength : 0));
        // 0x7FFFFFF8 sets bits 3 to 30 and leaves the sign alone, so the result must not change.
        ASSERT_EQ(GetIMCode(text, flags | 0x7FFFFFF8, 255), GetIMCode(text, flags, 255));
        // Adding the sign bit makes the flags negative, which gives nothing whatever the low bits
        // ask for.
        ASSERT_EQ(GetIMCode(text, flags | std::numeric_limits<int>::min(), 255), "");
    }
}
