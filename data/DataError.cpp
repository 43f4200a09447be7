#include "data/DataError.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>

#include "data/Secrets.h"

namespace k2 {

namespace {

QString label(PlaceKind kind) {
    switch (kind) {
        case PlaceKind::File:
            return QCoreApplication::translate("data", "File");
        case PlaceKind::Sheet:
            return QCoreApplication::translate("data", "Worksheet");
        case PlaceKind::Row:
            return QCoreApplication::translate("data", "Row");
        case PlaceKind::Column:
            return QCoreApplication::translate("data", "Column");
        case PlaceKind::Value:
            return QCoreApplication::translate("data", "Value");
        case PlaceKind::Table:
            return QCoreApplication::translate("data", "Table");
        case PlaceKind::Field:
            return QCoreApplication::translate("data", "Table column");
        case PlaceKind::Mapping:
            return QCoreApplication::translate("data", "Mapping rule");
    }
    return {};
}

// "File: x" in English, "文件：x" in Chinese: the separator is translated too.
std::string labelled(const QString& name, const std::string& value) {
    // Both texts go in with a single arg() call, so a "%1" or "%2" inside a path or cell text is
    // left as it is.
    return QCoreApplication::translate("data", "%1: %2")
        .arg(name, QString::fromStdString(value))
        .toStdString();
}

}  // namespace

// Every part is scrubbed as it comes in, and the whole again: a secret
// that a failure's text holds never reaches its message.
DataError::DataError(const std::string& headline, std::string detail)
    : std::runtime_error(scrubSecrets(headline)),
      headline_(scrubSecrets(headline)),
      detail_(scrubSecrets(std::move(detail))) {
    render();
}

DataError& DataError::at(PlaceKind kind, std::string value) {
    if (place(kind)) return *this;
    const auto after = std::find_if(places_.begin(), places_.end(),
                                    [kind](const Place& p) { return p.kind > kind; });
    places_.insert(after, Place{kind, scrubSecrets(std::move(value))});
    render();
    return *this;
}

DataError& DataError::addDetail(const std::string& detail) {
    if (detail.empty()) return *this;
    if (!detail_.empty()) detail_ += '\n';
    detail_ += scrubSecrets(detail);
    render();
    return *this;
}

const std::string* DataError::place(PlaceKind kind) const {
    for (const Place& p : places_)
        if (p.kind == kind) return &p.value;
    return nullptr;
}

void DataError::render() {
    text_ = headline_;
    for (const Place& p : places_) text_ += '\n' + labelled(label(p.kind), p.value);
    if (!detail_.empty())
        text_ += '\n' + labelled(QCoreApplication::translate("data", "Details"), detail_);
    text_ = scrubSecrets(std::move(text_));
}

DataError programFault(const std::string& detail) {
    return DataError(QCoreApplication::translate(
                         "data",
                         "The command stopped because of a fault in the program itself, not in "
                         "your files or database. Please report it, with the details below, to "
                         "whoever looks after this program.")
                         .toStdString(),
                     detail);
}

std::string failureMessage(const std::exception& e) {
    if (dynamic_cast<const DataError*>(&e)) return e.what();
    // The temporary error lives until the returned string has been copied from its what().
    return programFault(e.what()).what();
}

}  // namespace k2
