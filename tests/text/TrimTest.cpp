// Trimming of blank bytes and byte cuts that keep double-byte characters whole.
#include <gtest/gtest.h>

#include <string>

#include "text/Trim.h"

using namespace std::string_literals;
using k2::text::cutWhole;
using k2::text::isBlank;
using k2::text::trim;
using k2::text::trimEnd;
using k2::text::trimStart;
using k2::text::trimView;

// Checks the trimming of blank bytes from the ends of a text, and a byte cut that keeps GBK pairs
// whole. trim and isBlank take every byte up to 0x20 as blank, while trimStart, trimEnd and
// trimView are given a set. Texts with a NUL inside use std::string literals, because a C string
// would stop at it and the case would test less than it shows.
TEST(Trim, RemovesEveryByteUpToTheBlankFromBothEndsOnly) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"empty text stays empty", "", ""},
        {"blanks and tabs at both ends", " \tab c\r\n ", "ab c"},
        {"NUL and other control bytes count as blank", "\0\x01\x1F"s + "x" + "\x20\0"s, "x"},
        {"inner blanks are kept", "a \t b", "a \t b"},
        {"byte 0x21 is not blank", "!a!", "!a!"},
        {"a GBK trail byte is not blank", "\xD6\xD0 ", "\xD6\xD0"},
        {"only blank bytes give empty text", " \t\0 "s, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim(c.in), c.out);
        // A text is blank exactly when trimming leaves nothing, which includes the empty text.
        EXPECT_EQ(isBlank(c.in), c.out.empty());
    }
}

// Tries all 256 byte values against each set, so a byte too many is found as surely as a missing
// one.
TEST(Trim, EachNamedSetHoldsExactlyItsBytes) {
    using namespace k2::text;
    std::string controls;
    for (int c = 0; c <= 0x20; ++c) controls.push_back(static_cast<char>(c));
    struct Case {
        const char* name;
        const Blanks& blanks;
        std::string members;
    } cases[] = {
        {"control blanks: 0x00 to 0x20", kControlBlanks, controls},
        {"spaces and tabs", kSpacesAndTabs, " \t"},
        {"line white space", kLineWhiteSpace, " \t\r\n"},
        {"line end blanks", kLineEndBlanks, " \t\r\0"s},
        {"C white space", kAsciiWhiteSpace, " \t\n\v\f\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int b = 0; b < 256; ++b)
            EXPECT_EQ(c.blanks.contains(static_cast<unsigned char>(b)),
                      c.members.find(static_cast<char>(b)) != std::string::npos)
                << "byte " << b;
    }
}

TEST(Trim, TrimsTheStartTheEndOrBothWithAGivenSet) {
    using k2::text::kLineEndBlanks;
    using k2::text::kSpacesAndTabs;
    const std::string line = " \tkey=a b \t\r\0"s;
    // The trailing tab stays because only the start is trimmed.
    EXPECT_EQ(trimStart(line, kSpacesAndTabs), "key=a b \t\r\0"s);
    EXPECT_EQ(trimEnd(line, kLineEndBlanks), " \tkey=a b");
    // Only the start changes here: the text ends in NUL, which is not in this set, so the blanks
    // before it are never reached.
    EXPECT_EQ(trimView(line, kSpacesAndTabs), "key=a b \t\r\0"s);
    EXPECT_EQ(trimView(" \t ", kSpacesAndTabs), "");
    EXPECT_EQ(trimView("", kLineEndBlanks), "");
}

// Pairs must be counted from the start, since a trail byte can also have the value of a lead byte.
// In 81 81 81 40 cut at 3, the third byte opens the second pair, so two bytes remain. A lead byte
// followed by one below 0x40 counts as a single byte and may be kept alone.
TEST(CutWhole, NeverSplitsADoubleByteCharacter) {
    struct Case {
        const char* name;
        std::string in;
        std::size_t n;
        std::string out;
    } cases[] = {
        {"ASCII is cut at the byte", "abcdef", 4, "abcd"},
        {"a cut at a character boundary keeps both bytes", "\xD6\xD0\xB9\xFA", 2, "\xD6\xD0"},
        {"a cut inside a character drops its lead byte", "\xD6\xD0\xB9\xFA", 3, "\xD6\xD0"},
        {"a cut inside the first character gives nothing", "\xD6\xD0", 1, ""},
        {"a cut after one ASCII byte before a character", "a\xD6\xD0", 2, "a"},
        {"a trail byte of 0x81 or more is not mistaken for a lead byte",
         "\xB0\xA1"
         "A",
         2, "\xB0\xA1"},
        {"pairs are counted from the start", "\x81\x81\x81\x40", 3, "\x81\x81"},
        {"a lead byte before a byte below 0x40 is a single byte",
         "\xB0"
         "1",
         1, "\xB0"},
        {"a cut of 0 gives nothing", "abc", 0, ""},
        {"a cut at or past the end keeps the text", "a\xD6\xD0", 3, "a\xD6\xD0"},
        {"a cut past the end keeps a lone lead byte the text ends with", "a\xB0", 9, "a\xB0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cutWhole(c.in, c.n), c.out);
    }
}
