// The reader of Excel 2.x–4.0 worksheets: the first byte of the input picks
// the version, whose worksheet BOF record the harness writes before the
// rest of the input, so that every input reaches the cell records.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "XlsExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const k2fuzz::ScratchFile file("worksheet.xls");
    // BIFF2: version and type; BIFF3 and 4: version, type and a build number.
    static const std::string bofs[] = {
        std::string("\x09\x00\x04\x00\x02\x00\x10\x00", 8),
        std::string("\x09\x02\x06\x00\x00\x00\x10\x00\x00\x00", 10),
        std::string("\x09\x04\x06\x00\x00\x00\x10\x00\x00\x00", 10),
    };
    std::string bytes = bofs[data[0] % 3];
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    k2fuzz::writeFile(file.path(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      bytes.size());
    const k2fuzz::OpenFilesCheck files;
    k2fuzz::exerciseWorkbook(file.path());
    return 0;
}
