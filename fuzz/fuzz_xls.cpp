// The workbook reader over any file: the OLE2 container and the records in it.
#include <cstdint>

#include "FuzzSupport.h"
#include "XlsExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const k2fuzz::ScratchFile file("workbook.xls");
    k2fuzz::writeFile(file.path(), data, size);
    const k2fuzz::OpenFilesCheck files;
    k2fuzz::exerciseWorkbook(file.path());
    return 0;
}
