// The one failure type of the data-access layer and everything above it.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace k2 {

// The parts of a failure's "where", in the order a message lists them.
enum class PlaceKind {
    File,     // the workbook, format.mdb or the data-link file: a full path
    Sheet,    // the worksheet
    Row,      // the worksheet row as the spreadsheet numbers it (header = row 1)
    Column,   // the worksheet column
    Value,    // the cell's text
    Table,    // a table of the target or of format.mdb
    Field,    // a column of that table (a mapping row's descend)
    Mapping,  // a mapping row's source rule
};

struct Place {
    PlaceKind kind;
    std::string value;  // UTF-8
};

// A failure with a message fit for the user, in three parts:
//  - the headline, one line: what went wrong in plain words, and what to do;
//  - where it happened (file, sheet, row, column, value, table), one line each;
//  - last, marked as detail, the technical cause: the driver's message, the statement.
// Texts are UTF-8, already translated (QCoreApplication::translate), and never
// hold a password. A layer that knows more of the "where" adds it with at() as
// the failure passes through; each kind of place is kept once, the innermost.
class DataError : public std::runtime_error {
public:
    explicit DataError(const std::string& headline, std::string detail = {});

    DataError& at(PlaceKind kind, std::string value);
    // Appends to the detail, on a line of its own.
    DataError& addDetail(const std::string& detail);

    const std::string& headline() const { return headline_; }
    const std::vector<Place>& places() const { return places_; }
    const std::string& detail() const { return detail_; }
    // The place of the given kind, or nullptr.
    const std::string* place(PlaceKind kind) const;

    // The whole message: headline, places, detail.
    const char* what() const noexcept override { return text_.c_str(); }

private:
    void render();

    std::string headline_;
    std::vector<Place> places_;
    std::string detail_;
    std::string text_;
};

// A fault of the program itself rather than of the user's files or database
// (an operation a backend lacks, a statement the code built wrongly): a
// translated headline that asks the user to report it, and `detail`, the
// technical text in English, as the detail.
DataError programFault(const std::string& detail);

// The message of any failure that ends a command: a DataError's own; for
// another exception (a fault of the program, or of the system such as
// memory running out), programFault's headline with its text as the detail.
std::string failureMessage(const std::exception& e);

}  // namespace k2
