// The window's modal dialogs behind one small interface, so that a test can
// answer them in advance instead of a user.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QFileDialog;
class QWidget;

namespace k2 {

enum class NoticeKind {
    Question,     // "提示", the question icon, OK and Cancel
    Exclamation,  // "提示", the exclamation icon, OK
    Plain,        // the application title, no icon, OK, centred on the screen
    Error,        // the application title, the error icon, OK
};

struct Notice {
    NoticeKind kind;
    QString title;
    QString text;
};

// One row of the column matching: a column that the mapping names and the
// worksheet lacks, the worksheet's columns to choose from, and the one
// proposed (an index into `columns`, -1 for none).
struct ColumnChoice {
    QString name;
    QStringList columns;
    int proposed = -1;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows the notice modal to the whole application; true when it was
    // answered with OK.
    virtual bool showNotice(QWidget* owner, const Notice& notice) = 0;
    // Runs the file dialog as the window has set it up; the chosen path, or
    // nothing when the user cancelled.
    virtual std::optional<QString> chooseFile(QFileDialog& dialog) = 0;
    // Asks which worksheet to read, in a small list of the workbook's sheets
    // with 确定 and 取消; the index chosen, or nothing when the user cancelled.
    virtual std::optional<int> chooseSheet(QWidget* owner, const QStringList& sheets) = 0;
    // Asks which of the worksheet's columns each missing one is, with `text`
    // above a list of the choices and 确定 and 取消: for each choice the index
    // of the column chosen (-1 for none), or nothing when the user cancelled.
    virtual std::optional<std::vector<int>> matchColumns(
        QWidget* owner, const QString& text, const std::vector<ColumnChoice>& choices) = 0;
};

// The real dialogs: QMessageBox and QFileDialog.
class QtDialogs : public Dialogs {
public:
    bool showNotice(QWidget* owner, const Notice& notice) override;
    std::optional<QString> chooseFile(QFileDialog& dialog) override;
    std::optional<int> chooseSheet(QWidget* owner, const QStringList& sheets) override;
    std::optional<std::vector<int>> matchColumns(QWidget* owner, const QString& text,
                                                 const std::vector<ColumnChoice>& choices) override;
};

}  // namespace k2
