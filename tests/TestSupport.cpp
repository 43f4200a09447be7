#include "TestSupport.h"

#include <sys/wait.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "text/Gbk.h"

namespace k2test {

namespace {
// The programs the tests run speak English unless a test asks for Chinese
// (LANGUAGE=zh_CN on its command line).
const bool kEnglishByDefault = [] { return setenv("LANGUAGE", "en", 1) == 0; }();
}  // namespace

// create_directory returns false when the folder already exists, and then another random name is
// tried. Other errors throw, so the loop does not spin on a folder that cannot be written.
TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        auto candidate = std::filesystem::temp_directory_path() /
                         ("k2test-" + std::to_string(rd()) + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            break;
        }
    }
}

// A test may have taken away write permission on the folder, which would keep its contents from
// being deleted, so the owner's rights come back first. The error_code forms keep the destructor
// from throwing.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(K2_FIXTURE_DIR) / name;
}

std::filesystem::path binDir() {
    return K2_BIN_DIR;
}
std::filesystem::path sourceDir() {
    return K2_SOURCE_DIR;
}

// The appended redirection binds only to the last command of the text: in "a; b" the errors of a
// are not collected. Put such commands in parentheses. exitCode stays -1 when the pipe cannot be
// opened.
CommandResult run(const std::string& command) {
    CommandResult result;
    std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    size_t n;
    // Reads to the end before pclose, since closing the pipe early could kill a program that is
    // still writing. The length is passed on, so NUL bytes survive.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    int status = pclose(pipe);
    // A shell ended by a signal is reported as shells do it: SIGTERM, 15, gives 143.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Nothing is special to the shell inside single quotes except the quote itself, which closes,
// escapes and reopens them: it's becomes 'it'\''s'. An empty argument becomes '' and is not lost.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A final line end adds no empty line, but empty lines between others are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

namespace {
// The value of a place line "LABEL: value" (English) or "LABEL：value" (Chinese).
std::optional<std::string> placeLine(const std::string& line, const std::string& label) {
    // The separator's own size is used because the full-width colon takes three bytes in UTF-8.
    // The label must start the line and be complete: "Row" does not match "Rows: 4".
    for (const std::string separator : {": ", "："})
        if (line.starts_with(label + separator))
            return line.substr(label.size() + separator.size());
    return std::nullopt;
}
}  // namespace

bool hasPlace(const std::string& message, const std::string& label) {
    for (const std::string& line : splitLines(message))
        if (placeLine(line, label)) return true;
    return false;
}

// An empty result can mean a missing label or an empty value; hasPlace tells them apart.
std::string placeOf(const std::string& message, const std::string& label) {
    for (const std::string& line : splitLines(message))
        if (auto value = placeLine(line, label)) return *value;
    return {};
}

// The search resumes one byte further, so overlapping matches count: "aa" occurs twice in "aaa".
size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string udlBytes(const std::string& initStringUtf8) {
    const std::u16string text =
        u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" +
        k2::text::gbkToUtf16(k2::text::utf8ToGbk(initStringUtf8)) + u"\r\n";
    // The bytes are written low half first whatever the machine's own order: "[" becomes 5B 00.
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

void writeMappingStore(const std::filesystem::path& dir, const std::string& csvRows) {
    const auto csv = dir / "mapping.csv";
    writeFile(csv, "fver,ftable,fid,source,descend,ftype,fwidth\n" + csvRows);
    // The old store goes first, so that a test cannot go on with it by mistake.
    std::filesystem::remove(dir / "format.mdb");
    const CommandResult r =
        run(shellQuote((binDir() / "k2mapping").string()) + " write " + shellQuote(csv.string()) +
            " " + shellQuote((dir / "format.mdb").string()));
    if (r.exitCode != 0) throw std::runtime_error("k2mapping failed: " + r.output);
}

void writeDefaultMappingStore(const std::filesystem::path& dir) {
    const std::string csv = readFile(sourceDir() / "defaults" / "mapping.csv");
    // Cuts the file's header, since writeMappingStore puts its own in front.
    writeMappingStore(dir, csv.substr(csv.find('\n') + 1));
}

std::string pgHost() {
    const char* v = std::getenv("K2_PG_HOST");
    return v ? v : "";
}

std::string pgPort() {
    const char* v = std::getenv("K2_PG_PORT");
    return v ? v : "5432";
}

std::string mySocket() {
    const char* v = std::getenv("K2_MY_SOCKET");
    return v ? v : "";
}

std::string myPort() {
    const char* v = std::getenv("K2_MY_PORT");
    return v ? v : "";
}

// The client accepts --no-defaults only as its first option; it keeps option files on the machine
// from changing the result.
std::string mariadbCommand(const std::string& database) {
    return "mariadb --no-defaults -u root -N -B -S " + shellQuote(mySocket()) +
           (database.empty() ? "" : " " + shellQuote(database));
}

// Works on whole lines, so every line that names the index is dropped and the statement must fit
// on one line.
std::string forMariadb(const std::string& schema) {
    std::string out;
    for (const std::string& line : splitLines(schema))
        if (line.find("spda_category") == std::string::npos) out += line + "\n";
    return out;
}

// In batch mode the client escapes tabs inside values, so the tabs left are field separators.
std::vector<std::string> mariadbRows(const std::string& output) {
    std::vector<std::string> rows = splitLines(output);
    for (std::string& row : rows)
        for (char& c : row)
            if (c == '\t') c = '|';
    return rows;
}

}  // namespace k2test

namespace k2test {

long storedRowsStated(const std::string& message) {
    if (message.find("None of the worksheet rows of this run is stored") != std::string::npos)
        return 0;
    const size_t at = message.find(" worksheet row(s) of this run are stored");
    if (at == std::string::npos) return -1;
    size_t start = at;
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(message[start - 1])) ||
                         message[start - 1] == ','))
        --start;
    std::string digits;
    for (size_t i = start; i < at; ++i)
        if (message[i] != ',') digits += message[i];
    return digits.empty() ? -1 : std::stol(digits);
}

}  // namespace k2test
