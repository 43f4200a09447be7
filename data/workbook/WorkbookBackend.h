// The backend of the workbook (.xls), read as a table per worksheet.
#pragma once

#include <memory>

#include "data/Backend.h"

namespace k2 {

// Opens at once and throws DataError on failure.
std::unique_ptr<Backend> openWorkbookBackend(const ConnectionString& cs);
// Lets Connection open this kind of connection string.
inline void registerWorkbookBackend() {
    registerBackend(BackendKind::Workbook, openWorkbookBackend);
}

}  // namespace k2
