// The one message of a statement that the target database did not run.
#pragma once

#include <string>
#include <string_view>

#include "data/DataError.h"

namespace k2 {

// A headline for the common causes (the database is read-only for this user,
// the connection is lost, a value does not fit its column) or a general one
// naming the target; the statement and the driver's reason as the detail.
// target and why are UTF-8, the statement GBK as the system built it. Built
// only when a statement fails.
DataError statementFailure(const std::string& target, std::string_view gbkStatement,
                           const std::string& why);

// A statement that the server did not answer within the command timeout
// (`seconds`) and its grace: the network or a proxy on the way passes
// nothing. Names the statement's table where it has one.
DataError unansweredStatement(const std::string& target, std::string_view gbkStatement, int seconds,
                              const std::string& why);

// The target could not be opened: the connection settings to check, and
// `why`, the driver's reason with no secret in it, as the detail.
DataError openFailure(const std::string& target, const std::string& why);

// The same for a step of the target's own that is no statement ("begin a
// transaction"): the step and the reason as the detail.
DataError targetFailure(const std::string& target, std::string_view what, const std::string& why);

}  // namespace k2
