#include "app/Dialogs.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace k2 {

bool QtDialogs::showNotice(QWidget* owner, const Notice& notice) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (notice.kind) {
        case NoticeKind::Question:
            icon = QMessageBox::Question;
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case NoticeKind::Exclamation:
            icon = QMessageBox::Warning;
            break;
        case NoticeKind::Plain:
            // Without an owner the box is centred on the screen.
            owner = nullptr;
            break;
        case NoticeKind::Error:
            icon = QMessageBox::Critical;
            break;
    }
    QMessageBox box(icon, notice.title, notice.text, buttons, owner);
    box.setWindowModality(Qt::ApplicationModal);
    // A short text makes a narrow box whose caption bar would cut the title
    // off; keep the box wide enough for the title and the frame's buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const int width = box.fontMetrics().horizontalAdvance(notice.title) +
                          6 * box.fontMetrics().averageCharWidth() + 96;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    // A failure's places and detail are for copying into a message to the
    // administrator.
    if (notice.kind == NoticeKind::Error)
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (notice.kind == NoticeKind::Question) {
        // The question precedes what cannot be undone: Enter must not confirm it.
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
    }
    return box.exec() == QMessageBox::Ok;
}

std::optional<QString> QtDialogs::chooseFile(QFileDialog& dialog) {
    const int result = dialog.exec();
    // The completion list of the name box is a window of its own: Enter
    // that closes the dialog would leave it on the screen.
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
        if (completer->popup()) completer->popup()->hide();
    if (result != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.first();
}

std::optional<int> QtDialogs::chooseSheet(QWidget* owner, const QStringList& sheets) {
    QDialog dialog(owner);
    // Captioned as the window it belongs to.
    dialog.setWindowTitle(owner ? owner->window()->windowTitle()
                                : QCoreApplication::applicationName());
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(
        QCoreApplication::translate("app",
                                    "The workbook has no worksheet Sheet1. Choose the worksheet "
                                    "that holds the products:"),
        &dialog));
    auto* list = new QListWidget(&dialog);
    list->addItems(sheets);
    list->setCurrentRow(0);
    layout->addWidget(list);
    // OK and Cancel in the user's language: 确定 and 取消 from Qt's own translation.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0) return std::nullopt;
    return list->currentRow();
}

std::optional<std::vector<int>> QtDialogs::matchColumns(QWidget* owner, const QString& text,
                                                        const std::vector<ColumnChoice>& choices) {
    QDialog dialog(owner);
    // Captioned as the window it belongs to.
    dialog.setWindowTitle(owner ? owner->window()->windowTitle()
                                : QCoreApplication::applicationName());
    dialog.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(text, &dialog);
    label->setWordWrap(true);
    // Wide enough that the text reads in a few lines and each column's name shows whole.
    dialog.setMinimumWidth(36 * dialog.fontMetrics().averageCharWidth() * 2);
    layout->addWidget(label);
    auto* form = new QFormLayout;
    std::vector<QComboBox*> boxes;
    for (const ColumnChoice& choice : choices) {
        auto* box = new QComboBox(&dialog);
        box->addItem(QCoreApplication::translate("app", "(none: the column stays missing)"));
        box->addItems(choice.columns);
        box->setCurrentIndex(choice.proposed + 1);
        form->addRow(choice.name, box);
        boxes.push_back(box);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<int> chosen;
    for (QComboBox* box : boxes) chosen.push_back(box->currentIndex() - 1);
    return chosen;
}

}  // namespace k2
