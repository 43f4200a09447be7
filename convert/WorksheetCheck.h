// The check of the whole worksheet against the mapping before the first
// insert: a run writes nothing while a column is missing or a cell does not
// convert, and it lists every such problem at once.
#pragma once

#include <string>
#include <vector>

#include "convert/ColumnRule.h"
#include "data/Dataset.h"

namespace k2 {

// Lists at most this many bad cells, then gives a count of the rest.
inline constexpr int kListedBadCells = 100;

// Throws DataError naming every worksheet column that the mapping names and
// the worksheet lacks; else every cell that does not convert to its mapping
// type, in rows whose barcode `duplicateCheck` (the prepared duplicate-barcode
// statement) does not find stored. Leaves the worksheet at its first row.
// The message names the workbook at `workbookPath` and the worksheet.
void checkWorksheet(Table& worksheet, const std::vector<ColumnRule>& spdaRules,
                    const std::vector<ColumnRule>& spdwRules, Query& duplicateCheck,
                    const std::string& workbookPath);

}  // namespace k2
