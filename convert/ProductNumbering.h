// Product numbers: the category prefix followed by a running part that goes
// on after the highest number of that category already stored in spda.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "data/Dataset.h"

namespace k2 {

// The alphanumeric successor of a code: digits, capitals and small letters
// each count in their own cycle. Works on bytes, without recursion, so a code
// of any length is safe.
std::string IncCode(std::string_view code);

// Reads the category code width from the configuration row of xx and leaves
// the numbering statement prepared (closed) on `spbhADOQuery`. Returns the width.
// Where the target serves a prefix range of objid from its index
// (Backend::likePrefixServes), the statement asks for that range too, with
// the parameter :splbrange.
std::int32_t setUpNumbering(Query& spbhADOQuery);

// The LIKE pattern (escape character "!") that every text beginning with the
// prefix matches: its wildcards and "!" escaped, trailing blanks left out.
// GBK: a double-byte character is kept whole.
std::string likePrefixPattern(std::string_view prefix);

// The next product number for a category prefix, from the numbering statement
// that setUpNumbering left on `spbhADOQuery`: IncCode of the highest stored
// number of the prefix, or of the prefix and "00000" when none is stored.
// `found` tells whether the statement found a stored number of the prefix.
std::string GetNextSpbh(Query& spbhADOQuery, const std::string& prefix, bool& found);

// The product numbers of one run. Where the numbering statement and IncCode
// can give a number that is already stored (no stored number matched the
// prefix: an empty prefix, or one of double-byte characters, which the
// database counts as characters; or a carry out of the running part into the
// prefix), the number is checked and counted on until it is free. Where they
// cannot, the number is the statement's and costs nothing more.
//
// The run holds the exclusive claim on its target, so the statement is asked
// once per prefix: after that the run counts on from the last number that it
// gave for the prefix, which is what the statement would find.
class ProductNumbers {
public:
    // `spbhADOQuery` holds the numbering statement (setUpNumbering);
    // `storedCheck` is a closed query on the same target; `width` is
    // CategoryCodeWidth.
    ProductNumbers(Query& spbhADOQuery, Query& storedCheck, std::int32_t width);

    std::string next(const std::string& prefix);

private:
    bool taken(const std::string& number);
    void remember(const std::string& number);

    Query& spbh_;
    Query& storedCheck_;
    std::int32_t width_;
    bool checkPrepared_ = false;
    // The last number given for a prefix, and whether the next one (its
    // IncCode, if it keeps the prefix) is above every stored number.
    struct Last {
        std::string number;
        bool aboveStored = false;
    };
    std::map<std::string, Last> lastGiven_;  // by prefix
    // The numbers given in this run: those given since taken() last asked
    // are listed in pending_, the others hashed in given_.
    std::vector<std::string> pending_;
    std::unordered_set<std::string> given_;
};

}  // namespace k2
