#include "data/workbook/WorkbookError.h"

#include <QCoreApplication>
#include <filesystem>

namespace k2::workbook {

QString fileNameOf(const std::string& path) {
    std::filesystem::path p(path);
    if (!p.has_filename()) p = p.parent_path();  // a folder given as "dir/"
    return QString::fromStdString(p.filename().string());
}

DataError fileError(const QString& headline, const std::string& path, const std::string& detail) {
    DataError error(headline.toStdString(), detail);
    error.at(PlaceKind::File, path);
    return error;
}

DataError damagedError(const std::string& path, const std::string& detail) {
    return fileError(QCoreApplication::translate("workbook",
                                                 "The workbook \"%1\" is damaged or truncated. "
                                                 "Open it in the program that made it and save "
                                                 "it again.")
                         .arg(fileNameOf(path)),
                     path, detail);
}

DataError passwordError(const std::string& path) {
    return fileError(QCoreApplication::translate(
                         "workbook",
                         "The workbook \"%1\" is protected with a password. Open it in Excel, "
                         "remove the password and save it again; then it can be read.")
                         .arg(fileNameOf(path)),
                     path);
}

DataError beyondSheetError(const std::string& path, const std::string& sheet, std::uint64_t row,
                           std::uint64_t col) {
    DataError error =
        fileError(QCoreApplication::translate(
                      "workbook",
                      "The workbook \"%1\" has a cell beyond row 1,048,576 or column 16,384, "
                      "which no worksheet holds. Open it in the program that made it and save it "
                      "again.")
                      .arg(fileNameOf(path)),
                  path, "a cell in row " + std::to_string(row) + ", column " + std::to_string(col));
    error.at(PlaceKind::Sheet, sheet);
    return error;
}

}  // namespace k2::workbook
