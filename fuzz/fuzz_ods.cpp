// The .ods reader: the input is content.xml, put into a zip package with
// the mimetype of a spreadsheet. The first table's rows are cut into pieces
// of a few bytes, parsed on threads, and the cells (or the failure) must be
// those of the sequential parse.
#include <cstdint>
#include <limits>

#include "FuzzSupport.h"
#include "WorkbookDump.h"
#include "XlsExercise.h"
#include "ZipWriter.h"
#include "data/workbook/ZipPackage.h"

namespace {

constexpr std::size_t kPieceBytes = 48;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const k2fuzz::ScratchFile file("workbook.ods");
    const std::string zip = k2fuzz::storedZip({
        {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        {"content.xml", std::string(reinterpret_cast<const char*>(data), size)},
    });
    k2fuzz::writeFile(file.path(), reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size());
    const k2fuzz::OpenFilesCheck files;
    constexpr auto kNever = std::numeric_limits<std::size_t>::max();
    k2::workbook::setXmlPieceSizesForTesting(kNever, kNever);
    const std::string sequential = k2fuzz::dumpWorkbook(file.path());
    k2::workbook::setXmlPieceSizesForTesting(kPieceBytes, 0);
    if (k2fuzz::dumpWorkbook(file.path()) != sequential)
        k2fuzz::fault("the table read in pieces differs from the sequential read");
    k2fuzz::exerciseWorkbook(file.path());
    return 0;
}
