// Reads an OpenDocument spreadsheet (.ods, as LibreOffice saves it): the zip
// package through libgsf, content.xml streamed through libxml2's SAX2 push
// parser (ZipPackage.h). The worksheet names are read at open; a worksheet's cells on demand.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/workbook/ReadBounds.h"
#include "data/workbook/Sheet.h"
#include "data/workbook/ZipPackage.h"

namespace k2::ods {

class Workbook final : public workbook::WorkbookFile {
public:
    static std::unique_ptr<Workbook> open(const std::string& path);
    // Whether an open zip package is an OpenDocument spreadsheet (by its
    // mimetype member).
    static bool isSpreadsheetPackage(const workbook::ZipPackage& package);

    const std::string& path() const override { return package_->path(); }
    const std::vector<std::string>& sheetNames() const override { return sheetNames_; }
    workbook::Sheet readSheet(int index) const override;

private:
    explicit Workbook(const std::string& path);
    void readAllTables();

    std::unique_ptr<workbook::ZipPackage> package_;
    std::vector<std::string> sheetNames_;  // GBK
    // The tables read at open, each handed out once by readSheet; a later
    // read parses content.xml again.
    mutable std::vector<std::optional<workbook::Sheet>> cache_;
    workbook::ReadLimits limits_;
};

}  // namespace k2::ods
