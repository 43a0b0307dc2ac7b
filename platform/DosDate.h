// Day counts: whole days since 30 December 1899, time of day as fraction.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

using TDateTime = double;

class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TDateParts {
  int Year, Month, Day, Hour, Minute, Second;
};

// DOS date in the high 16 bits, time in the low 16 bits. Raises EConvertError
// for a value that is no valid date or time.
TDateTime DosDateTimeToDayCount(uint32_t DosDateTime);
bool DosDateTimeIsValid(uint32_t DosDateTime);
TDateParts DosDateTimeParts(uint32_t DosDateTime);
// A Unix time as a day count of local wall-clock time, like DOS dates; false
// when the time cannot be converted.
bool UnixTimeToLocalDayCount(int64_t Seconds, TDateTime& D);

TDateParts DecodeDayCount(TDateTime D);
// Supports the "mm-dd-yy" and "hh:mm" formats the window shows, plus
// "yyyy-mm-dd hh:nn" style pieces: yyyy yy mm dd hh nn ss, other characters as
// they stand. "mm" right after "hh" means minutes.
std::string FormatDateTime(const std::string& Format, TDateTime D);
