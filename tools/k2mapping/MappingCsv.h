// The CSV form of tabledef: a header naming the seven columns, then one line
// per mapping row. An empty field is a null; "" (quoted, empty) is empty text.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/jet/MdbWriter.h"

namespace k2::mapping {

inline constexpr std::array<const char*, 7> kMappingColumns = {
    "fver", "ftable", "fid", "source", "descend", "ftype", "fwidth"};

// A failure in the CSV; the message names the line.
class CsvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses UTF-8 CSV text (a leading byte-order mark is skipped). A k2 row's
// descend must be a column name unless `checkDescend` is false.
std::vector<TabledefRow> parseMappingCsv(std::string_view text, bool checkDescend = true);

// One output line per row: the seven fields, UTF-8, null as an empty field.
using CsvRow = std::array<std::optional<std::string>, 7>;
std::string formatMappingCsv(const std::vector<CsvRow>& rows);

}  // namespace k2::mapping
