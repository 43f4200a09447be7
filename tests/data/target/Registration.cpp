// Connection opens this folder's kind of connection string in this program.
#include "data/target/TargetBackend.h"

namespace {
[[maybe_unused]] const bool registered = (k2::registerTargetBackend(), true);
}  // namespace
