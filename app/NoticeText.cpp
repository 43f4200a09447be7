#include "app/NoticeText.h"

#include <QFileInfo>

#include "data/Secrets.h"

namespace k2 {

QString applicationTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    // The extension starts at the last dot of the file name.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    if (name.isEmpty()) return name;
    // The first character may be a surrogate pair; keep it whole.
    const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(first) + name.mid(first).toLower();
}

QString errorBoxText(const std::string& utf8Message) {
    std::string text = scrubSecrets(utf8Message);
    // A message of several lines ends with a place (文件：…, 工作表：…) or
    // its detail, which a mark would change: a path or a name with a "."
    // that is not there.
    if (text.find('\n') != std::string::npos) return QString::fromUtf8(text);
    // A Chinese sentence that has its own full stop, exclamation or question
    // mark gets no "." after it.
    for (const char* mark : {"。", "！", "？"})
        if (text.ends_with(mark)) return QString::fromUtf8(text);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return QString::fromUtf8(text);
}

}  // namespace k2
