// The one failure type of the data-access layer and everything above it.
#pragma once

#include <stdexcept>
#include <string>

namespace k2 {

// A failure with a message fit for the user: it says what failed and where
// (file, worksheet row and column, table, statement). The message is UTF-8
// and never holds a password.
class DataError : public std::runtime_error {
public:
    explicit DataError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace k2
