// The CSV reader over any text: encoding and separator detection, quoting.
#include <cstdint>

#include "FuzzSupport.h"
#include "XlsExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const k2fuzz::ScratchFile file("list.csv");
    k2fuzz::writeFile(file.path(), data, size);
    k2fuzz::exerciseWorkbook(file.path());
    return 0;
}
