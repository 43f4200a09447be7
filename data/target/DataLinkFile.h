// The data-link file (.udl) that names the target database: a line
// "[oledb]", comment lines starting with ";", then one OLE DB init string.
// Windows writes it in UTF-16LE with a byte-order mark; UTF-8 with or without
// a byte-order mark is read too.
#pragma once

#include <string>
#include <string_view>

namespace k2 {

// The init string of the file at that path, in UTF-8. Throws DataError naming
// the file when it is missing, unreadable or holds no init string.
std::string readDataLinkFile(const std::string& path);

// The init string in the bytes of a data-link file; path is for messages.
std::string dataLinkInitString(std::string_view bytes, const std::string& path);

}  // namespace k2
