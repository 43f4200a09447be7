// The Jet reader of the mapping store over any file: a damaged, truncated or
// foreign file must give a DataError, never a crash, a hang or a leak.
#include <cstdint>

#include "FuzzSupport.h"
#include "data/jet/MdbFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const k2fuzz::ScratchFile file("format.mdb");
    k2fuzz::writeFile(file.path(), data, size);
    const k2fuzz::OpenFilesCheck files;
    try {
        k2::checkMdbFile(file.path());
        const k2::MdbRows table = k2::readMdbTable(file.path(), "tabledef");
        for (const auto& row : table.rows)
            if (row.size() != table.columns.size())
                k2fuzz::fault("a row with the wrong number of values");
    } catch (const k2::DataError& e) {
        k2fuzz::checkMessage(e);
    }
    return 0;
}
