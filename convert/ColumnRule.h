// One mapping row as the run reads it: the target column and the rule that
// fills it.
#pragma once

#include <cstdint>
#include <string>

namespace k2 {

// source and descend are trimmed, ftype is as stored.
struct ColumnRule {
    std::int32_t fid = 0;
    std::string source;
    std::string descend;
    std::string ftype;
    std::int32_t fwidth = 0;
    // The worksheet column that a computed rule reads (=spbh(X), =zjm(X)),
    // found once when the mapping is read; empty for the others.
    std::string column;

    bool computed() const { return !source.empty() && source[0] == '='; }
};

}  // namespace k2
