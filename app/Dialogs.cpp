#include "app/Dialogs.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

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
    if (notice.kind == NoticeKind::Question) {
        // The question precedes what cannot be undone: Enter must not confirm it.
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
    }
    return box.exec() == QMessageBox::Ok;
}

std::optional<QString> QtDialogs::chooseFile(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.first();
}

}  // namespace k2
