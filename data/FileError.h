// Failures about a file, as every layer that reads one raises them: a
// translated headline that names the file by its name, the full path as the
// place, the technical cause as the detail.
#pragma once

#include <QString>
#include <string>

#include "data/DataError.h"

namespace k2 {

// The file's name without its folders, for a headline: the same name may sit
// in several folders, so the full path goes into the place.
QString fileNameOf(const std::string& path);

DataError fileError(const QString& headline, const std::string& path, std::string detail = {});

}  // namespace k2
