// The file dialog's list in the language of the messages: sizes in 字节, KB
// and MB rather than KiB and MiB, "文件夹" for a folder, and dates as
// 2024-03-05 14:07, whatever the user's locale (none at all when LANG is
// unset) would make of them.
#pragma once

#include <QIdentityProxyModel>

namespace k2 {

class FileListColumns : public QIdentityProxyModel {
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override;
};

// A file size as the list shows it: "512 字节", "12.5 KB", "3.2 MB".
QString fileSizeText(qint64 bytes);

}  // namespace k2
