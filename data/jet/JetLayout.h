// The page layout of a Jet 3 (Access 97) or Jet 4 (Access 2000–2003) file,
// as the format is publicly described: the header page, table definitions,
// data pages and their rows. The reader's checks and k2mapping's writer both
// take their offsets from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace k2::jet {

// The first byte of every page but the header page.
enum class PageKind : std::uint8_t {
    Header = 0x00,
    Data = 0x01,
    TableDef = 0x02,
    UsageMap = 0x05,
};

// ---- the header page (page 0) -------------------------------------------

inline constexpr std::size_t kSignatureOffset = 4;
inline constexpr char kJetSignature[] = "Standard Jet DB";
inline constexpr char kAceSignature[] = "Standard ACE DB";
inline constexpr std::size_t kSignatureLength = 15;
inline constexpr std::size_t kVersionOffset = 0x14;  // 0 Jet 3, 1 Jet 4, later formats above
inline constexpr std::size_t kMaskedOffset = 0x18;   // where the RC4-masked part begins
inline constexpr unsigned char kHeaderKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
inline constexpr std::size_t kSortOrderJet3Offset = 0x3A;
inline constexpr std::size_t kCodePageOffset = 0x3C;
inline constexpr std::size_t kDatabaseKeyOffset = 0x3E;  // non-zero: the pages are encoded
inline constexpr std::size_t kSortOrderJet4Offset = 0x6E;

// ---- rows of a data page --------------------------------------------------

// Each row's entry in the offset table holds its start and two flags.
inline constexpr std::uint32_t kRowOffsetMask = 0x1FFF;
// Alone: the row is a 4-byte pointer (row number, then a 3-byte page
// number) to where its data moved when it grew. With kRowNotScanned: deleted.
inline constexpr std::uint32_t kRowPointerFlag = 0x4000;
// Alone: the data of a moved row, reached only through its pointer.
inline constexpr std::uint32_t kRowNotScannedFlag = 0x8000;
inline constexpr std::uint32_t kRowDeletedFlags = kRowPointerFlag | kRowNotScannedFlag;
inline constexpr std::size_t kRowPointerSize = 4;
// The highest row number that a page's offset table may name.
inline constexpr std::uint32_t kMaxRowNumber = 1000;

// A row's address, as pointers and the catalog's page maps write it.
inline constexpr std::uint32_t pageOfRowAddress(std::uint32_t address) {
    return address >> 8;
}
inline constexpr std::uint32_t rowOfRowAddress(std::uint32_t address) {
    return address & 0xFF;
}
inline constexpr std::uint32_t rowAddress(std::uint32_t page, std::uint32_t row) {
    return (page << 8) | row;
}

// ---- long values (memo, OLE) ---------------------------------------------

// The 12 bytes a long value leaves in its row: its length with two flags,
// then the address of its first part when it is stored on other pages.
inline constexpr std::uint32_t kLongValueInline = 0x80000000u;
inline constexpr std::uint32_t kLongValueOnePage = 0x40000000u;
inline constexpr std::uint32_t kLongValueLengthMask = 0x3FFFFFFFu;
inline constexpr std::size_t kLongValueAddressOffset = 4;
inline constexpr std::size_t kLongValueHeaderSize = 12;

// ---- column types -------------------------------------------------------

enum ColumnType : std::uint8_t {
    kTypeBool = 0x01,
    kTypeByte = 0x02,
    kTypeInt = 0x03,
    kTypeLong = 0x04,
    kTypeMoney = 0x05,
    kTypeFloat = 0x06,
    kTypeDouble = 0x07,
    kTypeDateTime = 0x08,
    kTypeBinary = 0x09,
    kTypeText = 0x0A,
    kTypeOle = 0x0B,
    kTypeMemo = 0x0C,
    kTypeGuid = 0x0F,
    kTypeNumeric = 0x10,
    kTypeComplex = 0x12,
};

// Column flags (the column entry's flags byte).
inline constexpr std::uint8_t kColumnFixed = 0x01;
inline constexpr std::uint8_t kColumnCanBeNull = 0x02;
// Jet 4: the column entry's second flags byte; text may be stored compressed.
inline constexpr std::uint8_t kColumnCompressedText = 0x01;

// After the column names and the indexes, a table definition lists the page
// maps of its long-value columns, each as the column's number and the row
// addresses of its two maps, and ends the list with this marker.
inline constexpr std::uint16_t kEndOfList = 0xFFFF;

// A constant that Jet 4 writes in every table definition and column entry.
inline constexpr std::uint32_t kDefinitionMagic = 1625;

// ---- the catalog (MSysObjects) -------------------------------------------

// Objects of the catalog: a table, and a container of objects.
inline constexpr std::int16_t kObjectTable = 1;
inline constexpr std::int16_t kObjectContainer = 3;
// The root of the catalog and the containers below it, as Access makes them:
// "Tables" is every table's parent; readers look "Databases" up as well.
inline constexpr std::uint32_t kCatalogRootId = 0x0F000000;
inline constexpr std::uint32_t kTablesContainerId = 0x0F000001;
inline constexpr std::uint32_t kDatabasesContainerId = 0x0F000002;
inline constexpr std::uint32_t kRelationshipsContainerId = 0x0F000003;
inline constexpr std::uint32_t kSystemObjectFlags = 0x80000002;
inline constexpr std::uint32_t kContainerFlags = 0x80000000;

