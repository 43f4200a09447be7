#include "data/jet/MdbFile.h"

#include <mdbtools.h>

#include <QCoreApplication>
#include <QString>

#include <iconv.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "data/DataError.h"
#include "data/FileError.h"
#include "data/RegularFile.h"
#include "data/jet/JetLayout.h"
#include "text/Gbk.h"
#include "text/LittleEndian.h"
#include "text/Utf8.h"

namespace k2 {

// The RC4 stream that masks part of the header page and, in an encoded
// database, every other page.
void jetRc4(const unsigned char* key, size_t keyLen, unsigned char* data, size_t len) {
    unsigned char s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % keyLen]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (size_t n = 0, i = 0, j = 0; n < len; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xFF];
    }
}

namespace {

constexpr std::uintmax_t kMaxFileSize = 512u * 1024 * 1024;
// A Text column holds at most 255 characters, 510 bytes in Jet 4.
constexpr int kMaxFixedBytes = 510;

using jet::Layout;

struct ColumnDef {
    int type = 0;
    int colNum = 0;
    int varNum = 0;
    bool fixed = false;
    int fixedOffset = 0;
    int size = 0;
};

struct TableDef {
    std::uint32_t page = 0;
    std::uint32_t usageMap = 0;  // the row address of the map of its pages
    int numVarCols = 0;
    std::vector<ColumnDef> columns;
};

struct Image {
    std::string path;
    std::vector<unsigned char> bytes;  // as on disk, handed to libmdb
    std::vector<unsigned char> plain;  // the pages unmasked when the database is encoded
    const Layout* layout = &jet::kJet4;
    bool jet4 = true;
    std::uint32_t pageCount = 0;
    std::uint32_t databaseKey = 0;  // of an encoded database
    std::uint32_t codePage = 0;     // of Jet 3 text, as the header names it
    // Rows that Access moved when they grew: where the data lies, and where
    // its pointer row stands (both as placeOf gives them).
    std::map<std::uint64_t, std::uint64_t> movedFrom;

    const unsigned char* page(std::uint32_t n) const {
        const auto& b = plain.empty() ? bytes : plain;
        return b.data() + static_cast<size_t>(n) * layout->pageSize;
    }
    bool isPageOf(std::uint32_t n, jet::PageKind kind) const {
        return n < pageCount && page(n)[0] == static_cast<unsigned char>(kind);
    }
};

[[noreturn]] void damaged(const Image& image, const std::string& detail) {
    throw fileError(QCoreApplication::translate(
                        "jet",
                        "The mapping file \"%1\" is damaged or truncated. Write it again from the "
                        "template that is installed with the program (k2mapping write).")
                        .arg(fileNameOf(image.path)),
                    image.path, detail);
}

std::vector<unsigned char> readWholeFile(const std::string& path) {
    checkRegularFile(path, FileRole::MappingStore);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw fileError(QCoreApplication::translate(
                            "jet", "The mapping store \"%1\" does not exist or is not a file.")
                            .arg(fileNameOf(path)),
                        path);
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec)
        throw fileError(
            QCoreApplication::translate("jet", "The mapping store \"%1\" cannot be read: %2.")
                .arg(fileNameOf(path), QString::fromStdString(ec.message())),
            path);
    if (size > kMaxFileSize) {
        throw fileError(QCoreApplication::translate(
                            "jet",
                            "The mapping file \"%1\" is too large to be a mapping file. Write it "
                            "again from the template that is installed with the program "
                            "(k2mapping write).")
                            .arg(fileNameOf(path)),
                        path, std::to_string(size) + " bytes");
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int error = errno;
        throw fileError(
            QCoreApplication::translate("jet",
                                        "The mapping store \"%1\" cannot be opened for reading%2.")
                .arg(fileNameOf(path),
                     error ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error))
                           : QString()),
            path);
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    if (size > 0 &&
        !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        throw fileError(
            QCoreApplication::translate("jet", "The mapping store \"%1\" cannot be read.")
                .arg(fileNameOf(path)),
            path);
    }
    return bytes;
}

// The signature, the version and a size of whole pages.
void checkHeader(Image& image) {
    const auto& b = image.bytes;
    const auto signedAs = [&](const char* signature) {
        return std::memcmp(b.data() + jet::kSignatureOffset, signature, jet::kSignatureLength) == 0;
    };
    if (b.size() < jet::kMaskedOffset + 8 || b[0] != 0 ||
        (!signedAs(jet::kJetSignature) && !signedAs(jet::kAceSignature))) {
        throw fileError(
            QCoreApplication::translate("jet", "The file \"%1\" is not an Access (Jet) database.")
                .arg(fileNameOf(image.path)),
            image.path);
    }
    const unsigned version = b[jet::kVersionOffset];
    if (version > 1) {
        throw fileError(
            QCoreApplication::translate(
                "jet",
                "The file \"%1\" is an Access database of a later format than this "
                "tool reads. Write format.mdb again from the template that is "
                "installed with the program (k2mapping write).")
                .arg(fileNameOf(image.path)),
            image.path,
            "format version " + std::to_string(version) + "; Jet 3 and Jet 4 are supported");
    }
    image.jet4 = version == 1;
    image.layout = image.jet4 ? &jet::kJet4 : &jet::kJet3;
    const size_t pg = image.layout->pageSize;
    if (b.size() % pg != 0 || b.size() < 3 * pg) {
        damaged(image, "its size of " + std::to_string(b.size()) +
                           " bytes is not a whole number of pages of " + std::to_string(pg) +
                           " bytes, at least three");
    }
    image.pageCount = static_cast<std::uint32_t>(b.size() / pg);
}

