/*
 * Formats the present local time as 19 characters of text, well within the 32-byte buffer.
 */
#include "convert/RunState.h"

#include <ctime>

namespace k2 {

std::string currentTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

}  // namespace k2
