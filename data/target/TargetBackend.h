// The backend of the target database that a data-link file names.
#pragma once

#include <memory>

#include "data/Backend.h"

namespace k2 {

// Opens at once and throws DataError on failure.
std::unique_ptr<Backend> openTargetBackend(const ConnectionString& cs);
// Lets Connection open this kind of connection string.
inline void registerTargetBackend() {
    registerBackend(BackendKind::Target, openTargetBackend);
}

}  // namespace k2
