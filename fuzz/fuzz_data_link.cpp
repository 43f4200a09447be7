// The data-link file reader over any file, in the ways such a file is
// written. The first byte picks the way; the rest is the content:
//   0: the bytes as they are (any encoding, byte-order mark or none);
//   1: the rest is text, written as UTF-16LE with its byte-order mark, as
//      Windows writes the file;
//   2: the rest is text, written as UTF-8 with its byte-order mark;
//   3: the rest is text, written as UTF-16LE without a byte-order mark.
// The init string must come out as UTF-8, one line, and parse as a
// connection string; a failure must be a DataError naming the file.
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "data/ConnectionString.h"
#include "data/DataLinkFile.h"

namespace {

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
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string bytes;
    switch (data[0] % 4) {
        case 0: bytes = std::string(rest); break;
        case 1: bytes = utf16le(rest, true); break;
        case 2: bytes = "\xEF\xBB\xBF" + std::string(rest); break;
        case 3: bytes = utf16le(rest, false); break;
    }

    static const k2fuzz::ScratchFile file("target.udl");
    k2fuzz::writeFile(file.path(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::string init;
    try {
        init = k2::readDataLinkFile(file.path());
    } catch (const k2::DataError& e) {
        k2fuzz::checkMessage(e);
        if (std::string_view(e.what()).find(file.path()) == std::string_view::npos)
            k2fuzz::fault(std::string("a data-link failure that does not name the file: ") + e.what());
        return 0;
    }
    if (init != k2::dataLinkInitString(bytes, file.path()))
        k2fuzz::fault("the file and its bytes give different init strings");
    if (init.empty()) k2fuzz::fault("an empty init string");
    if (!k2fuzz::isValidUtf8(init)) k2fuzz::fault("an init string that is no valid UTF-8");
    if (init.find('\n') != std::string::npos) k2fuzz::fault("an init string of more than one line");
    if (init.front() == '[' || init.front() == ';') k2fuzz::fault("a section or comment line taken as the init string");
    (void)k2::ConnectionString::parse(init);
    return 0;
}
