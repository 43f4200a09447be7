// Reading tables of a Jet 3 or Jet 4 database (the mapping store) with
// mdbtools' libmdb, read-only. libmdb trusts the file's page layout, so the
// structure that it walks is checked first: a damaged, truncated or foreign
// file gives a DataError that names it, never a crash or a hang.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "data/jet/MdbStatement.h"

namespace k2 {

// The RC4 stream of the Jet format, applied in place (it masks part of the
// header page). Shared by the reader and k2mapping's writer.
void jetRc4(const unsigned char* key, std::size_t keyLen, unsigned char* data, std::size_t len);

// Checks that the file is there and is a Jet 3 or Jet 4 database whose
// header and catalog are intact.
void checkMdbFile(const std::string& path);

// The form in which text arrives: GBK, as everything inside this system
// holds it, or UTF-8, for tools that show what the file holds.
enum class MdbText { Gbk, Utf8 };

// Reads a whole table by its name (matched without regard to ASCII case), in
// the order of its pages. The name is given and the text arrives in the
// form "form" names; numbers keep their kind.
MdbRows readMdbTable(const std::string& path, std::string_view name, MdbText form = MdbText::Gbk);

}  // namespace k2
