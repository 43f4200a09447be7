// The language of the messages: Chinese, or English when the locale asks for
// it. The engine's own translations are embedded in the program; Qt's own
// (file dialog, standard buttons) come from Qt's translations folder.
#pragma once

namespace k2 {

enum class Language { Chinese, English };

// English when the first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set
// and not empty begins with "en"; Chinese otherwise, also when none is set.
Language languageFromEnvironment();

// Installs the translators of `language` in the running QCoreApplication,
// replacing those installed before. English is the source language: it
// installs none. The C library's and the drivers' messages stay English
// (LC_MESSAGES=C): they are the technical detail.
void installTranslations(Language language);

// The language last installed; English before any call, when nothing is
// installed.
Language currentLanguage();

}  // namespace k2
