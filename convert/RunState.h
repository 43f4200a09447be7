// The state of one conversion run, kept from its start to its end.
#pragma once

#include <cstdint>
#include <string>

namespace k2 {

struct RunState {
    std::string RunTimestamp;            // "yyyy-MM-dd hh:nn:ss", the same for every row
    std::int32_t CategoryCodeWidth = 2;  // byte length of a category prefix
    std::string RowProductNo;            // product number of the current worksheet row
    bool RowBarcodeGenerated = false;    // =zdytm() made a code for the current row
    bool RowBarcodeCut = false;          // =zdytm() kept a 69 barcode shorter than written
};

// The local date and time as "yyyy-MM-dd hh:nn:ss".
std::string currentTimestamp();

}  // namespace k2
