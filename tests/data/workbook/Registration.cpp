// Connection opens this folder's kind of connection string in this program.
#include "data/workbook/WorkbookBackend.h"

namespace {
[[maybe_unused]] const bool registered = (k2::registerWorkbookBackend(), true);
}  // namespace
