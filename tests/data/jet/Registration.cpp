// Connection opens this folder's kind of connection string in this program.
#include "data/jet/MappingStoreBackend.h"

namespace {
[[maybe_unused]] const bool registered = (k2::registerMappingStoreBackend(), true);
}  // namespace
