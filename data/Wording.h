// Small pieces of the messages' wording that every layer shares: a name in
// quotes, a list of names and a count as a clerk reads them, in the language
// of the messages ("商品"、"说明" in Chinese).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace k2 {

// `name` in the quotes of the messages' language: "name", “name”.
QString quotedName(const QString& name);

// The items joined as a list: "a, b" in English, "a、b" in Chinese.
QString listOf(const QStringList& items);

// A whole number with its thousands grouped: 65,535.
QString countText(std::int64_t n);

}  // namespace k2