// An encoded database masks every page but the header with a key of its own.
// The RC4 stream of page n of an encoded database, applied in place.
void maskPage(const Image& image, std::uint32_t n, unsigned char* page) {
    const std::uint32_t k = image.databaseKey ^ n;
    const unsigned char key[4] = {
        static_cast<unsigned char>(k & 0xFF), static_cast<unsigned char>((k >> 8) & 0xFF),
        static_cast<unsigned char>((k >> 16) & 0xFF), static_cast<unsigned char>((k >> 24) & 0xFF)};
    jetRc4(key, 4, page, image.layout->pageSize);
}

void unmaskPages(Image& image) {
    const Layout& l = *image.layout;
    unsigned char header[128];
    std::memcpy(header, image.bytes.data() + jet::kMaskedOffset, l.maskedLength);
    jetRc4(jet::kHeaderKey, 4, header, l.maskedLength);
    image.databaseKey = text::readLe32(header + (jet::kDatabaseKeyOffset - jet::kMaskedOffset));
    image.codePage = text::readLe16(header + (jet::kCodePageOffset - jet::kMaskedOffset));
    if (image.databaseKey == 0) return;
    image.plain = image.bytes;
    for (std::uint32_t n = 1; n < image.pageCount; ++n) {
        maskPage(image, n, image.plain.data() + n * l.pageSize);
    }
}

Image loadImage(const std::string& path) {
    Image image;
    image.path = path;
    image.bytes = readWholeFile(path);
    checkHeader(image);
    unmaskPages(image);
    return image;
}

// The bytes of a table definition: its first page whole, then each page of
// its chain from byte 8 on, the way libmdb joins them.
std::vector<unsigned char> tableDefBytes(const Image& image, std::uint32_t page,
                                         const std::string& what) {
    const Layout& l = *image.layout;
    if (page == 0 || page >= image.pageCount) {
        damaged(image, "the definition of " + what + " lies at page " + std::to_string(page) +
                           ", beyond its " + std::to_string(image.pageCount) + " pages");
    }
    if (!image.isPageOf(page, jet::PageKind::TableDef)) {
        damaged(image, "page " + std::to_string(page) + " should hold the definition of " + what +
                           " but is no table definition page");
    }
    const unsigned char* p = image.page(page);
    std::vector<unsigned char> out(p, p + l.pageSize);
    std::set<std::uint32_t> seen{page};
    std::uint32_t next = text::readLe32(p + l.defNextPage);
    while (next != 0 && next < image.pageCount && seen.insert(next).second) {
        const unsigned char* q = image.page(next);
        out.insert(out.end(), q + 8, q + l.pageSize);
        next = text::readLe32(q + l.defNextPage);
    }
    return out;
}

int fixedSizeOf(int type) {
    switch (type) {
        case MDB_BOOL:
            return 0;
        case MDB_BYTE:
            return 1;
        case MDB_INT:
            return 2;
        case MDB_LONGINT:
        case MDB_FLOAT:
            return 4;
        case MDB_MONEY:
        case MDB_DOUBLE:
        case MDB_DATETIME:
            return 8;
        case MDB_REPID:
            return 16;
        case MDB_NUMERIC:
            return 17;
        default:
            return -1;
    }
}

bool isKnownType(int type) {
    return (type >= MDB_BOOL && type <= MDB_MEMO) || type == MDB_REPID || type == MDB_NUMERIC ||
           type == MDB_COMPLEX;
}

ColumnDef readColumnEntry(const Image& image, const unsigned char* c, const std::string& what) {
    const Layout& l = *image.layout;
    ColumnDef col;
    col.type = c[0];
    col.colNum = c[l.colNumber];
    col.varNum = static_cast<int>(text::readLe16(c + l.colVarIndex));
    col.fixed = (c[l.colFlags] & jet::kColumnFixed) != 0;
    col.fixedOffset = static_cast<int>(text::readLe16(c + l.colFixedOffset));
    col.size = col.type == MDB_BOOL ? 0 : static_cast<int>(text::readLe16(c + l.colSize));
    if (!isKnownType(col.type)) {
        damaged(image, "a column of " + what + " has the unknown type " + std::to_string(col.type));
    }
    const int natural = fixedSizeOf(col.type);
    if (col.fixed && col.type != MDB_BOOL && natural >= 0 && col.size != natural) {
        damaged(image, "a column of " + what + " has a size that does not fit its type");
    }
    // Text and binary columns may be of fixed length (DDL such as CHAR(1)).
    const bool fixedBytes = col.type == MDB_TEXT || col.type == MDB_BINARY;
    if (col.fixed && natural < 0 && (!fixedBytes || col.size == 0 || col.size > kMaxFixedBytes)) {
        damaged(image, "a column of " + what + " is marked fixed but has a variable type");
    }
    return col;
}

