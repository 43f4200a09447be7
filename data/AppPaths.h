// Where the program's two configuration files are, format.mdb and the
// data-link file: never in the current directory.
//
// The look-up order, decided in one place (appFolders):
//  1. An executable in the system's program folder that the build was
//     configured to install into (/usr/bin for the package) is an installed
//     copy: it reads them from the system's configuration folder,
//     /etc/k2convert/, and the default data-link file there names the
//     database in /var/lib/k2convert/.
//  2. Any other executable (a build, a portable copy in a folder of its own)
//     reads them from its own folder, the folder of the real file behind any
//     symbolic link.
#pragma once

#include <string>

namespace k2 {

// The folders of an installed copy, as the build was configured to install
// it. Each ends in "/".
struct InstalledLayout {
    std::string programDir;  // where the executables go, e.g. /usr/bin/
    std::string configDir;   // format.mdb and the data-link file, e.g. /etc/k2convert/
    std::string shareDir;    // the templates and the sample, e.g. /usr/share/k2convert/
};

// Where one copy of the program finds its files. Each ends in "/".
struct AppFolders {
    bool installed = false;
    std::string configDir;     // format.mdb and the data-link file
    std::string templatesDir;  // mapping.csv and schema.sql to write them again from
};

// The one decision: an executable in layout.programDir is the installed
// copy; any other reads everything from its own folder. Works on the names
// alone (both already free of symbolic links), without the file system.
AppFolders appFolders(const std::string& executableDirWithSlash, const InstalledLayout& layout);

// The layout this build installs into.
InstalledLayout installedLayout();
// appFolders() for the running executable.
AppFolders currentAppFolders();

// The directory of the running executable (from /proc/self/exe), with a
// trailing "/". Tests and tools may override it.
std::string executableDir();
void setExecutableDirForTesting(const std::string& dirWithSlash);

// The folder of the two configuration files, with a trailing "/".
std::string configDir();
// The folder followed by "format.mdb".
std::string mappingStorePath();
// True when anything of that name is there, a folder too: the reader then
// says what it is when it is no file.
bool mappingStoreExists();
// The data-link file in the configuration folder.
std::string dataLinkPath();

}  // namespace k2
