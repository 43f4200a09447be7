// Reads an Office Open XML workbook (.xlsx, as Excel 2007 and later, WPS and
// LibreOffice save it): the zip package through libgsf, each part streamed
// through libxml2's SAX2 push parser (ZipPackage.h). The workbook part, its relationships, the
// styles and the shared strings are read at open; a worksheet is read on demand.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/workbook/ReadBounds.h"
#include "data/workbook/Sheet.h"
#include "data/workbook/ZipPackage.h"

namespace k2::xlsx {

struct SheetPrefetch;  // the first worksheet, read beside the shared strings

class Workbook final : public workbook::WorkbookFile {
public:
    // Opens a file whose zip package holds an OOXML workbook.
    static std::unique_ptr<Workbook> open(const std::string& path);
    // Whether an open zip package is an OOXML workbook: the part that its
    // package relationships name as the main document has a workbook's
    // content type.
    static bool isWorkbookPackage(const workbook::ZipPackage& package);

    const std::string& path() const override { return package_->path(); }
    const std::vector<std::string>& sheetNames() const override { return sheetNames_; }
    workbook::Sheet readSheet(int index) const override;

    ~Workbook() override;

private:
    explicit Workbook(const std::string& path);
    void startPrefetch();
    std::optional<workbook::Sheet> takePrefetched() const;
    void readWorkbookPart(const std::string& part);
    void readStyles(const std::string& part);
    void readSharedStrings(const std::string& part);

    std::unique_ptr<workbook::ZipPackage> package_;
    bool date1904_ = false;
    std::vector<std::string> sheetNames_;  // GBK
    std::vector<std::string> sheetParts_;  // member names
    std::shared_ptr<workbook::TextTable> shared_;
    workbook::ReadLimits limits_;
    std::vector<bool> xfDate_;  // per cell style: its number format shows a date or time
    mutable std::unique_ptr<SheetPrefetch> prefetch_;
};

}  // namespace k2::xlsx
