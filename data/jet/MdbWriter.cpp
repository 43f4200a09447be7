// Page layouts as the Jet file format is publicly described: the header page
// with its RC4-masked part, table definition pages, data pages with their
// row offset tables, and page usage maps stored as rows.
//
// The file written:
//   page 0  header
//   page 1  a data page holding the usage maps of both tables and of the
//           catalog's long-value column
//   page 2  definition of MSysObjects (the catalog; readers look for it here)
//   page 3  the catalog's rows
//   page 4  definition of tabledef
//   page 5… tabledef's rows
//
// Table definitions and the catalog's rows are laid out as Access lays them
// out (compared field by field with files that Access 97 and 2000 wrote):
// the constants it writes, the end-of-list marker, the containers of objects.
#include "data/jet/MdbWriter.h"

#include "data/jet/JetLayout.h"
#include "data/jet/MdbFile.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <variant>

#include "text/Gbk.h"
#include "text/LittleEndian.h"
#include "text/Utf8.h"

namespace k2::mapping {

namespace {

constexpr std::uint32_t kUsageMapPage = 1;
constexpr std::uint32_t kCatalogDefPage = 2;
constexpr std::uint32_t kCatalogDataPage = 3;
constexpr std::uint32_t kTableDefPage = 4;
constexpr std::uint32_t kFirstTableDataPage = 5;
constexpr std::uint16_t kSortGeneral = 0x0409;
constexpr std::uint16_t kCodePageGbk = 936;
constexpr size_t kMaxRowsPerPage = 255;

using jet::Layout;

enum ColType : std::uint8_t {
    kInt = jet::kTypeInt,
    kLong = jet::kTypeLong,
    kText = jet::kTypeText,
    kOle = jet::kTypeOle
};

struct Column {
    std::string name;  // ASCII
    ColType type;
};

bool isFixed(ColType t) {
    return t == kInt || t == kLong;
}
int fixedSize(ColType t) {
    return t == kInt ? 2 : 4;
}

// A field value: an integer for the numeric types, UTF-8 text for text.
using Value = std::optional<std::variant<std::int32_t, std::string>>;
using Row = std::vector<Value>;

struct Table {
    std::string name;
    bool system = false;
    std::vector<Column> columns;
    std::vector<Row> rows;
};

// Values at a place of a page being built.
void put16(std::vector<unsigned char>& b, size_t at, std::uint32_t v) {
    text::writeLe16(b.data() + at, v);
}
void put32(std::vector<unsigned char>& b, size_t at, std::uint32_t v) {
    text::writeLe32(b.data() + at, v);
}

// A refusal of the writer, in the user's language: k2mapping prints it after
// the name of the CSV file.
std::runtime_error writeError(const QString& what) {
    return std::runtime_error(what.toStdString());
}

QString q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

std::runtime_error tooLong(const std::string& utf8) {
    return writeError(
        QCoreApplication::translate("jet", "the text \"%1\" is longer than 255 characters")
            .arg(q(utf8)));
}

// UTF-8 to UTF-16 code units; an invalid sequence is a failure, since the
// text came from a file the user wrote.
std::u16string toUtf16(const std::string& s) {
    std::optional<std::u16string> units = text::utf8ToUtf16(s);
    if (!units)
        throw writeError(
            QCoreApplication::translate("jet", "the text \"%1\" is not valid UTF-8").arg(q(s)));
    return std::move(*units);
}

class Writer {
public:
    explicit Writer(const WriteOptions& options)
        : options_(options),
          jet4_(options.version == JetVersion::Jet4),
          layout_(jet4_ ? jet::kJet4 : jet::kJet3),
          pageSize_(layout_.pageSize),
          dataHeader_(layout_.dataHeaderSize()) {}

