/*
 * Answers every request for a target backend with a DataError.
 */
#include "data/Backend.h"
#include "data/DataError.h"

namespace k2 {

std::unique_ptr<Backend> openTargetBackend(const ConnectionString&) {
    throw DataError("not yet available");
}

}  // namespace k2
