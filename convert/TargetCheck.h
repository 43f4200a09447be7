// The target checked once before the first worksheet row, so that a fault of
// the database is reported as one, before any row, rather than at row 2 as
// if the workbook were to blame.
#pragma once

#include <vector>

#include "convert/ColumnRule.h"
#include "convert/DataComponents.h"

namespace k2 {

// After the target connection is open: the tables spda, spdw and xx exist
// with every column that the mapping rules name (one statement per table
// that returns no rows), and a SQLite database file and its folder can be
// written. Throws DataError naming what is missing and what to do.
void checkTarget(DataComponents& dc, const std::vector<ColumnRule>& spdaRules,
                 const std::vector<ColumnRule>& spdwRules);

// The same for the clear command: the tables spda and spdw exist, and a
// SQLite database file and its folder can be written.
void checkClearTarget(DataComponents& dc);

}  // namespace k2
