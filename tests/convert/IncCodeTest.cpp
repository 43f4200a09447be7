#include <gtest/gtest.h>

#include "convert/ComputedValues.h"
#include "convert/ProductNumbering.h"

// Digits and letters of either case turn over within their own range and carry to the left. In
// "zZ9", 9 becomes 0, Z becomes A, z becomes a, and the last carry puts a 1 in front: "1aA0".
TEST(IncCode, CountsDigitsAndLettersInTheirOwnCycles) {
    const std::pair<const char*, const char*> cases[] = {
        {"0012", "0013"},
        {"0019", "0020"},
        {"A9Z", "B0A"},
        {"99", "100"},
        {"", "1"},
        {"9", "10"},
        {"Z", "1A"},
        {"z", "1a"},
        {"Az", "Ba"},
        {"zz", "1aa"},
        {"09Z", "10A"},
        {"zZ9", "1aA0"},
        {"0199999", "0200000"},
        {" 12 ", "13"},
        {"A 8", "A 9"},
        {"A 9", "B0"},
        {"1 9", "20"},
        {"12-", ""},
        {"A-9", "0"},
        {"9-9", "0"},
        {"0100041   ", "0100042"},
        // Bytes, not characters: a GBK trail byte that is an ASCII letter counts on.
        {"\xB0\x41", "\xB0\x42"},
        {"\xB0\xA1", ""},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(k2::IncCode(code), expected) << "[" << code << "]";
}

TEST(IncCode, ALongCodeDoesNotOverflowTheStack) {
    // Every digit carries, so recursion per position would go 100000 deep.
    const std::string nines(100000, '9');
    const std::string result = k2::IncCode(nines);
    ASSERT_EQ(result.size(), 100001u);
    EXPECT_EQ(result.front(), '1');
    EXPECT_EQ(result.find_first_not_of('0', 1), std::string::npos);
    EXPECT_EQ(k2::IncCode(std::string(100000, 'z') + "8"), std::string(100000, 'z') + "9");
}

// The number counts the rule's name with its opening parenthesis.
TEST(RuleArgument, TakesWhatStandsBetweenTheParenthesesTrimmed) {
    const std::tuple<const char*, size_t, const char*> cases[] = {
        {"spbh(X)", 5, "X"}, {"spbh( X )", 5, "X"}, {"spbh(X", 5, ""}, {"spbh(XY", 5, "X"},
        {"zjm()", 4, ""},    {"zjm( )", 4, ""},     {"spbh(", 5, ""},  {"zjm(a b )", 4, "a b"},
    };
    for (const auto& [expr, n, expected] : cases)
        EXPECT_EQ(k2::ruleArgument(expr, n), expected) << expr;
}

TEST(LikePrefixPattern, EscapesWildcardsAndTheEscapeAndKeepsDoubleByteCharactersWhole) {
    const std::pair<const char*, const char*> cases[] = {
        {"01", "01%"},
        {"", "%"},
        {"0%", "0!%%"},
        {"0_", "0!_%"},
        {"0!", "0!!%"},
        // A blank-padding comparison finds "0" for the prefix "0 ".
        {"0 ", "0%"},
        {"0 1", "0 1%"},
        // 乢: its second byte is "_", which is no wildcard here.
        {"\x81\x5f", "\x81\x5f%"},
        // A first byte without its second matches no character.
        {"0\x81", "%"},
    };
    for (const auto& [prefix, expected] : cases)
        EXPECT_EQ(k2::likePrefixPattern(prefix), expected) << "[" << prefix << "]";
}
