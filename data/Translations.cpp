#include "data/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace k2 {

namespace {

// Where lrelease's output is embedded (translations/ in the sources).
constexpr const char* kEmbeddedFolder = ":/i18n";

std::vector<std::unique_ptr<QTranslator>>& installed() {
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

Language& current() {
    static Language language = Language::English;
    return language;
}

// Qt's own Chinese without the texts of its database drivers ("Unable to
// fetch row"): those are the technical detail, beside the database's own
// English, and the common causes are recognised by them.
class QtTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        const std::string_view name = context ? context : "";
        for (std::string_view driver : {"QSQLite", "QODBC", "QPSQL", "QMYSQL", "QIBase", "QSql"})
            if (name.starts_with(driver)) return {};
        return QTranslator::translate(context, sourceText, disambiguation, n);
    }
};

void install(std::unique_ptr<QTranslator> translator) {
    if (QCoreApplication::installTranslator(translator.get()))
        installed().push_back(std::move(translator));
}

}  // namespace

Language languageFromEnvironment() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        return std::string_view(value).starts_with("en") ? Language::English : Language::Chinese;
    }
    return Language::Chinese;
}

void installTranslations(Language language) {
    // The drivers' own messages (libpq, the C library's strerror) stay in
    // English: they are the technical detail of a message, and the common
    // causes are recognised by them.
    std::setlocale(LC_MESSAGES, "C");
    for (auto& translator : installed()) QCoreApplication::removeTranslator(translator.get());
    installed().clear();
    current() = language;
    if (language == Language::English) return;

    const QDir embedded(QString::fromLatin1(kEmbeddedFolder));
    for (const QString& name : embedded.entryList({QStringLiteral("*.qm")}, QDir::Files)) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(embedded.filePath(name))) install(std::move(translator));
    }
    // Qt's own texts: the file dialog, the buttons of the message boxes.
    auto qt = std::make_unique<QtTranslator>();
    if (qt->load(QStringLiteral("qtbase_zh_CN"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        install(std::move(qt));
}

Language currentLanguage() {
    return current();
}

}  // namespace k2
