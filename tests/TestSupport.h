// Shared helpers of the test programs: temporary folders, fixtures, commands.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace k2test {

// A fresh folder under the system's temporary folder, removed at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::filesystem::path fixture(const std::string& name);  // tests/fixtures/NAME
std::filesystem::path binDir();                          // the built executables
std::filesystem::path sourceDir();

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};
// Runs a shell command and collects what it prints.
CommandResult run(const std::string& command);
// Quotes an argument for the shell.
std::string shellQuote(const std::string& s);

std::string readFile(const std::filesystem::path& p);
// The lines of a command's output, without their line ends.
std::vector<std::string> splitLines(const std::string& text);
// The place lines of a failure message ("Row: 4", "文件：/x/y.xls"): whether
// one has the label, and the value of the first that has it.
bool hasPlace(const std::string& message, const std::string& label);
std::string placeOf(const std::string& message, const std::string& label);
// The rows that a message of a run (in English) says are stored: 0 for
// "None of the worksheet rows ...", -1 when it says nothing of them.
long storedRowsStated(const std::string& message);
// How often `part` occurs in `text`.
size_t countOf(const std::string& text, const std::string& part);
// A data-link file as Windows writes one: UTF-16LE with a byte-order mark,
// "[oledb]", the comment line, then the initialisation string (UTF-8 here).
std::string udlBytes(const std::string& initStringUtf8);
// Writes DIR/format.mdb with k2mapping from mapping rows (CSV lines without
// the header), replacing an earlier one; or from the default mapping.
// Throws std::runtime_error when k2mapping fails.
void writeMappingStore(const std::filesystem::path& dir, const std::string& csvRows);
void writeDefaultMappingStore(const std::filesystem::path& dir);
void writeFile(const std::filesystem::path& p, const std::string& bytes);

// The PostgreSQL server that the test script started: host (socket folder)
// and port from K2_PG_HOST and K2_PG_PORT. Empty host when none runs.
std::string pgHost();
std::string pgPort();

// The MariaDB server that the test script started: its socket and TCP port
// from K2_MY_SOCKET and K2_MY_PORT. Empty socket when none runs.
std::string mySocket();
std::string myPort();
// The mariadb client as root over the socket, on `database` (none if empty):
// rows without headers, fields separated by tabs.
std::string mariadbCommand(const std::string& database);
// A schema for MariaDB: it takes no index on an expression, so the
// numbering index of defaults/schema.sql goes.
std::string forMariadb(const std::string& schema);
// Rows of a mariadb client's output with their tabs as "|".
std::vector<std::string> mariadbRows(const std::string& output);

}  // namespace k2test
