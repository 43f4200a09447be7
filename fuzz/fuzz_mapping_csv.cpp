// k2mapping's CSV reader over any text. What it takes must survive the
// whole way: printed as CSV and read again it gives the same rows, and
// written to a mapping store and read back through the Jet reader it gives
// the same values.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "data/jet/MdbFile.h"
#include "data/jet/MdbWriter.h"
#include "tools/k2mapping/MappingCsv.h"

namespace {

using k2::mapping::TabledefRow;

bool sameRow(const TabledefRow& a, const TabledefRow& b) {
    return a.fver == b.fver && a.ftable == b.ftable && a.fid == b.fid && a.source == b.source &&
           a.descend == b.descend && a.ftype == b.ftype && a.fwidth == b.fwidth;
}

k2::mapping::CsvRow csvRow(const TabledefRow& m) {
    auto number = [](const std::optional<std::int32_t>& v) {
        return v ? std::optional<std::string>(std::to_string(*v)) : std::nullopt;
    };
    return {m.fver, m.ftable, number(m.fid), m.source, m.descend, m.ftype, number(m.fwidth)};
}

bool allUtf8(const std::vector<TabledefRow>& rows) {
    for (const auto& m : rows) {
        for (const auto* t : {&m.fver, &m.ftable, &m.source, &m.descend, &m.ftype})
            if (*t && !k2fuzz::isValidUtf8(**t)) return false;
    }
    return true;
}

// The value that the Jet reader should give for a text or an integer.
void expectText(const k2::MdbValue& v, const std::optional<std::string>& want, const char* column) {
    if (!want) {
        if (!v.isNull()) k2fuzz::fault(std::string("a null ") + column + " reads back as a value");
        return;
    }
    if (v.kind != k2::MdbValue::Kind::Text || v.text != *want)
        k2fuzz::fault(std::string("the text of ") + column +
                      " does not read back: " + k2fuzz::hex(*want) + " reads " +
                      (v.kind == k2::MdbValue::Kind::Text ? k2fuzz::hex(v.text) : "no text"));
}

void expectInteger(const k2::MdbValue& v, const std::optional<std::int32_t>& want,
                   const char* column) {
    if (!want) {
        if (!v.isNull()) k2fuzz::fault(std::string("a null ") + column + " reads back as a value");
        return;
    }
    if (v.kind != k2::MdbValue::Kind::Integer || v.integer != *want)
        k2fuzz::fault(std::string("the integer of ") + column + " does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<TabledefRow> rows;
    try {
        rows = k2::mapping::parseMappingCsv(text);
    } catch (const k2::mapping::CsvError& e) {
        if (std::string_view(e.what()).substr(0, 5) != "line ")
            k2fuzz::fault(std::string("a CSV failure that names no line: ") + e.what());
        return 0;
    }

    std::vector<k2::mapping::CsvRow> printed;
    for (const auto& m : rows) printed.push_back(csvRow(m));
    const std::string csv = k2::mapping::formatMappingCsv(printed);
    std::vector<TabledefRow> again;
    try {
        again = k2::mapping::parseMappingCsv(csv);
    } catch (const k2::mapping::CsvError& e) {
        k2fuzz::fault(std::string("printed CSV does not read again: ") + e.what());
    }
    if (again.size() != rows.size()) k2fuzz::fault("printed CSV reads as another number of rows");
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!sameRow(rows[i], again[i])) k2fuzz::fault("printed CSV reads as other rows");

    // The Jet 4 store, as k2mapping writes it by default, read back in UTF-8
    // as dump reads it. Text that is no UTF-8 cannot come back as it went in.
    std::vector<unsigned char> mdb;
    try {
        mdb = k2::mapping::buildMappingDatabase(rows, {});
    } catch (const std::runtime_error&) {
        return 0;  // a value that does not fit, refused with a message
    }
    static const k2fuzz::ScratchFile file("format.mdb");
    k2fuzz::writeFile(file.path(), mdb.data(), mdb.size());
    k2::MdbRows table;
    try {
        const k2fuzz::OpenFilesCheck files;
        k2::checkMdbFile(file.path());
        table = k2::readMdbTable(file.path(), "tabledef", k2::MdbText::Utf8);
    } catch (const k2::DataError& e) {
        k2fuzz::fault(std::string("a mapping store that k2mapping wrote does not read: ") +
                      e.what());
    }
    if (table.rows.size() != rows.size())
        k2fuzz::fault("the store reads back another number of rows");
    if (!allUtf8(rows)) return 0;
    int col[7];
    for (int i = 0; i < 7; ++i) {
        col[i] = table.columnIndex(k2::mapping::kMappingColumns[i]);
        if (col[i] < 0) k2fuzz::fault("the store lacks a column of tabledef");
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& m = rows[r];
        const auto& v = table.rows[r];
        expectText(v[col[0]], m.fver, "fver");
        expectText(v[col[1]], m.ftable, "ftable");
        expectInteger(v[col[2]], m.fid, "fid");
        expectText(v[col[3]], m.source, "source");
        expectText(v[col[4]], m.descend, "descend");
        expectText(v[col[5]], m.ftype, "ftype");
        expectInteger(v[col[6]], m.fwidth, "fwidth");
    }
    return 0;
}
