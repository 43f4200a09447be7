// Every cell of every worksheet of a workbook file as text, or the failure:
// what the readers give, in a form two reads can be compared by.
#pragma once

#include <sstream>
#include <string>

#include "data/DataError.h"
#include "data/workbook/Sheet.h"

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

}  // namespace k2fuzz
