// Suppliers name their columns their own way (条码 for 商品条码, 零售价 for
// 售价): for the columns that the mapping names and the worksheet lacks, the
// worksheet's columns that are likeliest to be them. Only proposals: a match
// is used once the user confirms it (the window) or gives it (the batch).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/Dataset.h"

namespace k2 {

// How likely the worksheet's header `column` names what the mapping calls
// `name` (both GBK): 100 for the same name written another way (letter case,
// blanks, full-width forms, a unit in brackets), 85 to 95 for a synonym, 70
// to 80 where one contains the other, less by similarity; 0 when unlike.
int columnLikeness(std::string_view name, std::string_view column);

// The least likeness that is proposed.
inline constexpr int kLikelyMatch = 40;

// For the names of `missing`, the likeliest of `columns` (the worksheet's
// columns that the mapping does not read otherwise), each column for one
// name at most, the likeliest pairs first; a name without a likely column
// gets none. In the order of `missing`.
std::vector<ColumnMatch> proposeColumnMatches(const std::vector<std::string>& missing,
                                              const std::vector<std::string>& columns);

}  // namespace k2
