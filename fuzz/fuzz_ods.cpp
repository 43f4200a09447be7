// The .ods reader: the input is content.xml, put into a zip package with
// the mimetype of a spreadsheet. The first table's rows are cut into pieces
// of a few bytes, parsed on threads, and the cells (or the failure) must be
// those of the sequential parse.
#include <cstdint>

#include "FuzzSupport.h"
#include "WorkbookDump.h"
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
    k2fuzz::checkPiecesMatchSequentialRead(file.path());
    k2fuzz::exerciseWorkbook(file.path());
    return 0;
}
