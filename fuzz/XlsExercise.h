// Reads a workbook file of any format the way the system does, as far as it goes: open it,
// decode every worksheet, and read cells through the worksheet table by
// column name in all three ways. Every failure must be a DataError with a
// UTF-8 message; the decoded cells must keep the promises of workbook::Sheet.
#pragma once

#include <algorithm>
#include <string>

#include "FuzzSupport.h"
#include "data/ConnectionString.h"
#include "data/workbook/CellFormat.h"
#include "data/workbook/WorkbookBackend.h"
#include "data/workbook/XlsReader.h"

namespace k2fuzz {

// Rows read cell by cell for every column (beyond them only cells that hold a
// value), and the columns read: enough for every code path, small enough that
// a sheet with a cell at row 65 535 stays fast.
constexpr int kDenseRows = 32;
constexpr int kDenseColumns = 32;
constexpr int kWidestTable = 4096;

inline void checkSheet(const k2::workbook::Sheet& sheet) {
    const k2::workbook::Cell* previous = nullptr;
    for (int row = 0; row < sheet.rows(); ++row) {
        for (const auto* c = sheet.rowBegin(row); c != sheet.rowEnd(row); ++c) {
            if (c->row != static_cast<std::uint32_t>(row)) fault("a cell stands in the wrong row");
            if (c->col >= sheet.columns()) fault("a cell lies right of the last column");
            if (previous &&
                !(previous->row < c->row || (previous->row == c->row && previous->col < c->col)))
                fault("the cells are not sorted by row and column, one per position");
            if (sheet.find(c->row, c->col) != c) fault("find() misses a stored cell");
            (void)sheet.text(*c);
            previous = c;
        }
    }
}

// The names the worksheet table gives its columns, as far as a header cell
// that holds text or a number shows them; others are skipped.
inline std::string headerName(const k2::workbook::Sheet& sheet, int col) {
    const auto* head = sheet.find(0, col);
    if (!head) return "F" + std::to_string(col + 1);
    if (head->kind == k2::workbook::CellKind::Text) return std::string(sheet.text(*head));
    if (head->kind == k2::workbook::CellKind::Number)
        return k2::workbook::formatGeneral(head->number);
    if (head->kind == k2::workbook::CellKind::Boolean) return head->number != 0 ? "1" : "0";
    return std::string();
}

inline void readCell(const k2::Cursor& cursor, int row, const std::string& name) {
    try {
        (void)cursor.text(row, name);
    } catch (const k2::DataError& e) {
        checkMessage(e);
    }
    try {
        (void)cursor.integer(row, name);
    } catch (const k2::DataError& e) {
        checkMessage(e);
    }
    try {
        (void)cursor.number(row, name);
    } catch (const k2::DataError& e) {
        checkMessage(e);
    }
}

inline void exerciseWorkbookFile(const std::string& path) {
    const std::unique_ptr<k2::workbook::WorkbookFile> opened = [&] {
        try {
            return k2::workbook::openWorkbookFile(path);
        } catch (const k2::DataError& e) {
            checkMessage(e);
            throw;
        }
    }();
    std::unique_ptr<k2::Backend> backend;
    try {
        backend = k2::openWorkbookBackend(
            k2::ConnectionString::parse(k2::workbookConnectionString(path)));
    } catch (const k2::DataError& e) {
        fault(std::string("the worksheet table fails to open a workbook that opens: ") + e.what());
    }
    const k2::workbook::WorkbookFile& workbook = *opened;

    const auto& names = workbook.sheetNames();
    for (int index = 0; index < static_cast<int>(names.size()); ++index) {
        k2::workbook::Sheet sheet;
        try {
            sheet = workbook.readSheet(index);
        } catch (const k2::DataError& e) {
            checkMessage(e);
            continue;
        }
        checkSheet(sheet);

        // The table of that name; a name that an earlier worksheet shares opens that one.
        // A worksheet as wide as 65 536 columns costs the table a second to name
        // them all under the sanitizers; Excel 97–2003 writes at most 256.
        if (workbook.findSheet(names[index]) != index) continue;
        if (sheet.columns() > kWidestTable) continue;
        std::unique_ptr<k2::Cursor> cursor;
        try {
            cursor = backend->openTable(names[index] + "$");
        } catch (const k2::DataError& e) {
            checkMessage(e);
            continue;
        }
        const int rows = cursor->rowCount();
        if (rows != std::max(sheet.rows() - 1, 0))
            fault("the table's row count differs from the sheet's");
        const int columns = std::min(sheet.columns(), kDenseColumns);
        std::vector<std::string> header;
        for (int col = 0; col < sheet.columns(); ++col) header.push_back(headerName(sheet, col));
        for (int row = 0; row < rows; ++row) {
            if (row < kDenseRows) {
                for (int col = 0; col < columns; ++col) {
                    if (!header[col].empty() && cursor->hasField(header[col]))
                        readCell(*cursor, row, header[col]);
                }
            } else {
                for (const auto* c = sheet.rowBegin(row + 1); c != sheet.rowEnd(row + 1); ++c) {
                    const std::string& name = header[c->col];
                    if (!name.empty() && cursor->hasField(name)) readCell(*cursor, row, name);
                }
            }
        }
        // A column the worksheet lacks, once: its message lists every column,
        // which a worksheet of 65 536 columns makes long.
        if (index == 0) {
            try {
                (void)cursor->text(0, "\x01no such column");
                fault("a column the worksheet lacks reads");
            } catch (const k2::DataError& e) {
                checkMessage(e);
            }
        }
    }
    (void)workbook.findSheet("Sheet1");
}

inline void exerciseWorkbook(const std::string& path) {
    try {
        exerciseWorkbookFile(path);
    } catch (const k2::DataError&) {
        // Already checked where it was thrown.
    }
}

}  // namespace k2fuzz
