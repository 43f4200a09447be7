#include "data/FileError.h"

#include <filesystem>

namespace k2 {

QString fileNameOf(const std::string& path) {
    std::filesystem::path p(path);
    if (!p.has_filename()) p = p.parent_path();  // a folder given as "dir/"
    return QString::fromStdString(p.filename().string());
}

DataError fileError(const QString& headline, const std::string& path, std::string detail) {
    DataError error(headline.toStdString(), std::move(detail));
    error.at(PlaceKind::File, path);
    return error;
}

}  // namespace k2
