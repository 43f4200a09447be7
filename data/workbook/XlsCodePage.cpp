#include "data/workbook/XlsCodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "text/Gbk.h"

namespace k2::xls {

namespace {

// iconv from a Windows code page to UTF-16.
std::u16string codepageToUtf16(const std::uint8_t* data, std::size_t size, std::uint16_t codepage) {
    std::string name = codepage == 10000 || codepage == 32768 ? "MACINTOSH"
                       : codepage == 367                      ? "ASCII"
                                                              : "CP" + std::to_string(codepage);
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-16LE", "CP1252");
    std::u16string out;
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (std::size_t i = 0; i < size; ++i) out.push_back(data[i]);
        return out;
    }
    std::string bytes(size * 4 + 4, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
    std::size_t inLeft = size;
    char* outPtr = bytes.data();
    std::size_t outLeft = bytes.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG || outLeft < 2) break;
        // A byte the code page lacks stands for itself.
        *outPtr++ = '?';
        *outPtr++ = 0;
        outLeft -= 2;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    const std::size_t produced = (bytes.size() - outLeft) / 2;
    out.resize(produced);
    std::memcpy(out.data(), bytes.data(), produced * 2);
    return out;
}

}  // namespace

std::string codePageToGbk(const std::uint8_t* data, std::size_t size, std::uint16_t codePage) {
    bool ascii = true;
    for (std::size_t i = 0; i < size && ascii; ++i) ascii = data[i] < 0x80;
    if (ascii || codePage == 936) return std::string(reinterpret_cast<const char*>(data), size);
    return text::utf16ToGbk(codepageToUtf16(data, size, codePage));
}

}  // namespace k2::xls
