// Number formats and cell values as text, the same for every workbook format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace k2::workbook {

// How a workbook counts the days of its date serials.
enum class DateSystem : std::uint8_t {
    // Excel's 1900 system: 1 is 1900-01-01, and 60 is the 1900-02-29 that
    // Excel counts though it never was; 61 is 1900-03-01.
    Excel1900,
    // Excel's 1904 system: 0 is 1904-01-01.
    Excel1904,
    // Days since 1899-12-30 without Excel's 1900-02-29, negative before it:
    // the dates of an OpenDocument spreadsheet.
    Days1899,
};

// Built-in number formats that show dates and times; the East Asian ones
// (27–36, 50–58) are what Chinese Excel and WPS use for their date formats.
bool builtinFormatIsDate(std::uint16_t index);

// Whether a number format code shows a date or a time (it has y, m, d, h or
// s outside quotes, escapes and brackets, or an elapsed-time bracket).
bool isDateFormatCode(std::u16string_view code);

// The serial number of a date or time as text, the same for every reader:
// "yyyy-mm-dd", followed by " hh:nn:ss" when the time of day is not
// midnight. The serial is rounded to the second first, then its day is
// found: 0.9999999 is day 1. In the 1900 system days 1 to 59 are the dates
// from 1900-01-01 as Excel shows them, 60 (Excel's 1900-02-29, which never
// was) is 1900-02-28, and a time alone (below 1) stands on 1899-12-30.
std::string formatDateSerial(double serial, DateSystem system);

// Whether formatDateSerial shows the serial as a date: 1900 and 1904
// serials from 1899-12-30, OpenDocument days from the year 1; up to
// 9999-12-31.
bool isDateSerial(double serial, DateSystem system);

// The serial as a number of Excel's 1900 system, which numeric reads give.
double excelSerial(double serial, DateSystem system);

// An ISO 8601 date, "2024-01-15", or date and time, "2024-01-15T10:30:00"
// (fractions of a second kept; a zone after the seconds is left out), as a
// serial of the date system: in the 1900 system 1900-02-29 exists, so dates
// before March 1900 are one less. False when it is no such date.
bool parseIsoDate(std::string_view text, DateSystem system, double& serial);

// An ISO 8601 duration, "PT12H30M15.5S", "P1DT2H", "-PT0H0M0.000S" (weeks,
// days, hours, minutes, seconds; years and months have no fixed length and
// are refused), as a count of days. False when it is no such duration.
bool parseIsoDuration(std::string_view text, double& days);

// A number in general format with up to 15 significant digits: "12.5",
// "6901234567890", "1E15", "1E-5".
std::string formatGeneral(double value);

}  // namespace k2::workbook
