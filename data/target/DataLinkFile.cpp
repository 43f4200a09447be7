#include "data/target/DataLinkFile.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/FileError.h"
#include "data/RegularFile.h"
#include "data/target/TargetProviders.h"
#include "text/Gbk.h"
#include "text/Trim.h"
#include "text/Utf8.h"

namespace k2 {

namespace {

std::string fromUtf16(std::string_view bytes, bool littleEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(littleEndian ? (b0 | (b1 << 8)) : ((b0 << 8) | b1)));
    }
    return text::utf16ToUtf8(units);
}

// The file's text in UTF-8, whichever way it was written.
std::string decode(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return fromUtf16(bytes.substr(2), true);
    if (bytes.starts_with("\xFE\xFF")) return fromUtf16(bytes.substr(2), false);
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        // A mark before bytes that are no UTF-8 (an editor that got it wrong):
        // the bytes are read as ANSI, as without a mark.
        const std::string_view rest = bytes.substr(3);
        return text::isValidUtf8(rest) ? std::string(rest) : text::gbkToUtf8(rest);
    }
    // UTF-16LE that lost its byte-order mark still starts with "[" and a zero byte.
    if (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0) return fromUtf16(bytes, true);
    if (text::isValidUtf8(bytes)) return std::string(bytes);
    // Saved by a plain editor in the system's ANSI code page.
    return text::gbkToUtf8(bytes);
}

}  // namespace

std::string dataLinkInitString(std::string_view bytes, const std::string& path) {
    const std::string text = decode(bytes);
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = text::trimEnd(
            text::trimStart(rest.substr(0, end), text::kSpacesAndTabs), text::kLineEndBlanks);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Section headers ("[oledb]") and comments are not the init string.
        if (line.empty() || line.front() == '[' || line.front() == ';') continue;
        // A NUL would end the text wherever it is passed on as a C string:
        // a path cut short, a message cut off.
        if (line.find('\0') != std::string_view::npos) {
            throw fileError(QCoreApplication::translate(
                                "target",
                                "The data-link file %1 holds a NUL character in its connection "
                                "string, which no connection string holds. Write it again from "
                                "the template installed with the program.")
                                .arg(fileNameOf(path)),
                            path);
        }
        return std::string(line);
    }
    throw fileError(
        QCoreApplication::translate("target", "The data-link file %1 holds no connection string.")
            .arg(fileNameOf(path)),
        path);
}

std::string readDataLinkFile(const std::string& path) {
    checkRegularFile(path, FileRole::DataLink);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        throw fileError(
            QCoreApplication::translate("target", "The data-link file %1 does not exist.")
                .arg(fileNameOf(path)),
            path);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw fileError(
            QCoreApplication::translate("target", "The data-link file %1 cannot be read: %2.")
                .arg(fileNameOf(path), QString::fromLocal8Bit(std::strerror(errno))),
            path);
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        throw fileError(
            QCoreApplication::translate("target", "The data-link file %1 cannot be read.")
                .arg(fileNameOf(path)),
            path);
    std::string init = dataLinkInitString(bytes.str(), path);
    // From here on the program holds the file's passwords.
    holdDataLinkSecrets(ConnectionString::parse(init));
    return init;
}

}  // namespace k2
