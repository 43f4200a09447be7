#include "app/FileListColumns.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileSystemModel>

namespace k2 {

namespace {

// The columns of QFileSystemModel.
enum Column { kName = 0, kSize = 1, kType = 2, kModified = 3 };

QString oneDecimal(double value) {
    return QString::number(value, 'f', value < 10 ? 1 : 0);
}

}  // namespace

QString fileSizeText(qint64 bytes) {
    constexpr double kKilo = 1024.0;
    if (bytes < 1024) return QCoreApplication::translate("app", "%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(oneDecimal(bytes / kKilo));
    if (bytes < qint64{1024} * 1024 * 1024)
        return QStringLiteral("%1 MB").arg(oneDecimal(bytes / kKilo / kKilo));
    return QStringLiteral("%1 GB").arg(oneDecimal(bytes / kKilo / kKilo / kKilo));
}

QVariant FileListColumns::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files || role != Qt::DisplayRole || index.column() == kName)
        return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    switch (index.column()) {
        case kSize:
            if (files->isDir(source)) return QString();
            return fileSizeText(files->size(source));
        case kType:
            if (files->isDir(source)) return QCoreApplication::translate("app", "Folder");
            break;
        case kModified:
            return files->lastModified(source).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        default:
            break;
    }
    return QIdentityProxyModel::data(index, role);
}

}  // namespace k2
