// Small string and number routines on GBK text: lengths and widths count bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/Currency.h"

namespace k2 {

std::string RepeatStr(std::string_view text, std::int32_t count);
std::string PadStr(std::string_view text, std::string_view fill, std::int32_t width,
                   std::string_view mode);
std::int32_t SafeStrToInt(std::string_view text, std::int32_t defaultValue);
Currency SafeStrToCurr(std::string_view text, Currency defaultValue);

namespace text {
// The decimal separator of the user's locale (LC_NUMERIC), "." when it names none.
char decimalSeparator();
// Keeps the separator of the current LC_NUMERIC for decimalSeparator(), so
// that a program can then run with LC_NUMERIC "C": every other number it
// reads or writes (workbook cells, statements, drivers) then stays
// independent of the user's locale.
void captureDecimalSeparator();
}  // namespace text

}  // namespace k2