    std::vector<unsigned char> build(const Table& catalogTemplate, const Table& table) {
        // Lay out the user table's rows first: the catalog needs no page count
        // of it, but the usage map does.
        std::vector<std::vector<unsigned char>> tableRows;
        for (const Row& r : table.rows) tableRows.push_back(encodeRow(table, r));
        const auto tablePages = packRows(tableRows, kTableDefPage);

        std::vector<std::vector<unsigned char>> catalogRows;
        for (const Row& r : catalogTemplate.rows)
            catalogRows.push_back(encodeRow(catalogTemplate, r));
        const auto catalogPages = packRows(catalogRows, kCatalogDefPage);
        if (catalogPages.size() != 1)
            throw writeError(
                QCoreApplication::translate("jet", "the catalog does not fit one page"));

        const std::uint32_t pageCount =
            kFirstTableDataPage + static_cast<std::uint32_t>(tablePages.size());
        std::vector<unsigned char> file(static_cast<size_t>(pageCount) * pageSize_, 0);
        auto place = [&](std::uint32_t page, const std::vector<unsigned char>& bytes) {
            std::memcpy(file.data() + static_cast<size_t>(page) * pageSize_, bytes.data(),
                        bytes.size());
        };

        place(0, headerPage());
        std::vector<std::uint32_t> catalogData{kCatalogDataPage};
        std::vector<std::uint32_t> tableData;
        for (std::uint32_t i = 0; i < tablePages.size(); ++i)
            tableData.push_back(kFirstTableDataPage + i);
        // Two maps for each table, then two (empty) for each long-value column.
        std::vector<std::vector<unsigned char>> maps{
            usageMap(catalogData, pageCount), usageMap({}, pageCount),
            usageMap(tableData, pageCount), usageMap({}, pageCount)};
        std::uint32_t nextMap = 4;
        auto longValueMaps = [&](const Table& t) {
            std::vector<std::uint32_t> rows;
            for (const Column& c : t.columns) {
                if (c.type != kOle) continue;
                rows.push_back(nextMap);
                nextMap += 2;
                maps.push_back(usageMap({}, pageCount));
                maps.push_back(usageMap({}, pageCount));
            }
            return rows;
        };
        const auto catalogLongMaps = longValueMaps(catalogTemplate);
        const auto tableLongMaps = longValueMaps(table);
        place(kUsageMapPage, dataPage(maps, 0));
        place(kCatalogDefPage,
              tableDefPage(catalogTemplate, catalogRows.size(), 0, catalogLongMaps));
        place(kCatalogDataPage, catalogPages[0]);
        place(kTableDefPage, tableDefPage(table, tableRows.size(), 2, tableLongMaps));
        for (std::uint32_t i = 0; i < tablePages.size(); ++i)
            place(kFirstTableDataPage + i, tablePages[i]);
        return file;
    }

private:
    std::vector<unsigned char> headerPage() const {
        std::vector<unsigned char> p(pageSize_, 0);
        p[1] = 0x01;
        std::memcpy(&p[jet::kSignatureOffset], jet::kJetSignature, sizeof jet::kJetSignature);
        p[jet::kVersionOffset] = jet4_ ? 0x01 : 0x00;
        // The masked part: code page, database key 0 (pages are not encoded),
        // no password, the sort order.
        put16(p, jet::kCodePageOffset, kCodePageGbk);
        put32(p, jet::kDatabaseKeyOffset, 0);
        put16(p, jet4_ ? jet::kSortOrderJet4Offset : jet::kSortOrderJet3Offset, kSortGeneral);
        jetRc4(jet::kHeaderKey, 4, &p[jet::kMaskedOffset], layout_.maskedLength);
        return p;
    }

