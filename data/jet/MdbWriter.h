// A minimal writer of Access databases: a catalog (MSysObjects) with the
// rows that a reader needs to find the tables, and the table tabledef.
// Jet 4 is the format format.mdb is kept in; Jet 3 serves as a fixture of
// the older format and is limited to short rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace k2::mapping {

// One row of tabledef; text is UTF-8, an absent value is a null.
struct TabledefRow {
    std::optional<std::string> fver;
    std::optional<std::string> ftable;
    std::optional<std::int32_t> fid;
    std::optional<std::string> source;
    std::optional<std::string> descend;
    std::optional<std::string> ftype;
    std::optional<std::int32_t> fwidth;
};

enum class JetVersion { Jet3, Jet4 };

struct WriteOptions {
    JetVersion version = JetVersion::Jet4;
    // Jet 4 stores text as UCS-2; text whose characters all fit one byte may
    // be stored in the compressed form that Access writes by default.
    bool compressText = true;
};

// The bytes of a database holding the table tabledef with the given rows.
// Throws std::runtime_error when a value does not fit (text over 255
// characters, a Jet 3 row over 255 bytes).
std::vector<unsigned char> buildMappingDatabase(const std::vector<TabledefRow>& rows,
                                                const WriteOptions& options);

}  // namespace k2::mapping