// The counts of the definition's header: columns, indexes and page maps.
void checkTableDefHeader(const Image& image, const std::vector<unsigned char>& t,
                         const std::string& what) {
    const Layout& l = *image.layout;
    const std::uint32_t numCols = text::readLe16(&t[l.defNumCols]);
    if (numCols == 0 || numCols > MDB_MAX_COLS) {
        damaged(image, what + " claims " + std::to_string(numCols) + " columns");
    }
    if (text::readLe32(&t[l.defNumRealIdx]) > 1000 || text::readLe32(&t[l.defNumIdx]) > 1000) {
        damaged(image, what + " claims an impossible number of indexes");
    }
    for (size_t off : {l.defUsageMap, l.defFreeMap}) {
        if (jet::pageOfRowAddress(text::readLe32(&t[off])) >= image.pageCount) {
            damaged(image, "the page map of " + what + " lies beyond the end of the file");
        }
    }
}

TableDef checkTableDef(const Image& image, std::uint32_t page, const std::string& what) {
    const Layout& l = *image.layout;
    const std::vector<unsigned char> t = tableDefBytes(image, page, what);
    auto need = [&](size_t end) {
        if (end > t.size()) damaged(image, "the definition of " + what + " is cut short");
    };
    need(l.defColumnsStart);
    checkTableDefHeader(image, t, what);
    TableDef def;
    def.page = page;
    def.numVarCols = static_cast<int>(text::readLe16(&t[l.defNumVarCols]));
    def.usageMap = text::readLe32(&t[l.defUsageMap]);
    const std::uint32_t numCols = text::readLe16(&t[l.defNumCols]);
    size_t pos = l.defColumnsStart + text::readLe32(&t[l.defNumRealIdx]) * l.realIdxEntry;
    need(pos + numCols * l.colEntry);
    std::set<int> colNums;
    for (std::uint32_t i = 0; i < numCols; ++i, pos += l.colEntry) {
        def.columns.push_back(readColumnEntry(image, &t[pos], what));
        if (!colNums.insert(def.columns.back().colNum).second) {
            damaged(image, "two columns of " + what + " share one number");
        }
    }
    for (std::uint32_t i = 0; i < numCols; ++i) {
        need(pos + l.nameLenSize);
        const size_t len = l.nameLenSize == 1 ? t[pos] : text::readLe16(&t[pos]);
        pos += l.nameLenSize;
        need(pos + len);
        pos += len;
    }
    return def;
}

// A row of a data page as libmdb finds it.
struct RowSpan {
    size_t start = 0;
    size_t len = 0;
    std::uint32_t flags = 0;  // the flag bits of its offset entry
};

// Where row "row" of a data page lies; false for a row that libmdb skips
// for bad offsets or as empty.
bool findRow(const Image& image, const unsigned char* p, std::uint32_t row, RowSpan& span) {
    const Layout& l = *image.layout;
    if (row > jet::kMaxRowNumber) return false;
    const std::uint32_t raw = text::readLe16(p + l.rowOffsetEntry(row));
    const size_t s = raw & jet::kRowOffsetMask;
    const size_t next = row == 0
                            ? l.pageSize
                            : (text::readLe16(p + l.rowOffsetEntry(row - 1)) & jet::kRowOffsetMask);
    if (s >= l.pageSize || s > next || next > l.pageSize) return false;
    span.start = s;
    span.len = next - s;
    span.flags = raw & ~jet::kRowOffsetMask;
    return span.len > 0;
}

std::uint64_t placeOf(std::uint32_t page, std::uint32_t row) {
    return (static_cast<std::uint64_t>(page) << 16) | row;
}

// The table a data page belongs to; 0 for a page of no table (long values).
std::uint32_t ownerOf(const Image& image, std::uint32_t page) {
    if (!image.isPageOf(page, jet::PageKind::Data)) return 0;
    const std::uint32_t owner = text::readLe32(image.page(page) + image.layout->dataOwner);
    return image.isPageOf(owner, jet::PageKind::TableDef) ? owner : 0;
}

