// Where the program's two configuration files are: next to the executable,
// never in the current directory.
#pragma once

#include <string>

namespace k2 {

// The directory of the running executable (from /proc/self/exe), with a
// trailing "/". Tests and tools may override it.
std::string executableDir();
void setExecutableDirForTesting(const std::string& dirWithSlash);

// The directory followed by "format.mdb".
std::string mappingStorePath();
// True only when a file (not a folder) of that name is there.
bool mappingStoreExists();
// The data-link file next to the executable.
std::string dataLinkPath();

}  // namespace k2
