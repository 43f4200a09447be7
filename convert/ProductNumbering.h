// Product numbers: the category prefix followed by a running part that goes
// on after the highest number of that category already stored in spda.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/Dataset.h"

namespace k2 {

// The alphanumeric successor of a code: digits, capitals and small letters
// each count in their own cycle. Works on bytes, without recursion, so a code
// of any length is safe.
std::string IncCode(std::string_view code);

// Reads the category code width from the configuration row of xx and leaves
// the numbering statement prepared (closed) on `spbhADOQuery`. Returns the width.
std::int32_t setUpNumbering(Query& spbhADOQuery);

// The next product number for a category prefix, from the numbering statement
// that setUpNumbering left on `spbhADOQuery`.
std::string GetNextSpbh(Query& spbhADOQuery, const std::string& prefix);

}  // namespace k2
