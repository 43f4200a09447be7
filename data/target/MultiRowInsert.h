// An insert of many rows in one statement, made from the insert of one row
// that the conversion builds ("insert into t (a,b) values (?,?)").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace k2 {

// The statement with its values list repeated for `rows` rows, in `out`:
// "insert into t (a,b) values (?,?),(?,?)". False, and `out` untouched,
// where the statement does not end in one parenthesised values list after
// the word VALUES (outside quoted literals).
bool multiRowInsert(std::string_view positional, std::size_t rows, std::string& out);

}  // namespace k2
