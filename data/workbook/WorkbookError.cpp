#include "data/workbook/WorkbookError.h"

#include <QCoreApplication>

namespace k2::workbook {

std::string columnLetters(std::uint32_t col) {
    std::string letters;
    for (std::uint32_t n = col + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters;
}

DataError noWorkbookGivenError() {
    return DataError(QCoreApplication::translate("workbook",
                                                 "No workbook file is given (the path is empty). "
                                                 "Choose the workbook with 选择文件.")
                         .toStdString());
}

DataError missingWorkbookError(const std::string& path) {
    return fileError(QCoreApplication::translate("workbook",
                                                 "The workbook \"%1\" does not exist. Check its "
                                                 "name and folder, or choose it again.")
                         .arg(fileNameOf(path)),
                     path);
}

DataError unreadableWorkbookError(const std::string& path, const std::string& reason) {
    return fileError(
        QCoreApplication::translate(
            "workbook", "The workbook \"%1\" cannot be read. Check that you may read it.")
            .arg(fileNameOf(path)),
        path, reason);
}

DataError emptyWorkbookError(const std::string& path) {
    return fileError(
        QCoreApplication::translate("workbook",
                                    "The workbook \"%1\" is an empty file, not a "
                                    "workbook. Choose the file that holds the products.")
            .arg(fileNameOf(path)),
        path);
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
