// Every cell of every worksheet of a workbook file as text, or the failure,
// and the check that reading rows in pieces changes nothing of it.
#pragma once

#include <limits>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "data/DataError.h"
#include "data/workbook/Sheet.h"
#include "data/workbook/ZipPackage.h"

namespace k2fuzz {

inline std::string dumpWorkbook(const std::string& path) {
    std::ostringstream out;
    try {
        const auto workbook = k2::workbook::openWorkbookFile(path);
        for (int index = 0; index < static_cast<int>(workbook->sheetNames().size()); ++index) {
            const k2::workbook::Sheet sheet = workbook->readSheet(index);
            out << "sheet " << index << ":\n";
            for (int row = 0; row < sheet.rows(); ++row) {
                for (const auto* c = sheet.rowBegin(row); c != sheet.rowEnd(row); ++c) {
                    out << c->row << ',' << c->col << ',' << static_cast<int>(c->kind) << ',';
                    if (c->kind == k2::workbook::CellKind::Text)
                        out << c->string << '=' << sheet.text(*c);
                    else
                        out << c->number;
                    out << '\n';
                }
            }
        }
    } catch (const k2::DataError& e) {
        out << "failure: " << e.what();
    }
    return out.str();
}

// Reads the workbook the sequential way, then with its rows cut into pieces
// of a few bytes: both must give the same cells or the same failure. The
// pieces stay that small for what the caller reads next.
inline void checkPiecesMatchSequentialRead(const std::string& path) {
    constexpr auto kNever = std::numeric_limits<std::size_t>::max();
    constexpr std::size_t kPieceBytes = 48;
    k2::workbook::setXmlPieceSizesForTesting(kNever, kNever);
    const std::string sequential = dumpWorkbook(path);
    k2::workbook::setXmlPieceSizesForTesting(kPieceBytes, 0);
    if (dumpWorkbook(path) != sequential)
        fault("the rows read in pieces differ from the sequential read");
}

}  // namespace k2fuzz
