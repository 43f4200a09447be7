// The common reasons why the target cannot be opened, each with a headline
// that says what to do: the server cannot be reached, the login is refused,
// the database does not exist.
#pragma once

#include "data/DataError.h"

namespace k2 {

// Opening the target failed with `failure`: the same failure with a plain
// headline when its cause is a common one (the driver's message becomes the
// detail), or `failure` as it is.
DataError explainOpenFailure(const DataError& failure);

}  // namespace k2
