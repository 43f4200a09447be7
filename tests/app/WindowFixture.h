// What the window tests share: the application object, dialogs answered in
// advance, and a program folder holding format.mdb (written by k2mapping), a
// data-link file naming a SQLite target with the default schema, and
// workbooks written by python3-xlwt.
#pragma once

#include <QFileDialog>
#include <QMimeData>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/Dialogs.h"

namespace k2 {
class TForm1;
}

namespace k2test {

// Waits until the window's command under way, if any, has ended: the
// conversion and the clear run on a thread of their own.
void waitForCommand(k2::TForm1& window);

// Drags `mime` over the middle of `control` and drops it there, as the
// window system does: through the top-level window, which hands each event
// to the control under the pointer (or its nearest parent that takes
// drops). Whether the drop was accepted.
bool dragAndDrop(QWidget& control, const QMimeData& mime);

// Records every notice and answers it; the file dialog gets `chosenFile`.
class ScriptedDialogs : public k2::Dialogs {
public:
    std::vector<k2::Notice> notices;
    std::deque<bool> answers;  // for the questions, in order; OK when none is left
    std::optional<QString> chosenFile;
    // The sheet lists offered, and the answer to them (nothing: 取消).
    std::vector<QStringList> sheetLists;
    std::optional<int> chosenSheet;
    // The column matchings offered, and the answer to them (nothing: 取消;
    // an empty list: the proposals as they are).
    std::vector<std::vector<k2::ColumnChoice>> columnChoices;
    std::optional<std::vector<int>> chosenColumns;
    int fileDialogs = 0;
    // How the file dialog was set up when it was opened.
    QString dialogTitle;
    QStringList dialogFilters;
    QString dialogSelectedFilter;
    QFileDialog::FileMode dialogFileMode = QFileDialog::ExistingFiles;
    QFileDialog::AcceptMode dialogAcceptMode = QFileDialog::AcceptSave;
    bool dialogConfirmsOverwrite = true;
    QString dialogDirectory;
    std::function<void(const k2::Notice&)> onNotice;

    bool showNotice(QWidget* owner, const k2::Notice& notice) override;
    std::optional<QString> chooseFile(QFileDialog& dialog) override;
    std::optional<int> chooseSheet(QWidget* owner, const QStringList& sheets) override;
    std::optional<std::vector<int>> matchColumns(
        QWidget* owner, const QString& text, const std::vector<k2::ColumnChoice>& choices) override;

    // The texts shown, in order.
    std::vector<QString> texts() const;
};

class ProgramFolder {
public:
    ProgramFolder();  // the default mapping and an empty SQLite target
    ~ProgramFolder();
    const std::filesystem::path& dir() const { return dir_.path(); }

    // Writes a workbook from a JSON array of rows; the first row is the header.
    std::string writeWorkbook(const std::string& name, const std::string& jsonRows);
    // Runs SQL on the target; rows with fields joined by "|".
    std::vector<std::string> query(const std::string& sql);

private:
    TempDir dir_;
    std::string database_;
};

// The header of the default mapping's workbook and `count` product rows
// with the barcodes 690000000000i.
std::string productRows(int count);

}  // namespace k2test
