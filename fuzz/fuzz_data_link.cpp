// The data-link file reader over any file, in the ways such a file is
// written. The first byte picks the way; the rest is the content:
//   0: the bytes as they are (any encoding, byte-order mark or none);
//   1: the rest is text, written as UTF-16LE with its byte-order mark, as
//      Windows writes the file;
//   2: the rest is text, written as UTF-8 with its byte-order mark;
//   3: the rest is text, written as UTF-16LE without a byte-order mark.
// The init string must come out as UTF-8, one line, and parse as a
// connection string; a failure must be a DataError naming the file. The
// settings made from it must keep the password among the secrets, and an
// ODBC string must hand the driver the login exactly as the file gives it.
#include <QString>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "data/ConnectionString.h"
#include "data/Secrets.h"
#include "data/target/DataLinkFile.h"
#include "data/target/TargetProviders.h"

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Blanks around a key or an unbraced value are dropped (odbcQuote braces a
// value with blanks at either end).
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// ODBC attributes as a driver manager reads them: keys without regard to case,
// pairs split at ";", a value in braces may hold ";" and a doubled "}".
std::vector<std::pair<std::string, std::string>> odbcPairs(std::string_view s) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t keyStart = i;
        while (i < s.size() && s[i] != '=' && s[i] != ';') ++i;
        std::string key = lower(trimmed(s.substr(keyStart, i - keyStart)));
        std::string value;
        if (i < s.size() && s[i] == '=') {
            ++i;
            while (i < s.size() && s[i] == ' ') ++i;
            if (i < s.size() && s[i] == '{') {
                for (++i; i < s.size(); ++i) {
                    if (s[i] == '}') {
                        if (i + 1 < s.size() && s[i + 1] == '}') {
                            value += '}';
                            ++i;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    value += s[i];
                }
                while (i < s.size() && s[i] != ';') ++i;
            } else {
                const std::size_t valueStart = i;
                while (i < s.size() && s[i] != ';') ++i;
                value = std::string(trimmed(s.substr(valueStart, i - valueStart)));
            }
        }
        if (i < s.size()) ++i;
        if (!key.empty()) out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

// The one value of a key; nullopt when it is absent or given more than once.
std::optional<std::string> only(const std::vector<std::pair<std::string, std::string>>& pairs,
                                std::string_view key) {
    std::optional<std::string> found;
    for (const auto& [k, v] : pairs) {
        if (k != key) continue;
        if (found) return std::nullopt;
        found = v;
    }
    return found;
}

void checkSettings(const k2::ConnectionString& init) {
    k2::TargetSettings s;
    try {
        s = k2::targetSettings(init, "/srv/k2");
    } catch (const k2::DataError& e) {
        k2fuzz::checkMessage(e);
        return;
    }
    const std::string password = init.value("Password");
    // SQLite takes no login: there the password goes nowhere.
    if (!password.empty() && s.engine != k2::TargetEngine::Sqlite) {
        bool kept = false;
        for (const auto& secret : s.secrets) kept = kept || secret == password;
        if (!kept) k2fuzz::fault("the password is not among the secrets");
    }
    if (s.engine != k2::TargetEngine::Odbc) return;
    // Qt's ODBC driver puts "DSN=" in front of a string without a driver or a server.
    const std::string l = lower(s.databaseName);
    const std::string full =
        l.find("driver=") != std::string::npos || l.find("server=") != std::string::npos
            ? s.databaseName
            : "DSN=" + s.databaseName;
    const auto pairs = odbcPairs(full);
    const std::string extended = lower(init.value("Extended Properties"));
    const bool ownLogin =
        extended.find("pwd") != std::string::npos || extended.find("uid") != std::string::npos;
    if (ownLogin) return;
    if (init.has("Password") && only(pairs, "pwd") && *only(pairs, "pwd") != password)
        k2fuzz::fault("the ODBC string hands the driver another password: " + full);
    if (init.has("User ID") && only(pairs, "uid") && *only(pairs, "uid") != init.value("User ID"))
        k2fuzz::fault("the ODBC string hands the driver another user: " + full);
}

std::string utf16le(std::string_view utf8, bool mark) {
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::string out = mark ? "\xFF\xFE" : "";
    for (const QChar c : s) {
        out.push_back(static_cast<char>(c.unicode() & 0xFF));
        out.push_back(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // Each input is a data-link file of its own: the passwords of the ones
    // before would be scrubbed from this one's messages.
    k2::forgetSecrets();
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string bytes;
    switch (data[0] % 4) {
        case 0:
            bytes = std::string(rest);
            break;
        case 1:
            bytes = utf16le(rest, true);
            break;
        case 2:
            bytes = "\xEF\xBB\xBF" + std::string(rest);
            break;
        case 3:
            bytes = utf16le(rest, false);
            break;
    }

    static const k2fuzz::ScratchFile file("target.udl");
    k2fuzz::writeFile(file.path(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      bytes.size());
    std::string init;
    try {
        const k2fuzz::OpenFilesCheck files;
        init = k2::readDataLinkFile(file.path());
    } catch (const k2::DataError& e) {
        k2fuzz::checkMessage(e);
        if (std::string_view(e.what()).find(file.path()) == std::string_view::npos)
            k2fuzz::fault(std::string("a data-link failure that does not name the file: ") +
                          e.what());
        return 0;
    }
    if (init != k2::dataLinkInitString(bytes, file.path()))
        k2fuzz::fault("the file and its bytes give different init strings");
    if (init.empty()) k2fuzz::fault("an empty init string");
    if (!k2fuzz::isValidUtf8(init)) k2fuzz::fault("an init string that is no valid UTF-8");
    if (init.find('\n') != std::string::npos) k2fuzz::fault("an init string of more than one line");
    if (init.front() == '[' || init.front() == ';')
        k2fuzz::fault("a section or comment line taken as the init string");
    checkSettings(k2::ConnectionString::parse(init));
    return 0;
}
