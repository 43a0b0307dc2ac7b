/*
 * Converts packed DOS dates and Unix times into day counts since 30 December 1899, and day counts
 * back into calendar parts for formatting. Both directions use civil-day arithmetic counted from
 * 1970, shifted by the epoch offset. A DOS value is validated before conversion, and decoding
 * rounds to the millisecond in integers.
 */
#include "platform/DosDate.h"

#include <algorithm>
#include <ctime>

namespace {
// Days from 1970-01-01 for a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t Y, unsigned M, unsigned D) {
  // Years are counted from March so the leap day falls at a year's end, which is why January and
  // February belong to the year before.
  Y -= M <= 2;
  const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const unsigned Yoe = static_cast<unsigned>(Y - Era * 400);
  // Day of the March-based year: 1 March gives 0, and 1 February (M = 2, plus 9 is 11) gives (153
  // * 11 + 2) / 5 = 337.
  const unsigned Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const unsigned Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  return Era * 146097 + static_cast<int64_t>(Doe) - 719468;
}

void CivilFromDays(int64_t Z, int& Y, int& M, int& D) {
  Z += 719468;
  const int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const unsigned Doe = static_cast<unsigned>(Z - Era * 146097);
  const unsigned Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const unsigned Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const unsigned Mp = (5 * Doy + 2) / 153;
  D = static_cast<int>(Doy - (153 * Mp + 2) / 5 + 1);
  M = static_cast<int>(Mp < 10 ? Mp + 3 : Mp - 9);
  Y = static_cast<int>(static_cast<int64_t>(Yoe) + Era * 400 + (M <= 2));
}

// DaysFromCivil(1899, 12, 30) is -25569, so a day count is the number of days from 1970 plus
// 25569.
const int64_t kDay1899 = DaysFromCivil(1899, 12, 30);

int DaysInMonth(int Y, int M) {
  static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool Leap = (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0;
  // DosDateTimeIsValid tests the month range first, so the index into Days stays within 0 to 11.
  return M == 2 && Leap ? 29 : Days[M - 1];
}

std::string Two(int V) {
  // Keeps only the last two digits: 2024 gives "24" and 7 gives "07".
  char B[3] = {char('0' + V / 10 % 10), char('0' + V % 10), 0};
  return B;
}
} // namespace

TDateParts DosDateTimeParts(uint32_t DosDateTime) {
  const unsigned Date = DosDateTime >> 16, Time = DosDateTime & 0xFFFF;
  // The date holds the year from 1980 in bits 9-15, the month in bits 5-8 and the day in bits 0-4;
  // the time holds hours, minutes and two-second units, so seconds are even and can reach 62,
  // which validation refuses.
  return {1980 + int(Date >> 9), int((Date >> 5) & 15), int(Date & 31),
          int(Time >> 11),       int((Time >> 5) & 63), int((Time & 31) * 2)};
}

bool DosDateTimeIsValid(uint32_t DosDateTime) {
  const TDateParts P = DosDateTimeParts(DosDateTime);
  return P.Month >= 1 && P.Month <= 12 && P.Day >= 1 && P.Day <= DaysInMonth(P.Year, P.Month) &&
         P.Hour < 24 && P.Minute < 60 && P.Second < 60;
}

TDateTime DosDateTimeToDayCount(uint32_t DosDateTime) {
  if (!DosDateTimeIsValid(DosDateTime)) throw EConvertError("Invalid argument to date encode");
  const TDateParts P = DosDateTimeParts(DosDateTime);
  const int64_t Days = DaysFromCivil(P.Year, unsigned(P.Month), unsigned(P.Day)) - kDay1899;
  // For example, 1980-01-01 12:00:00 gives 29221.5.
  return double(Days) + (P.Hour * 3600 + P.Minute * 60 + P.Second) / 86400.0;
}

bool UnixTimeToLocalDayCount(int64_t Seconds, TDateTime& D) {
  const time_t T = static_cast<time_t>(Seconds);
  std::tm L{};
  // The reentrant form does not look the zone up again for every call.
  if (!::localtime_r(&T, &L)) return false;
  const int64_t Days =
      DaysFromCivil(int64_t(L.tm_year) + 1900, unsigned(L.tm_mon + 1), unsigned(L.tm_mday)) -
      kDay1899;
  // A leap second (tm_sec 60) counts as 59, so the fraction stays below one day.
  D = double(Days) + (L.tm_hour * 3600 + L.tm_min * 60 + std::min(L.tm_sec, 59)) / 86400.0;
  return true;
}

TDateParts DecodeDayCount(TDateTime D) {
  TDateParts P{};
  // Round to the millisecond first so 12:00:00 never reads as 11:59:59 (half
  // away from zero). In integers, so the tool needs no maths library; beyond
  // some 285,000 years a count means nothing and reads as day 0.
  const double X = D * 86400000.0;
  // NaN fails both comparisons and also reads as day 0.
  if (!(X > -9e15 && X < 9e15)) return DecodeDayCount(0);
  int64_t Ms = static_cast<int64_t>(X); // toward zero
  const double Fraction = X - double(Ms);
  Ms += Fraction >= 0.5 ? 1 : Fraction <= -0.5 ? -1 : 0;
  // Floor division: Ms = -1 gives Days -1 and MsOfDay 86399999, so a time before the epoch still
  // gets a time of day that is not negative.
  const int64_t Days = Ms >= 0 ? Ms / 86400000 : -((-Ms + 86399999) / 86400000);
  const int64_t MsOfDay = Ms - Days * 86400000;
  CivilFromDays(Days + kDay1899, P.Year, P.Month, P.Day);
  const int64_t Secs = MsOfDay / 1000;
  P.Hour = int(Secs / 3600);
  P.Minute = int(Secs / 60 % 60);
  P.Second = int(Secs % 60);
  return P;
}

std::string FormatDateTime(const std::string& Format, TDateTime D) {
  const TDateParts P = DecodeDayCount(D);
  std::string Out;
  bool AfterHour = false;
  for (size_t I = 0; I < Format.size();) {
    auto Starts = [&](const char* S) {
      return Format.compare(I, std::char_traits<char>::length(S), S) == 0;
    };
    // "yyyy" is tested before "yy", so four y's give the full year, while "yyy" gives two digits
    // followed by a literal y.
    if (Starts("yyyy")) {
      Out += std::to_string(P.Year);
      I += 4;
    } else if (Starts("yy")) {
      Out += Two(P.Year % 100);
      I += 2;
    } else if (Starts("mm")) {
      // AfterHour stays set across literal characters and other tokens until the next "mm", so
      // "hh:mm" gives minutes and a later "mm" gives the month again.
      Out += Two(AfterHour ? P.Minute : P.Month);
      AfterHour = false;
      I += 2;
    } else if (Starts("nn")) {
      Out += Two(P.Minute);
      I += 2;
    } else if (Starts("dd")) {
      Out += Two(P.Day);
      I += 2;
    } else if (Starts("hh")) {
      Out += Two(P.Hour);
      AfterHour = true;
      I += 2;
    } else if (Starts("ss")) {
      Out += Two(P.Second);
      I += 2;
    } else {
      Out += Format[I++];
    }
  }
  return Out;
}
