// The statements the mapping store answers, evaluated over the rows that the
// Jet reader yields: a select of "*" or a column list from one table, an
// optional where of column = 'text' terms joined by "and", and an optional
// order by one or more columns, each ascending or descending. Comparison and
// sorting follow Jet: text without regard to letter case, numbers as numbers,
// nulls first in ascending order; the sort is stable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/Backend.h"

namespace k2 {

// One field value of a mapping-store row. Text holds GBK bytes.
struct MdbValue {
    enum class Kind { Null, Integer, Number, Text };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double number = 0;
    std::string text;

    static MdbValue null() { return {}; }
    static MdbValue ofInteger(std::int64_t v) { return {Kind::Integer, v, 0, {}}; }
    static MdbValue ofNumber(double v) { return {Kind::Number, 0, v, {}}; }
    static MdbValue ofText(std::string gbk) { return {Kind::Text, 0, 0, std::move(gbk)}; }
    bool isNull() const { return kind == Kind::Null; }
};

// A table or a result: column names (GBK) and rows of values.
struct MdbRows {
    std::vector<std::string> columns;
    std::vector<std::vector<MdbValue>> rows;
    // The index of a column, matched without regard to ASCII letter case; -1 when absent.
    int columnIndex(std::string_view gbkName) const;
};

struct MdbSelect {
    struct Term {
        std::string column;  // GBK
        std::string value;   // GBK, the literal without its quotes
    };
    struct SortKey {
        std::string column;
        bool descending = false;
    };
    std::vector<std::string> columns;  // empty: "*"
    std::string table;
    std::vector<Term> where;
    std::vector<SortKey> orderBy;
};

// Parses a statement; anything outside the supported form is a DataError
// that quotes the statement and says what was expected.
MdbSelect parseMdbSelect(std::string_view gbkStatement);

// Runs a parsed statement over the rows of its table. A column that the
// table lacks is a DataError naming it and the table.
MdbRows evaluateMdbSelect(const MdbSelect& select, const MdbRows& table);

// Jet's order: null first, then numbers by value, then text without regard
// to letter case (ASCII letters; double-byte characters compare byte for byte).
int compareMdbValues(const MdbValue& a, const MdbValue& b);

// Reads as the data-access layer does: null gives "", 0 and 0; a number read
// as text gives its plain decimal form. "where" names the field for messages.
std::string mdbValueAsText(const MdbValue& v);
std::int32_t mdbValueAsInteger(const MdbValue& v, const std::string& where);
double mdbValueAsNumber(const MdbValue& v, const std::string& where);

// A cursor over a finished result. "source" names it in messages.
std::unique_ptr<Cursor> makeMdbCursor(MdbRows rows, std::string source);

}  // namespace k2
