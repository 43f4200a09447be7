// Connection opens every kind of connection string in this program.
#include "data/jet/MappingStoreBackend.h"
#include "data/target/TargetBackend.h"
#include "data/workbook/WorkbookBackend.h"

namespace {
[[maybe_unused]] const bool registered =
    (k2::registerWorkbookBackend(), k2::registerMappingStoreBackend(), k2::registerTargetBackend(),
     true);
}  // namespace
