// OLE DB-style connection strings: "key=value" pairs separated by ";".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace k2 {

// Parsed connection string. Keys compare without regard to ASCII letter case;
// blanks around keys and unquoted values are dropped. A value in double (or
// single) quotes may hold ";" and "=", and a doubled quote inside stands for
// one quote. Text is UTF-8 (paths stay in the file system's encoding).
class ConnectionString {
public:
    ConnectionString() = default;
    static ConnectionString parse(std::string_view text);

    std::optional<std::string> get(std::string_view key) const;
    std::string value(std::string_view key) const { return get(key).value_or(std::string()); }
    bool has(std::string_view key) const { return get(key).has_value(); }
    // The value as written, with the blanks around an unquoted value kept
    // (a path is taken exactly as it was put into the string).
    std::string untrimmedValue(std::string_view key) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

    // The value quoted the way the system puts a path into a string: in
    // double quotes when it contains ";" or begins with a quote, unchanged otherwise.
    static std::string quotePath(std::string_view path);

private:
    std::vector<std::pair<std::string, std::string>> entries_;
    std::vector<std::string> untrimmed_;  // one per entry
};

// The three strings the system builds.
std::string workbookConnectionString(std::string_view workbookPath);
std::string mappingStoreConnectionString(std::string_view mdbPath);
std::string targetConnectionString(std::string_view configDirWithSlash);

}  // namespace k2
