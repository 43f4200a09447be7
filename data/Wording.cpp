#include "data/Wording.h"

#include <QCoreApplication>

namespace k2 {

QString quotedName(const QString& name) {
    return QCoreApplication::translate("data", "\"%1\"").arg(name);
}

QString listOf(const QStringList& items) {
    return items.join(QCoreApplication::translate("data", ", "));
}

QString countText(std::int64_t n) {
    QString digits = QString::number(n);
    const bool negative = digits.startsWith(u'-');
    if (negative) digits.remove(0, 1);
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += u',';
        out += digits[i];
    }
    return negative ? u'-' + out : out;
}

}  // namespace k2
