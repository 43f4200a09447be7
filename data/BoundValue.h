// A value bound to a statement parameter.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "text/Currency.h"

namespace k2 {

// Text alternatives hold GBK bytes.
using BoundValue = std::variant<std::int32_t, double, Currency, std::string>;

}  // namespace k2
