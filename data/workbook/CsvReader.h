// Reads a CSV file as a workbook of one worksheet named after the file:
// UTF-16 with a byte-order mark (little or big endian: Excel's "Unicode
// text", or without its mark), else UTF-8 (with or without a byte-order
// mark) or GBK, decided by whether the bytes are valid UTF-8; comma, tab or semicolon as the
// separator, found from the header line; RFC 4180 quoting, line breaks inside quotes included.
// Every cell is text, so codes keep their leading zeros.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/workbook/ReadBounds.h"
#include "data/workbook/Sheet.h"

namespace k2::csv {

// A CSV file may be at most this large: the whole file is held as text.
constexpr long long kMaxFileBytes = 1LL << 30;

// The code units of text that starts with a UTF-16 byte-order mark (which
// is left out); nullopt for any other text.
std::optional<std::u16string> utf16Text(std::string_view bytes);
// The code units of UTF-16 text that lost its byte-order mark (as far as
// the zero bytes of its first code units tell); nullopt for any other text.
std::optional<std::u16string> bomlessUtf16Text(std::string_view bytes);

class Workbook final : public workbook::WorkbookFile {
public:
    static std::unique_ptr<Workbook> open(const std::string& path);
    // The same from bytes in memory, named as `path` says.
    static std::unique_ptr<Workbook> fromBytes(const std::string& path, std::string bytes);

    const std::string& path() const override { return path_; }
    const std::vector<std::string>& sheetNames() const override { return sheetNames_; }
    workbook::Sheet readSheet(int index) const override;

    // The separator found from the header line: ',', '\t' or ';'.
    char separator() const { return separator_; }

private:
    std::string path_;
    std::string gbk_;  // the whole file, GBK
    workbook::ReadLimits limits_;
    char separator_ = ',';
    std::vector<std::string> sheetNames_;
};

}  // namespace k2::csv
