// The column list and the parameter list of a target table's insert
// statement, built from its mapping rows in tabledef.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace k2 {

class Connection;

// The descend values of the mapping rows of `tableName`, in fid order, each
// after `prefix`, joined by commas; the ends of the list trimmed. Runs a
// short-lived query on `connection`. Empty text when the table has no rows.
std::string GetFieldList(Connection& connection, const std::string& prefix,
                         const std::string& tableName);

// The 1-based byte position of the last occurrence of `sub` in `text`, or -1.
std::int32_t RPos(std::string_view sub, std::string_view text);

}  // namespace k2