// ---- the layout of one version -------------------------------------------

struct Layout {
    std::size_t pageSize;
    std::size_t maskedLength;  // of the header page's RC4-masked part
    std::size_t countSize;     // bytes of a column count at the start of a row
    std::size_t nameLenSize;   // bytes of the length before a column name

    // Data pages: the row count, then each row's offset entry of 2 bytes.
    std::size_t dataFreeSpace;
    std::size_t dataOwner;  // the page of the table definition the page belongs to
    std::size_t dataRowCount;

    // Table definition pages.
    std::size_t defFreeSpace;  // Jet 4; Jet 3 holds "VC" there
    std::size_t defMagic;      // Jet 4: kDefinitionMagic
    std::size_t defNextPage;
    std::size_t defLength;
    std::size_t defRowCount;
    std::size_t defAutoNumberStep;  // Jet 4: 1, which Access's numbering needs
    std::size_t defTableType;
    std::size_t defNextColumnNumber;
    std::size_t defNumVarCols;
    std::size_t defNumCols;
    std::size_t defNumIdx;
    std::size_t defNumRealIdx;
    std::size_t defUsageMap;
    std::size_t defFreeMap;
    std::size_t defColumnsStart;  // after one entry per real index
    std::size_t realIdxEntry;

    // A column entry of the table definition.
    std::size_t colEntry;
    std::size_t colMagic;  // Jet 4: kDefinitionMagic
    std::size_t colNumber;
    std::size_t colVarIndex;
    std::size_t colIndex;
    std::size_t colOne;  // Jet 3: Access writes 1 here
    std::size_t colSortOrder;
    std::size_t colCodePage;  // Jet 3 only
    std::size_t colFlags;
    std::size_t colFlags2;  // Jet 4 only
    std::size_t colFixedOffset;
    std::size_t colSize;

    std::size_t dataHeaderSize() const { return dataRowCount + 2; }
    std::size_t rowOffsetEntry(std::uint32_t row) const { return dataRowCount + 2 + row * 2; }
};

inline constexpr std::size_t kNone = 0;

inline constexpr Layout kJet3{
    .pageSize = 2048,
    .maskedLength = 126,
    .countSize = 1,
    .nameLenSize = 1,
    .dataFreeSpace = 2,
    .dataOwner = 4,
    .dataRowCount = 8,
    .defFreeSpace = kNone,
    .defMagic = kNone,
    .defNextPage = 4,
    .defLength = 8,
    .defRowCount = 12,
    .defAutoNumberStep = kNone,
    .defTableType = 20,
    .defNextColumnNumber = 21,
    .defNumVarCols = 23,
    .defNumCols = 25,
    .defNumIdx = 27,
    .defNumRealIdx = 31,
    .defUsageMap = 35,
    .defFreeMap = 39,
    .defColumnsStart = 43,
    .realIdxEntry = 8,
    .colEntry = 18,
    .colMagic = kNone,
    .colNumber = 1,
    .colVarIndex = 3,
    .colIndex = 5,
    .colOne = 7,
    .colSortOrder = 9,
    .colCodePage = 11,
    .colFlags = 13,
    .colFlags2 = kNone,
    .colFixedOffset = 14,
    .colSize = 16,
};

inline constexpr Layout kJet4{
    .pageSize = 4096,
    .maskedLength = 128,
    .countSize = 2,
    .nameLenSize = 2,
    .dataFreeSpace = 2,
    .dataOwner = 4,
    .dataRowCount = 12,
    .defFreeSpace = 2,
    .defMagic = 12,
    .defNextPage = 4,
    .defLength = 8,
    .defRowCount = 16,
    .defAutoNumberStep = 24,
    .defTableType = 40,
    .defNextColumnNumber = 41,
    .defNumVarCols = 43,
    .defNumCols = 45,
    .defNumIdx = 47,
    .defNumRealIdx = 51,
    .defUsageMap = 55,
    .defFreeMap = 59,
    .defColumnsStart = 63,
    .realIdxEntry = 12,
    .colEntry = 25,
    .colMagic = 1,
    .colNumber = 5,
    .colVarIndex = 7,
    .colIndex = 9,
    .colOne = kNone,
    .colSortOrder = 11,
    .colCodePage = kNone,
    .colFlags = 15,
    .colFlags2 = 16,
    .colFixedOffset = 21,
    .colSize = 23,
};

// Table types of the definition page.
inline constexpr std::uint8_t kUserTable = 0x4E;
inline constexpr std::uint8_t kSystemTable = 0x53;

// Every database keeps its catalog's definition on this page.
inline constexpr std::uint32_t kCatalogDefPage = 2;

}  // namespace k2::jet
