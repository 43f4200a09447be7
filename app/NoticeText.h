// The texts of the notices that the window composes itself.
#pragma once

#include <QString>
#include <string>

namespace k2 {

// The application title: the executable's file name without its extension,
// every character after the first in lower case ("K2CONVERT.EXE" gives
// "K2convert", "k2convert" stays "k2convert").
QString applicationTitle(const QString& executablePath);

// The text of the error box: the failure's message (UTF-8), with "." added
// when its last byte sorts after ".", unless it ends with "。", "！" or "？"
// or has several lines (its last is then a place or the detail).
QString errorBoxText(const std::string& utf8Message);

}  // namespace k2
