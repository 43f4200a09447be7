#include "data/workbook/XlsCodePage.h"

#include <iconv.h>

#include <QCoreApplication>
#include <QString>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "data/workbook/WorkbookError.h"
#include "text/Gbk.h"

namespace k2::xls {

namespace {

// Code pages that iconv knows by another name than CP and the number.
struct Alias {
    std::uint16_t codePage;
    const char* name;
};
constexpr Alias kAliases[] = {
    {367, "ASCII"},
    {10000, "MACINTOSH"},  // Mac Roman
    // Apple's CJK code pages are these standards plus a few single bytes of
    // their own (0x80, 0xA0, 0xFD–0xFF), which become "?".
    {10001, "SHIFT_JIS"},  // Mac Japanese
    {10002, "BIG5"},       // Mac Traditional Chinese
    {10003, "EUC-KR"},     // Mac Korean
    {10007, "MAC-CYRILLIC"},
    {10008, "EUC-CN"},  // Mac Simplified Chinese (GB 2312)
    {10017, "MAC-UK"},  // Mac Ukrainian
    {10029, "MAC-CENTRALEUROPE"},
    {10079, "MAC-IS"},     // Mac Icelandic
    {32768, "MACINTOSH"},  // Mac Roman, as Excel 2.x–4.0 for the Macintosh wrote it
    {32769, "CP1252"},     // Windows Latin 1, as Excel 2.x–4.0 wrote it
};

class Converter {
public:
    explicit Converter(const std::string& name) : cd_(iconv_open("UTF-16LE", name.c_str())) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::u16string toUtf16(const std::uint8_t* data, std::size_t size) {
        std::string bytes(size * 4 + 4, '\0');
        char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
        std::size_t inLeft = size;
        char* outPtr = bytes.data();
        std::size_t outLeft = bytes.size();
        while (inLeft > 0) {
            if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG || outLeft < 2) break;
            // A byte the code page lacks becomes "?".
            *outPtr++ = '?';
            *outPtr++ = 0;
            outLeft -= 2;
            ++in;
            --inLeft;
        }
        const std::size_t produced = (bytes.size() - outLeft) / 2;
        std::u16string out(produced, u'\0');
        std::memcpy(out.data(), bytes.data(), produced * 2);
        return out;
    }

private:
    iconv_t cd_;
};

}  // namespace

std::string iconvCodePageName(std::uint16_t codePage) {
    for (const Alias& a : kAliases)
        if (a.codePage == codePage) return a.name;
    // The Mac code pages without a converter, and UTF-16 (1200), which
    // cannot hold the byte strings of BIFF5, are no "CP" names of iconv.
    if (codePage >= 10000 || codePage == 1200) return std::string();
    return "CP" + std::to_string(codePage);
}

std::string codePageToGbk(const std::uint8_t* data, std::size_t size, std::uint16_t codePage) {
    bool ascii = true;
    for (std::size_t i = 0; i < size && ascii; ++i) ascii = data[i] < 0x80;
    if (ascii || codePage == 936) return std::string(reinterpret_cast<const char*>(data), size);
    const std::string name = iconvCodePageName(codePage);
    if (name.empty()) throw UnknownCodePage{codePage};
    Converter converter(name);
    if (!converter.ok()) throw UnknownCodePage{codePage};
    return text::utf16ToGbk(converter.toUtf16(data, size));
}

DataError unknownCodePageError(const std::string& path, std::uint16_t codePage) {
    const QString file = workbook::fileNameOf(path);
    DataError error(QCoreApplication::translate(
                        "workbook",
                        "The workbook \"%1\" is written in code page %2, which this tool cannot "
                        "convert. Open it in Excel or LibreOffice and save it again as an Excel "
                        "97–2003 workbook (*.xls).")
                        .arg(file)
                        .arg(codePage)
                        .toStdString());
    error.at(PlaceKind::File, path);
    return error;
}

}  // namespace k2::xls