// Where the 4-byte pointer row of a moved row says its data lies, when a
// row of the same table flagged as moved data lies there.
bool movedTarget(const Image& image, const unsigned char* p, const RowSpan& span,
                 std::uint64_t& target) {
    if (span.len < jet::kRowPointerSize) return false;
    const unsigned char* ptr = p + span.start;
    const std::uint32_t row = ptr[0];
    const std::uint32_t page = ptr[1] | (ptr[2] << 8) | (static_cast<std::uint32_t>(ptr[3]) << 16);
    if (ownerOf(image, page) != text::readLe32(p + image.layout->dataOwner)) return false;
    RowSpan there;
    if (row >= text::readLe16(image.page(page) + image.layout->dataRowCount) ||
        !findRow(image, image.page(page), row, there) || there.flags != jet::kRowNotScannedFlag) {
        return false;
    }
    target = placeOf(page, row);
    return true;
}

// Calls f(page, row, span, p) for every row on the data pages of tables.
template <typename F>
void forEachTableRow(const Image& image, F f) {
    for (std::uint32_t pageNo = 1; pageNo < image.pageCount; ++pageNo) {
        if (ownerOf(image, pageNo) == 0) continue;
        const unsigned char* p = image.page(pageNo);
        const std::uint32_t rows = text::readLe16(p + image.layout->dataRowCount);
        for (std::uint32_t row = 0; row < rows && row <= jet::kMaxRowNumber; ++row) {
            RowSpan span;
            if (findRow(image, p, row, span)) f(pageNo, row, span, p);
        }
    }
}

// Marks a row deleted in the bytes that libmdb reads, so that it skips it.
void markDeleted(Image& image, std::uint32_t page, std::uint32_t row) {
    const Layout& l = *image.layout;
    const size_t at = static_cast<size_t>(page) * l.pageSize + l.rowOffsetEntry(row) + 1;
    const auto flag = static_cast<unsigned char>(jet::kRowDeletedFlags >> 8);
    if (image.plain.empty()) {
        image.bytes[at] |= flag;
        return;
    }
    image.plain[at] |= flag;
    unsigned char* masked = image.bytes.data() + static_cast<size_t>(page) * l.pageSize;
    std::memcpy(masked, image.page(page), l.pageSize);
    maskPage(image, page, masked);
}

// When a row grows beyond its page, Access leaves a pointer row in its
// place and writes the data, flagged as not to be scanned, on another page.
// Such data counts only while a live pointer row of its table points at
// it: data whose pointer row was deleted is deleted too, though libmdb,
// which reads every row not flagged deleted, would show it. Those rows are
// marked deleted for libmdb; the others are noted with their pointer's place.
void followMovedRows(Image& image) {
    forEachTableRow(image, [&](std::uint32_t page, std::uint32_t row, const RowSpan& span,
                               const unsigned char* p) {
        std::uint64_t target = 0;
        if (span.flags == jet::kRowPointerFlag && movedTarget(image, p, span, target)) {
            image.movedFrom.emplace(target, placeOf(page, row));
        }
    });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> unreached;
    forEachTableRow(image, [&](std::uint32_t page, std::uint32_t row, const RowSpan& span,
                               const unsigned char*) {
        if (span.flags == jet::kRowNotScannedFlag && !image.movedFrom.count(placeOf(page, row))) {
            unreached.emplace_back(page, row);
        }
    });
    for (const auto& [page, row] : unreached) markDeleted(image, page, row);
}

// A live pointer row must lead to its data.
void checkPointerRow(const Image& image, const unsigned char* p, std::uint32_t page,
                     std::uint32_t row, const RowSpan& span, const std::string& where) {
    std::uint64_t target = 0;
    if (movedTarget(image, p, span, target)) {
        const auto it = image.movedFrom.find(target);
        if (it != image.movedFrom.end() && it->second == placeOf(page, row)) return;
    }
    damaged(image,
            "a row that Access moved to another page is missing from there; its pointer stands "
            "in " +
                where);
}

// The bytes that a long value (memo, OLE) holds: inline, on one page of
// long values, or on a chain of them.
size_t storedLongValueBytes(const Image& image, const unsigned char* field, size_t fieldSize,
                            const std::string& what) {
    const std::uint32_t head = text::readLe32(field);
    if (head & jet::kLongValueInline) return fieldSize - jet::kLongValueHeaderSize;
    std::uint32_t pgRow = text::readLe32(field + jet::kLongValueAddressOffset);
    const bool onePage = (head & jet::kLongValueOnePage) != 0;
    std::set<std::uint32_t> seen;
    size_t total = 0;
    while (pgRow != 0) {
        // libmdb follows the chain without limit.
        if (!seen.insert(pgRow).second) damaged(image, "a long value of " + what + " loops");
        const std::uint32_t pageNo = jet::pageOfRowAddress(pgRow);
        if (pageNo >= image.pageCount) break;
        const unsigned char* p = image.page(pageNo);
        RowSpan span;
        if (!findRow(image, p, jet::rowOfRowAddress(pgRow), span)) break;
        if (onePage) return span.len;
        if (span.len < 4) break;
        total += span.len - 4;
        pgRow = text::readLe32(p + span.start);
    }
    return total;
}

