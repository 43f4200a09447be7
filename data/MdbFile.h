// Reading tables of a Jet 3 or Jet 4 database (the mapping store) with
// mdbtools' libmdb, read-only. libmdb trusts the file's page layout, so the
// structure that it walks is checked first: a damaged, truncated or foreign
// file gives a DataError that names it, never a crash or a hang.
#pragma once

#include <string>
#include <string_view>

#include "data/MdbStatement.h"

namespace k2 {

// Checks that the file is there and is a Jet 3 or Jet 4 database whose
// header and catalog are intact.
void checkMdbFile(const std::string& path);

// Reads a whole table by name (GBK, matched without regard to ASCII case),
// in the order of its pages. Text arrives as GBK; numbers keep their kind.
MdbRows readMdbTable(const std::string& path, std::string_view gbkTable);

}  // namespace k2
