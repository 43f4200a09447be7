// The .ods reader: the input is content.xml, put into a zip package with
// the mimetype of a spreadsheet.
#include <cstdint>

#include "FuzzSupport.h"
#include "XlsExercise.h"
#include "ZipWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const k2fuzz::ScratchFile file("workbook.ods");
    const std::string zip = k2fuzz::storedZip({
        {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        {"content.xml", std::string(reinterpret_cast<const char*>(data), size)},
    });
    k2fuzz::writeFile(file.path(), reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size());
    const k2fuzz::OpenFilesCheck files;
    k2fuzz::exerciseWorkbook(file.path());
    return 0;
}