    // Text as the format stores it: GBK bytes in Jet 3; in Jet 4 UCS-2, or
    // its compressed form (0xFF 0xFE, then one byte per character) when every
    // character fits one byte and that is shorter.
    std::vector<unsigned char> encodeText(const std::string& utf8) const {
        std::vector<unsigned char> out;
        if (!jet4_) {
            const std::string gbk = text::utf8ToGbk(utf8);
            if (toUtf16(utf8).size() > 255) throw tooLong(utf8);
            if (text::gbkToUtf8(gbk) != utf8) {
                throw writeError(QCoreApplication::translate(
                                     "jet",
                                     "the text \"%1\" has characters that GBK lacks, which a Jet 3 "
                                     "file cannot hold; write a Jet 4 file (leave out --jet3)")
                                     .arg(q(utf8)));
            }
            out.assign(gbk.begin(), gbk.end());
            return out;
        }
        const std::u16string u = toUtf16(utf8);
        if (u.size() > 255) throw tooLong(utf8);
        // Stored, U+FEFF is FF FE, which every reader takes for the mark of
        // compressed text.
        if (!u.empty() && u[0] == 0xFEFF) {
            throw writeError(QCoreApplication::translate(
                                 "jet",
                                 "the text \"%1\" begins with U+FEFF (a byte-order mark), which "
                                 "an Access file cannot hold at the start of a text; remove it")
                                 .arg(q(utf8)));
        }
        bool compressible = options_.compressText && u.size() > 2;
        for (char16_t c : u) compressible = compressible && c != 0 && c < 0x100;
        if (compressible) {
            out = {0xFF, 0xFE};
            for (char16_t c : u) out.push_back(static_cast<unsigned char>(c));
        } else {
            for (char16_t c : u) text::appendLe16(out, c);
        }
        return out;
    }

