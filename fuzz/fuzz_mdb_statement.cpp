// The mapping store's statement parser over any text, and every statement it
// takes run over a small tabledef: a failure is a DataError with a message in
// UTF-8, and a result keeps only rows that match and in the asked order. The
// same text goes through the ":name" parameter parser of every query.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "data/Dataset.h"
#include "data/jet/MdbStatement.h"

namespace {

const k2::MdbRows& table() {
    using V = k2::MdbValue;
    static const k2::MdbRows t = [] {
        k2::MdbRows r;
        r.columns = {"fver", "ftable", "fid", "source", "descend", "ftype", "fwidth", "\xC3\xFB"};
        r.rows = {
            {V::ofText("k2"), V::ofText("spda"), V::ofInteger(2), V::ofText("name"),
             V::ofText("spmc"), V::ofText("text"), V::ofInteger(40), V::null()},
            {V::ofText("K2"), V::ofText("spda"), V::ofInteger(1), V::ofText("=spbh"),
             V::ofText("objid"), V::null(), V::ofNumber(7.5), V::ofText("\xD6\xD0")},
            {V::ofText("k2"), V::ofText("spdw"), V::ofInteger(1), V::ofText("barcode"),
             V::ofText("sptm"), V::ofText("int"), V::ofNumber(-0.0), V::ofText("a'b")},
            {V::null(), V::ofText("SPDW"), V::ofInteger(-3), V::ofText(""), V::ofText("x"),
             V::ofText("float"), V::ofInteger(1LL << 40), V::ofText("\xD6Z")},
        };
        return r;
    }();
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view sql(reinterpret_cast<const char*>(data), size);

    // Each marker ":name" becomes one "?"; everything else stays as it is.
    std::string positional;
    std::vector<std::string> names;
    k2::parseParameterMarkers(sql, positional, names);
    std::size_t removed = 0;
    for (const auto& name : names) {
        if (name.empty()) k2fuzz::fault("a parameter marker without a name");
        removed += name.size();
    }
    if (positional.size() + removed != sql.size())
        k2fuzz::fault("the positional statement is not the text with each marker made \"?\"");

    k2::MdbSelect select;
    try {
        select = k2::parseMdbSelect(sql);
    } catch (const k2::DataError& e) {
        k2fuzz::checkMessage(e);
        return 0;
    }
    if (select.table.empty() && sql.find("[]") == std::string_view::npos)
        k2fuzz::fault("a statement was taken without a table name");

    k2::MdbRows result;
    try {
        result = k2::evaluateMdbSelect(select, table());
    } catch (const k2::DataError& e) {
        k2fuzz::checkMessage(e);
        return 0;
    }
    const std::size_t width =
        select.columns.empty() ? table().columns.size() : select.columns.size();
    if (result.columns.size() != width) k2fuzz::fault("the result has the wrong number of columns");
    if (result.rows.size() > table().rows.size())
        k2fuzz::fault("the result has more rows than the table");
    for (const auto& row : result.rows) {
        if (row.size() != width) k2fuzz::fault("a result row has the wrong number of values");
    }
    // Each sort key orders the rows that the keys before it leave tied.
    if (select.columns.empty()) {
        for (std::size_t i = 1; i < result.rows.size(); ++i) {
            for (const auto& key : select.orderBy) {
                const int col = result.columnIndex(key.column);
                if (col < 0) k2fuzz::fault("a sort column vanished from the result");
                int c = k2::compareMdbValues(result.rows[i - 1][col], result.rows[i][col]);
                if (key.descending) c = -c;
                if (c > 0) k2fuzz::fault("the result is not in the order asked for");
                if (c < 0) break;
            }
        }
    }
    // Reading every value in the three ways fails only with a DataError.
    auto cursor = k2::makeMdbCursor(std::move(result), "fuzz");
    for (int row = 0; row < cursor->rowCount(); ++row) {
        for (const auto& column : table().columns) {
            if (!cursor->hasField(column)) continue;
            try {
                (void)cursor->text(row, column);
                (void)cursor->integer(row, column);
                (void)cursor->number(row, column);
            } catch (const k2::DataError& e) {
                k2fuzz::checkMessage(e);
            }
        }
    }
    return 0;
}