// A long value must hold the bytes its header claims: libmdb would give
// what it finds, cut short, without a word. Gives the bytes it holds.
size_t checkLongValue(const Image& image, const unsigned char* field, size_t fieldSize,
                      const std::string& what) {
    const std::uint32_t claimed = text::readLe32(field) & jet::kLongValueLengthMask;
    const size_t stored = storedLongValueBytes(image, field, fieldSize, what);
    if (stored < claimed) {
        damaged(image, "a memo or OLE value in " + what + " is cut short: it should hold " +
                           std::to_string(claimed) + " bytes, but only " + std::to_string(stored) +
                           " are there");
    }
    return stored;
}

// A page that the usage map of a table names must be one of its data pages.
void checkMappedPage(const Image& image, const TableDef& def, std::uint64_t pg,
                     const std::string& what) {
    if (pg >= image.pageCount) {
        damaged(image, "pages of " + what + " are missing from the end of the file");
    }
    const auto n = static_cast<std::uint32_t>(pg);
    if (!image.isPageOf(n, jet::PageKind::Data) ||
        text::readLe32(image.page(n) + image.layout->dataOwner) != def.page) {
        damaged(image, "page " + std::to_string(pg) + " of " + what + " is no page of it");
    }
}

// A map of type 0: the first page it covers, then one bit per page.
void checkInlineMap(const Image& image, const TableDef& def, const unsigned char* m, size_t len,
                    const std::string& what) {
    if (len < 5) return;
    const std::uint64_t first = text::readLe32(m + 1);
    for (size_t i = 0; i < (len - 5) * 8; ++i) {
        if (m[5 + i / 8] & (1u << (i % 8))) checkMappedPage(image, def, first + i, what);
    }
}

// A map of type 1: the pages that hold the bits, each covering a run of pages.
void checkReferenceMap(const Image& image, const TableDef& def, const unsigned char* m, size_t len,
                       const std::string& what) {
    const size_t bits = (image.layout->pageSize - 4) * 8;
    for (size_t k = 0; k < (len - 1) / 4; ++k) {
        const std::uint32_t bitmapPage = text::readLe32(m + 1 + 4 * k);
        if (bitmapPage == 0) continue;
        if (!image.isPageOf(bitmapPage, jet::PageKind::UsageMap)) {
            damaged(image, "a page map of " + what + " is missing");
        }
        const unsigned char* b = image.page(bitmapPage) + 4;
        for (size_t i = 0; i < bits; ++i) {
            if (b[i / 8] & (1u << (i % 8))) checkMappedPage(image, def, k * bits + i, what);
        }
    }
}

// The pages that the table's usage map names must be there and be its data
// pages: libmdb stops at a missing one and would return the rows so far.
void checkUsageMap(const Image& image, const TableDef& def, const std::string& what) {
    const unsigned char* mapPage = image.page(jet::pageOfRowAddress(def.usageMap));
    RowSpan span;
    if (!findRow(image, mapPage, jet::rowOfRowAddress(def.usageMap), span) || span.len < 1) {
        damaged(image, "the page map of " + what + " cannot be found");
    }
    const unsigned char* m = mapPage + span.start;
    if (m[0] == 0) {
        checkInlineMap(image, def, m, span.len, what);
    } else if (m[0] == 1) {
        checkReferenceMap(image, def, m, span.len, what);
    } else {
        damaged(image, "the page map of " + what + " has the unknown type " + std::to_string(m[0]));
    }
}

// One row being checked: where it lies, and what its layout says.
struct RowCheck {
    const Image& image;
    const TableDef& def;
    const unsigned char* p;  // its page
    size_t s = 0;            // its first byte on the page
    size_t len = 0;
    std::string where;

    [[noreturn]] void bad(const char* detail) const {
        damaged(image, std::string(detail) + " in " + where);
    }
    size_t last() const { return s + len - 1; }
};

// The offsets of the variable-length values, and one more for their end.
std::vector<size_t> jet4VarOffsets(const RowCheck& r, size_t maskSize, std::uint32_t& varCols) {
    const size_t e = r.last();
    varCols = text::readLe16(r.p + e - maskSize - 1);
    if (maskSize + 4 + varCols * 2 > r.len) r.bad("a row too short for its offsets");
    std::vector<size_t> offsets;
    for (std::uint32_t i = 0; i <= varCols; ++i) {
        offsets.push_back(text::readLe16(r.p + e - maskSize - 3 - i * 2));
    }
    return offsets;
}

