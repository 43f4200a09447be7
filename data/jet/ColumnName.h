// The rule for a target column name in the mapping (descend): the insert
// statements splice it in, so it must be a plain identifier.
#pragma once

#include <cstddef>
#include <string_view>

namespace k2 {

inline constexpr std::size_t kMaxColumnNameBytes = 128;

// Letters (ASCII or GBK double-byte characters), digits and underscores, not
// beginning with a digit, 1 to kMaxColumnNameBytes bytes of GBK.
bool isPlainColumnName(std::string_view gbk);

}  // namespace k2
