// The one message of a statement that the target database did not run.
#pragma once

#include <string>
#include <string_view>

#include "data/DataError.h"

namespace k2 {

// "The target database <target> could not run the statement "<statement>": <why>".
// target and why are UTF-8, the statement GBK as the system built it. Built
// only when a statement fails.
DataError statementFailure(const std::string& target, std::string_view gbkStatement,
                           const std::string& why);

// The same for a step of the target's own that is no statement ("begin a
// transaction"): "The target database <target> could not <what>: <why>".
DataError targetFailure(const std::string& target, std::string_view what, const std::string& why);

}  // namespace k2