// Jet 3 offsets are one byte each; a jump table before them adds 256 for
// each boundary of 256 bytes that the values cross.
std::vector<size_t> jet3VarOffsets(const RowCheck& r, size_t maskSize, std::uint32_t& varCols) {
    const size_t e = r.last();
    varCols = r.p[e - maskSize];
    size_t jumps = (r.len - 1) / 256;
    const size_t colPtr = e - maskSize - jumps - 1;
    if (colPtr < r.s + varCols + 1 || colPtr >= r.image.layout->pageSize) r.bad("a damaged row");
    if ((colPtr - r.s - varCols) / 256 < jumps) --jumps;
    std::vector<size_t> offsets;
    size_t used = 0;
    for (std::uint32_t i = 0; i <= varCols; ++i) {
        while (used < jumps && i == r.p[e - maskSize - used - 1]) ++used;
        offsets.push_back(r.p[colPtr - i] + used * 256);
    }
    return offsets;
}

// The values of the row's columns: fixed ones inside the row, long values
// whose chains end.
size_t checkRowValues(const RowCheck& r, size_t maskSize, std::uint32_t rowCols,
                      std::uint32_t rowVarCols, const std::vector<size_t>& offsets) {
    size_t longest = 0;
    const Layout& l = *r.image.layout;
    const std::uint32_t rowFixedCols = rowCols >= rowVarCols ? rowCols - rowVarCols : 0;
    std::uint32_t fixedFound = 0;
    for (const ColumnDef& col : r.def.columns) {
        // A row written before a column was added has no flag for it.
        const size_t flagByte = static_cast<size_t>(col.colNum / 8);
        const bool notNull = flagByte < maskSize &&
                             ((r.p[r.last() - maskSize + 1 + flagByte] >> (col.colNum % 8)) & 1);
        size_t start = 0, size = 0;
        if (col.fixed && fixedFound < rowFixedCols) {
            ++fixedFound;
            start = col.fixedOffset + l.countSize;
            size = static_cast<size_t>(col.size);
            if (start + size > r.len) r.bad("a fixed-length value beyond the row");
        } else if (!col.fixed && static_cast<std::uint32_t>(col.varNum) < rowVarCols) {
            start = offsets[static_cast<size_t>(col.varNum)];
            size = offsets[static_cast<size_t>(col.varNum) + 1] - start;
        } else {
            continue;
        }
        if (notNull && (col.type == MDB_MEMO || col.type == MDB_OLE) && size >= MDB_MEMO_OVERHEAD) {
            longest = std::max(longest, checkLongValue(r.image, r.p + r.s + start, size, r.where));
        }
    }
    return longest;
}

// A row the way libmdb cracks it: offsets inside the row and in order, null
// flags inside the row, long-value chains that end. Gives the bytes of its
// longest long value.
size_t checkRow(const RowCheck& r) {
    const Layout& l = *r.image.layout;
    if (r.len < l.countSize + 1) r.bad("a row too short for its column count");
    const std::uint32_t rowCols = l.countSize == 1 ? r.p[r.s] : text::readLe16(r.p + r.s);
    const size_t maskSize = (rowCols + 7) / 8;
    if (maskSize + l.countSize + 1 > r.len) r.bad("a row too short for its null flags");
    std::vector<size_t> offsets;
    std::uint32_t rowVarCols = 0;
    if (r.def.numVarCols > 0) {
        offsets = r.image.jet4 ? jet4VarOffsets(r, maskSize, rowVarCols)
                               : jet3VarOffsets(r, maskSize, rowVarCols);
        for (size_t i = 0; i + 1 < offsets.size(); ++i) {
            if (offsets[i] > offsets[i + 1] || offsets[i + 1] > r.len) {
                r.bad("variable-length values out of place");
            }
        }
    }
    return checkRowValues(r, maskSize, rowCols, rowVarCols, offsets);
}

// Checks every row of the table; gives the bytes of its longest long value.
size_t checkRows(const Image& image, const TableDef& def, const std::string& what) {
    size_t longest = 0;
    forEachTableRow(image, [&](std::uint32_t page, std::uint32_t row, const RowSpan& span,
                               const unsigned char* p) {
        if (text::readLe32(p + image.layout->dataOwner) != def.page) return;
        if (span.flags == jet::kRowDeletedFlags) return;
        std::string where =
            what + " (page " + std::to_string(page) + ", row " + std::to_string(row) + ")";
        if (span.flags == jet::kRowPointerFlag) {
            checkPointerRow(image, p, page, row, span, where);
            return;
        }
        // Moved data that no pointer reaches is marked deleted by now.
        longest = std::max(
            longest, checkRow(RowCheck{image, def, p, span.start, span.len, std::move(where)}));
    });
    return longest;
}

struct MdbCloser {
    void operator()(MdbHandle* h) const { mdb_close(h); }
};
struct TableCloser {
    void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};
using HandlePtr = std::unique_ptr<MdbHandle, MdbCloser>;
using TablePtr = std::unique_ptr<MdbTableDef, TableCloser>;

// An open database: the checked image and libmdb's handle over it.
struct OpenDatabase {
    Image image;
    HandlePtr mdb;
};