    // A row: the column count, the fixed-length values, the variable-length
    // values, their offsets in reverse order, and the null flags.
    std::vector<unsigned char> encodeRow(const Table& table, const Row& row) const {
        const size_t n = table.columns.size();
        std::vector<unsigned char> r;
        if (jet4_) {
            text::appendLe16(r, static_cast<std::uint32_t>(n));
        } else {
            r.push_back(static_cast<unsigned char>(n));
        }
        appendFixedValues(r, table, row);
        const std::vector<size_t> offsets = appendVarValues(r, table, row);
        std::vector<unsigned char> mask((n + 7) / 8, 0);
        for (size_t i = 0; i < n; ++i) {
            if (row[i]) mask[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
        }
        appendVarOffsets(r, offsets, mask.size());
        r.insert(r.end(), mask.begin(), mask.end());
        return r;
    }

    // Fixed-length values in column order; a null keeps its place.
    static void appendFixedValues(std::vector<unsigned char>& r, const Table& table,
                                  const Row& row) {
        for (size_t i = 0; i < table.columns.size(); ++i) {
            const Column& c = table.columns[i];
            if (!isFixed(c.type)) continue;
            const std::int32_t v = row[i] ? std::get<std::int32_t>(*row[i]) : 0;
            if (c.type == kInt) {
                text::appendLe16(r, static_cast<std::uint16_t>(v));
            } else {
                text::appendLe32(r, static_cast<std::uint32_t>(v));
            }
        }
    }

    // Variable-length values, each starting at its offset; a null has none.
    std::vector<size_t> appendVarValues(std::vector<unsigned char>& r, const Table& table,
                                        const Row& row) const {
        std::vector<size_t> offsets;
        for (size_t i = 0; i < table.columns.size(); ++i) {
            const Column& c = table.columns[i];
            if (isFixed(c.type)) continue;
            offsets.push_back(r.size());
            if (row[i] && c.type == kText) {
                const auto bytes = encodeText(std::get<std::string>(*row[i]));
                r.insert(r.end(), bytes.begin(), bytes.end());
            }
        }
        return offsets;
    }

    // The end of the values, the offsets from the last to the first, and
    // their count.
    void appendVarOffsets(std::vector<unsigned char>& r, const std::vector<size_t>& offsets,
                          size_t maskSize) const {
        const size_t eod = r.size();
        if (jet4_) {
            text::appendLe16(r, static_cast<std::uint32_t>(eod));
            for (size_t k = offsets.size(); k > 0; --k)
                text::appendLe16(r, static_cast<std::uint32_t>(offsets[k - 1]));
            text::appendLe16(r, static_cast<std::uint32_t>(offsets.size()));
            return;
        }
        // One-byte offsets; rows of 256 bytes or more would need a jump table.
        const size_t total = eod + 1 + offsets.size() + 1 + maskSize;
        if (total > 255) {
            throw writeError(QCoreApplication::translate(
                                 "jet",
                                 "a row needs %1 bytes, more than the 255 that this Jet 3 writer "
                                 "supports")
                                 .arg(total));
        }
        r.push_back(static_cast<unsigned char>(eod));
        for (size_t k = offsets.size(); k > 0; --k)
            r.push_back(static_cast<unsigned char>(offsets[k - 1]));
        r.push_back(static_cast<unsigned char>(offsets.size()));
    }

    // Data pages: rows stored from the end of the page towards its header,
    // their offsets in a table after the header.
    std::vector<unsigned char> dataPage(const std::vector<std::vector<unsigned char>>& rows,
                                        std::uint32_t owner) const {
        std::vector<unsigned char> p(pageSize_, 0);
        p[0] = static_cast<unsigned char>(jet::PageKind::Data);
        p[1] = 0x01;
        put32(p, layout_.dataOwner, owner);
        put16(p, layout_.dataRowCount, static_cast<std::uint32_t>(rows.size()));
        size_t end = pageSize_;
        for (size_t i = 0; i < rows.size(); ++i) {
            const size_t start = end - rows[i].size();
            std::memcpy(&p[start], rows[i].data(), rows[i].size());
            put16(p, layout_.rowOffsetEntry(static_cast<std::uint32_t>(i)),
                  static_cast<std::uint32_t>(start));
            end = start;
        }
        put16(p, layout_.dataFreeSpace,
              static_cast<std::uint32_t>(
                  end - layout_.rowOffsetEntry(static_cast<std::uint32_t>(rows.size()))));
        return p;
    }

    std::vector<std::vector<unsigned char>> packRows(
        const std::vector<std::vector<unsigned char>>& rows, std::uint32_t owner) const {
        std::vector<std::vector<unsigned char>> pages;
        std::vector<std::vector<unsigned char>> current;
        size_t free = pageSize_ - dataHeader_;
        for (const auto& r : rows) {
            if (r.size() + 2 > pageSize_ - dataHeader_) {
                throw writeError(
                    QCoreApplication::translate("jet", "a row of %1 bytes does not fit a page")
                        .arg(r.size()));
            }
            if (r.size() + 2 > free || current.size() == kMaxRowsPerPage) {
                pages.push_back(dataPage(current, owner));
                current.clear();
                free = pageSize_ - dataHeader_;
            }
            current.push_back(r);
            free -= r.size() + 2;
        }
        if (!current.empty() || pages.empty()) pages.push_back(dataPage(current, owner));
        return pages;
    }

    // A usage map of type 0: the first page it covers, then one bit per page.
    std::vector<unsigned char> usageMap(const std::vector<std::uint32_t>& pages,
                                        std::uint32_t pageCount) const {
        const size_t bitmapBytes = std::max<size_t>(jet4_ ? 64 : 128, (pageCount + 7) / 8);
        std::vector<unsigned char> m(5 + bitmapBytes, 0);
        m[0] = 0x00;
        put32(m, 1, 0);
        for (std::uint32_t pg : pages) m[5 + pg / 8] |= static_cast<unsigned char>(1u << (pg % 8));
        return m;
    }

    // The table definition: header, column entries, column names.
    // "longMaps" holds the first of the two map rows of each long-value column.
    std::vector<unsigned char> tableDefPage(const Table& t, size_t rowCount,
                                            std::uint32_t mapRowBase,
                                            const std::vector<std::uint32_t>& longMaps) const {
        std::vector<unsigned char> p = tableDefHeader(t, rowCount, mapRowBase);
        size_t fixedOffset = 0, varIndex = 0;
        for (size_t i = 0; i < t.columns.size(); ++i) {
            const Column& c = t.columns[i];
            appendColumnEntry(p, c, i, isFixed(c.type) ? fixedOffset : varIndex);
            if (isFixed(c.type)) {
                fixedOffset += static_cast<size_t>(fixedSize(c.type));
            } else {
                ++varIndex;
            }
        }
        for (const Column& c : t.columns) appendColumnName(p, c.name);
        appendLongValueMaps(p, t, longMaps);
        if (p.size() > pageSize_)
            throw writeError(
                QCoreApplication::translate("jet", "a table definition does not fit a page"));
        put32(p, layout_.defLength, static_cast<std::uint32_t>(p.size()));
        if (jet4_) {
            put16(p, layout_.defFreeSpace, static_cast<std::uint32_t>(pageSize_ - p.size() - 8));
        }
        p.resize(pageSize_, 0);
        return p;
    }

    std::vector<unsigned char> tableDefHeader(const Table& t, size_t rowCount,
                                              std::uint32_t mapRowBase) const {
        const Layout& l = layout_;
        const auto n = static_cast<std::uint32_t>(t.columns.size());
        std::uint32_t numVar = 0;
        for (const Column& c : t.columns) numVar += isFixed(c.type) ? 0 : 1;
        std::vector<unsigned char> p(l.defColumnsStart, 0);
        p[0] = static_cast<unsigned char>(jet::PageKind::TableDef);
        p[1] = 0x01;
        if (!jet4_) {
            p[2] = 'V';
            p[3] = 'C';
        }
        put32(p, l.defRowCount, static_cast<std::uint32_t>(rowCount));
        if (jet4_) {
            put32(p, l.defMagic, jet::kDefinitionMagic);
            p[l.defAutoNumberStep] = 1;
        }
        p[l.defTableType] = t.system ? jet::kSystemTable : jet::kUserTable;
        put16(p, l.defNextColumnNumber, n);
        put16(p, l.defNumVarCols, numVar);
        put16(p, l.defNumCols, n);
        put32(p, l.defUsageMap, jet::rowAddress(kUsageMapPage, mapRowBase));
        put32(p, l.defFreeMap, jet::rowAddress(kUsageMapPage, mapRowBase + 1));
        return p;
    }

    // "place" is the column's offset among the fixed-length values, or its
    // index among the variable-length ones.
    void appendColumnEntry(std::vector<unsigned char>& p, const Column& c, size_t index,
                           size_t place) const {
        const Layout& l = layout_;
        const bool fixed = isFixed(c.type);
        const std::uint32_t size =
            c.type == kText ? static_cast<std::uint32_t>(jet4_ ? 510 : 255)
                            : (fixed ? static_cast<std::uint32_t>(fixedSize(c.type)) : 0);
        const size_t at = p.size();
        p.resize(at + l.colEntry, 0);
        p[at] = c.type;
        if (jet4_) {
            put32(p, at + l.colMagic, jet::kDefinitionMagic);
        } else {
            put16(p, at + l.colOne, 1);
        }
        put16(p, at + l.colNumber, static_cast<std::uint32_t>(index));
        put16(p, at + l.colVarIndex, fixed ? 0 : static_cast<std::uint32_t>(place));
        put16(p, at + l.colIndex, static_cast<std::uint32_t>(index));
        if (c.type == kText) {
            put16(p, at + l.colSortOrder, kSortGeneral);
            if (!jet4_) put16(p, at + l.colCodePage, kCodePageGbk);
        }
        p[at + l.colFlags] = (fixed ? jet::kColumnFixed : 0) | jet::kColumnCanBeNull;
        if (jet4_ && c.type == kText && options_.compressText) {
            p[at + l.colFlags2] = jet::kColumnCompressedText;
        }
        put16(p, at + l.colFixedOffset, fixed ? static_cast<std::uint32_t>(place) : 0);
        put16(p, at + l.colSize, size);
    }

    // The page maps of the long-value columns, and the end of their list.
    static void appendLongValueMaps(std::vector<unsigned char>& p, const Table& t,
                                    const std::vector<std::uint32_t>& longMaps) {
        size_t k = 0;
        for (size_t i = 0; i < t.columns.size(); ++i) {
            if (t.columns[i].type != kOle) continue;
            text::appendLe16(p, static_cast<std::uint32_t>(i));
            text::appendLe32(p, jet::rowAddress(kUsageMapPage, longMaps[k]));
            text::appendLe32(p, jet::rowAddress(kUsageMapPage, longMaps[k] + 1));
            ++k;
        }
        text::appendLe16(p, jet::kEndOfList);
    }

    // A name: its length in bytes, then UCS-2 (Jet 4) or one byte a character.
    void appendColumnName(std::vector<unsigned char>& p, const std::string& name) const {
        if (jet4_) {
            text::appendLe16(p, static_cast<std::uint32_t>(name.size() * 2));
            for (char ch : name) text::appendLe16(p, static_cast<unsigned char>(ch));
        } else {
            p.push_back(static_cast<unsigned char>(name.size()));
            p.insert(p.end(), name.begin(), name.end());
        }
    }

    WriteOptions options_;
    bool jet4_;
    const Layout& layout_;
    size_t pageSize_;
    size_t dataHeader_;
};

Value text(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return Value(std::in_place, *s);
}
Value integer(const std::optional<std::int32_t>& v) {
    if (!v) return std::nullopt;
    return Value(std::in_place, *v);
}

}  // namespace

std::vector<unsigned char> buildMappingDatabase(const std::vector<TabledefRow>& rows,
                                                const WriteOptions& options) {
    Table mapping;
    mapping.name = "tabledef";
    mapping.columns = {{"fver", kText},    {"ftable", kText}, {"fid", kLong},   {"source", kText},
                       {"descend", kText}, {"ftype", kText},  {"fwidth", kLong}};
    for (const TabledefRow& m : rows) {
        mapping.rows.push_back({text(m.fver), text(m.ftable), integer(m.fid), text(m.source),
                                text(m.descend), text(m.ftype), integer(m.fwidth)});
    }

    // The catalog: the containers, a row for itself and one for tabledef. A
    // table's Id is the page of its definition; flags mark system objects.
    Table catalog;
    catalog.name = "MSysObjects";
    catalog.system = true;
    catalog.columns = {{"Id", kLong},  {"ParentId", kLong}, {"Name", kText},
                       {"Type", kInt}, {"Flags", kLong},    {"LvProp", kOle}};
    // The containers as Access makes them; every table's parent is "Tables",
    // through which readers find the tables.
    const auto id = [](std::uint32_t v) { return integer(static_cast<std::int32_t>(v)); };
    for (const auto& [containerId, name] :
         {std::pair{jet::kTablesContainerId, "Tables"},
          std::pair{jet::kDatabasesContainerId, "Databases"},
          std::pair{jet::kRelationshipsContainerId, "Relationships"}}) {
        catalog.rows.push_back({id(containerId), id(jet::kCatalogRootId), text(std::string(name)),
                                integer(jet::kObjectContainer), id(jet::kContainerFlags),
                                std::nullopt});
    }
    catalog.rows.push_back({integer(kCatalogDefPage), id(jet::kTablesContainerId),
                            text(std::string("MSysObjects")), integer(jet::kObjectTable),
                            id(jet::kSystemObjectFlags), std::nullopt});
    catalog.rows.push_back({integer(kTableDefPage), id(jet::kTablesContainerId), text(mapping.name),
                            integer(jet::kObjectTable), integer(0), std::nullopt});

    return Writer(options).build(catalog, mapping);
}

}  // namespace k2::mapping
