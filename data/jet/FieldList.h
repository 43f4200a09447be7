// The column list and the parameter list of a target table's insert
// statement, built from its mapping rows in tabledef.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace k2 {

class Connection;

// The descend values of the rows with fver 'k2' and ftable = tableName, in
// fid order, each written after prefix and joined by commas; the finished
// list is trimmed at both ends. Empty text when the table has no rows.
// Reads tabledef afresh through a query of its own on the connection.
std::string GetFieldList(Connection& connection, std::string_view prefix,
                         std::string_view tableName);

// The 1-based byte position where the last occurrence of sub in text
// begins, or -1 when there is none (or text is empty).
std::int32_t RPos(std::string_view sub, std::string_view text);

}  // namespace k2
