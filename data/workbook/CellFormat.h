// Number formats and cell values as text, the same for every workbook format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace k2::workbook {

// Built-in number formats that show dates and times; the East Asian ones
// (27–36, 50–58) are what Chinese Excel and WPS use for their date formats.
bool builtinFormatIsDate(std::uint16_t index);

// Whether a number format code shows a date or a time (it has y, m, d, h or
// s outside quotes, escapes and brackets, or an elapsed-time bracket).
bool isDateFormatCode(std::u16string_view code);

// The serial number of a date or time as text: "yyyy-mm-dd", followed by
// " hh:nn:ss" when the time of day (to the second) is not midnight.
std::string formatDateSerial(double serial, bool date1904);

// An ISO 8601 date, "2024-01-15", or date and time, "2024-01-15T10:30:00"
// (fractions of a second kept; a zone after the seconds is left out), as a
// serial of the date system: in the 1900 system 1900-02-29 exists, so dates
// before March 1900 are one less. False when it is no such date.
bool parseIsoDate(std::string_view text, bool date1904, double& serial);

// An ISO 8601 duration, "PT12H30M15.5S", "P1DT2H", "-PT0H0M0.000S" (weeks,
// days, hours, minutes, seconds; years and months have no fixed length and
// are refused), as a count of days. False when it is no such duration.
bool parseIsoDuration(std::string_view text, double& days);

// A number in general format with up to 15 significant digits: "12.5",
// "6901234567890", "1E15", "1E-5".
std::string formatGeneral(double value);

}  // namespace k2::workbook
