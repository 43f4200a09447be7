// Installs the translations of one language for the life of a test, and none
// (English, the source language) again after it.
#pragma once

#include <QCoreApplication>

#include "data/Translations.h"

namespace k2test {

class LanguageGuard {
public:
    explicit LanguageGuard(k2::Language language) {
        // Translators need an application object; a window test has its own.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "k2test";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        k2::installTranslations(language);
    }
    ~LanguageGuard() { k2::installTranslations(k2::Language::English); }
    LanguageGuard(const LanguageGuard&) = delete;
    LanguageGuard& operator=(const LanguageGuard&) = delete;
};

}  // namespace k2test