// The iconv name of the code page of Jet 3 text. A header that names none
// (0) was written where the system's code page was the one of the place:
// here, GBK.
std::string jet3Charset(const Image& image) {
    if (image.codePage == 0 || image.codePage == 936) return "GBK";
    for (const char* prefix : {"CP", "WINDOWS-", "IBM"}) {
        const std::string name = prefix + std::to_string(image.codePage);
        const iconv_t cd = iconv_open("UTF-8", name.c_str());
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd);
            return name;
        }
    }
    throw fileError(QCoreApplication::translate(
                        "jet",
                        "The text of \"%1\" is in code page %2, which this system cannot "
                        "convert. Open the file in Access 2000 or later and convert it to the "
                        "Access 2000 file format, whose text needs no code page.")
                        .arg(fileNameOf(image.path), QString::number(image.codePage)),
                    image.path);
}

// libmdb opens its text converters from the variables MDBICONV and
// MDB_JET3_CHARSET of the environment. Setting those for each file would
// change the environment while other threads read it, and the user's own
// values would win; the handle gets its converters here instead: UTF-8 on
// our side, the file's own code page (Jet 3) or UCS-2LE (Jet 4) on its side.
void useUtf8(MdbHandle& mdb, const std::string& stored) {
    const iconv_t in = iconv_open("UTF-8", stored.c_str());
    const iconv_t out = iconv_open(stored.c_str(), "UTF-8");
    if (in == reinterpret_cast<iconv_t>(-1) || out == reinterpret_cast<iconv_t>(-1)) {
        if (in != reinterpret_cast<iconv_t>(-1)) iconv_close(in);
        if (out != reinterpret_cast<iconv_t>(-1)) iconv_close(out);
        throw programFault("iconv cannot convert between UTF-8 and " + stored);
    }
    mdb_iconv_close(&mdb);
    mdb.iconv_in = in;
    mdb.iconv_out = out;
}

void openDatabase(OpenDatabase& db, const std::string& path) {
    db.image = loadImage(path);
    followMovedRows(db.image);
    const TableDef catalog = checkTableDef(db.image, 2, "the catalog");
    checkUsageMap(db.image, catalog, "the catalog");
    checkRows(db.image, catalog, "the catalog");
    const std::string stored = db.image.jet4 ? std::string("UCS-2LE") : jet3Charset(db.image);
    db.mdb.reset(mdb_open_buffer(db.image.bytes.data(), db.image.bytes.size(), MDB_NOFLAGS));
    if (!db.mdb) damaged(db.image, "its header page cannot be read");
    useUtf8(*db.mdb, stored);
    if (!mdb_read_catalog(db.mdb.get(), MDB_ANY)) damaged(db.image, "its catalog cannot be read");
}

// Jet 4 text as stored: UTF-16LE, or the compressed form that begins with
// FF FE, in which each zero byte switches between one byte a character and
// two. Decoded here rather than by libmdb, which takes the text for UCS-2
// and turns characters beyond the Basic Multilingual Plane into "??".
std::string jet4TextAsUtf8(const unsigned char* p, size_t n) {
    std::u16string units;
    size_t i = 0;
    bool oneByte = false;
    const bool compressed = n >= 2 && p[0] == 0xFF && p[1] == 0xFE;
    if (compressed) {
        i = 2;
        oneByte = true;
    }
    while (i < n) {
        if (compressed && p[i] == 0) {
            oneByte = !oneByte;
            ++i;
        } else if (oneByte) {
            units.push_back(p[i++]);
        } else if (i + 1 < n) {
            units.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
            i += 2;
        } else {
            break;
        }
    }
    // The value ends at a NUL, as libmdb's text does.
    const std::string utf8 = text::utf16ToUtf8(units);
    return utf8.substr(0, utf8.find('\0'));
}

MdbValue fieldValue(MdbHandle* mdb, const MdbColumn* col, const MdbField& f,
                    const std::vector<char>& bound, MdbText form) {
    if (col->col_type == MDB_BOOL) return MdbValue::ofInteger(f.is_null ? 0 : -1);
    if (f.is_null) return MdbValue::null();
    const unsigned char* v = mdb->pg_buf + f.start;
    switch (col->col_type) {
        case MDB_BYTE:
            return MdbValue::ofInteger(v[0]);
        case MDB_INT:
            return MdbValue::ofInteger(static_cast<std::int16_t>(text::readLe16(v)));
        case MDB_LONGINT:
            return MdbValue::ofInteger(static_cast<std::int32_t>(text::readLe32(v)));
        case MDB_FLOAT: {
            float x;
            std::memcpy(&x, v, 4);
            return MdbValue::ofNumber(x);
        }
        case MDB_DOUBLE: {
            double x;
            std::memcpy(&x, v, 8);
            return MdbValue::ofNumber(x);
        }
        case MDB_MONEY: {
            std::int64_t raw;
            std::memcpy(&raw, v, 8);
            return MdbValue::ofNumber(static_cast<double>(raw) / 10000.0);
        }
        case MDB_OLE:
        case MDB_BINARY:
            return MdbValue::ofText({});
        default: {
            const std::string utf8 =
                col->col_type == MDB_TEXT && !IS_JET3(mdb)
                    ? jet4TextAsUtf8(v, static_cast<size_t>(std::max(f.siz, 0)))
                    : std::string(bound.data());
            return MdbValue::ofText(form == MdbText::Utf8 ? utf8 : text::utf8ToGbk(utf8));
        }
    }
}

