// The backend of the mapping store format.mdb, read-only.
#pragma once

#include <memory>

#include "data/Backend.h"

namespace k2 {

// Opens at once and throws DataError on failure.
std::unique_ptr<Backend> openMappingStoreBackend(const ConnectionString& cs);
// Lets Connection open this kind of connection string.
inline void registerMappingStoreBackend() {
    registerBackend(BackendKind::MappingStore, openMappingStoreBackend);
}

}  // namespace k2
