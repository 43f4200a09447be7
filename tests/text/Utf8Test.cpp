// UTF-8 as Unicode defines it, and its conversion to and from UTF-16.
#include <gtest/gtest.h>

#include <string>

#include "text/Utf8.h"

using namespace std::string_literals;
using k2::text::decodeUtf8;
using k2::text::isValidUtf8;
using k2::text::utf16ToUtf8;
using k2::text::utf8ToUtf16;

TEST(Utf8, AcceptsOnlyShortestFormsOfScalarValues) {
    struct Case {
        const char* name;
        std::string in;
        bool valid;
        std::size_t firstLength;  // bytes the first character (or invalid sequence) spans
    } cases[] = {
        {"ASCII", "a", true, 1},
        {"NUL is a character", "\0"s, true, 1},
        {"two bytes", "\xC3\xA9", true, 2},
        {"three bytes", "\xE4\xB8\xAD", true, 3},
        {"four bytes, the highest code point", "\xF4\x8F\xBF\xBF", true, 4},
        {"an overlong NUL", "\xC0\x80", false, 1},
        {"an overlong three-byte form", "\xE0\x9F\xBF", false, 1},
        {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", false, 1},
        {"a surrogate", "\xED\xA0\x80", false, 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, 1},
        {"a lead byte that starts nothing", "\xF8\x88\x80\x80\x80", false, 1},
        {"a continuation byte alone", "\x80", false, 1},
        {"a sequence cut short by the end", "\xE4\xB8", false, 2},
        {"a sequence cut short by an ASCII byte",
         "\xE4\xB8"
         "a",
         false, 2},
        {"valid text followed by an invalid byte", "ok\xFF", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidUtf8(c.in), c.valid);
        EXPECT_EQ(decodeUtf8(c.in).length, c.firstLength);
        EXPECT_EQ(utf8ToUtf16(c.in).has_value(), c.valid);
    }
}

TEST(Utf8, ConvertsToUtf16AndBack) {
    const std::string utf8 = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // a, é, 中, U+1F600
    const std::u16string utf16 = u"a\u00E9\u4E2D\U0001F600";
    EXPECT_EQ(utf8ToUtf16(utf8), utf16);
    EXPECT_EQ(utf16ToUtf8(utf16), utf8);
    EXPECT_EQ(decodeUtf8(utf8.substr(6)).code, U'\U0001F600');
}

TEST(Utf8, UnpairedSurrogatesBecomeQuestionMarks) {
    EXPECT_EQ(utf16ToUtf8(u"a\xD800"
                          "b\xDC00"),
              "a?b?");
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, u'\xD800')), "?");
}

// The check looks at eight bytes at a time: a byte of 0x80 or more is found
// in every place of a word and of the rest after the words.
TEST(Utf8, AsciiIsTextWithoutAByteOf0x80OrMore) {
    for (std::size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 24}) {
        const std::string ascii(size, '\x7F');
        EXPECT_TRUE(k2::text::isAscii(ascii)) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string s = ascii;
            s[at] = '\x80';
            EXPECT_FALSE(k2::text::isAscii(s)) << size << " " << at;
        }
    }
}