// Every row of the table. A row that Access moved comes in its pointer's
// place, where Access's own scan finds it, not where its data lies.
std::vector<std::vector<MdbValue>> fetchRows(const OpenDatabase& db, MdbTableDef* table,
                                             const std::vector<std::vector<char>>& buffers,
                                             MdbText form) {
    MdbHandle* mdb = db.mdb.get();
    const unsigned numCols = table->num_cols;
    std::vector<MdbField> fields(numCols);
    std::vector<std::pair<std::uint64_t, std::vector<MdbValue>>> placed;
    mdb_rewind_table(table);
    while (mdb_fetch_row(table)) {
        // The row just read is still on the page buffer; crack it again for
        // its null flags, which the bound text does not show.
        const int rowNo = static_cast<int>(table->cur_row) - 1;
        int start = 0;
        size_t len = 0;
        if (mdb_find_row(mdb, rowNo, &start, &len) != 0) continue;
        const int n =
            mdb_crack_row(table, static_cast<int>(start & jet::kRowOffsetMask), len, fields.data());
        if (n < 0) continue;
        std::vector<MdbValue> row;
        row.reserve(numCols);
        for (unsigned i = 0; i < numCols; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
            row.push_back(fieldValue(mdb, col, fields[i], buffers[i], form));
        }
        std::uint64_t place = placeOf(table->cur_phys_pg, static_cast<std::uint32_t>(rowNo));
        if (const auto it = db.image.movedFrom.find(place); it != db.image.movedFrom.end()) {
            place = it->second;
        }
        placed.emplace_back(place, std::move(row));
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::vector<MdbValue>> rows;
    rows.reserve(placed.size());
    for (auto& [place, row] : placed) rows.push_back(std::move(row));
    return rows;
}

}  // namespace

void checkMdbFile(const std::string& path) {
    OpenDatabase db;
    openDatabase(db, path);
}

MdbRows readMdbTable(const std::string& path, std::string_view name, MdbText form) {
    OpenDatabase db;
    openDatabase(db, path);
    MdbHandle* mdb = db.mdb.get();
    const auto toText = [form](const char* utf8) {
        return form == MdbText::Utf8 ? std::string(utf8) : text::utf8ToGbk(utf8);
    };
    const std::string wanted = form == MdbText::Utf8 ? std::string(name) : text::gbkToUtf8(name);
    MdbCatalogEntry* entry = nullptr;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (e->object_type == MDB_TABLE &&
            g_ascii_strcasecmp(e->object_name, wanted.c_str()) == 0) {
            entry = e;
            break;
        }
    }
    if (!entry) {
        throw fileError(
            QCoreApplication::translate("jet", "The mapping store \"%1\" has no table \"%2\".")
                .arg(fileNameOf(path), QString::fromStdString(wanted)),
            path);
    }
    const std::string what = "the table \"" + wanted + "\"";
    if (entry->table_pg >= db.image.pageCount) {
        damaged(db.image, "the definition of " + what + " lies beyond the end of the file");
    }
    const TableDef def = checkTableDef(db.image, static_cast<std::uint32_t>(entry->table_pg), what);
    checkUsageMap(db.image, def, what);
    const size_t longest = checkRows(db.image, def, what);

    TablePtr table(mdb_read_table(entry));
    if (!table || !mdb_read_columns(table.get())) {
        damaged(db.image, "the definition of " + what + " cannot be read");
    }
    // libmdb cuts a value at its bind size, 16,384 bytes unless told
    // otherwise: make room for the longest memo as UTF-8, which takes at
    // most three bytes for each byte stored. Other values are short.
    mdb_set_bind_size(mdb, std::max<size_t>(MDB_BIND_SIZE, 3 * longest + 16));
    const unsigned numCols = table->num_cols;
    MdbRows result;
    std::vector<std::vector<char>> buffers(numCols);
    for (unsigned i = 0; i < numCols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        result.columns.push_back(toText(col->name));
        buffers[i].assign((col->col_type == MDB_MEMO ? mdb->bind_size : MDB_BIND_SIZE) + 1, 0);
        mdb_bind_column(table.get(), static_cast<int>(i + 1), buffers[i].data(), nullptr);
    }
    result.rows = fetchRows(db, table.get(), buffers, form);
    return result;
}

}  // namespace k2
