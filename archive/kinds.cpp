#include "archive/kinds.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <iterator>

namespace {
const TKindReader* const kReaders[] = {
    nullptr,    // akNone
    nullptr,    // akUnknown
    &ArjReader, // akArj
    &ArcReader, // akArc
    &LzhReader, // akLzh
    &PakReader, // akPak
    &RarReader, // akRar
    nullptr,    // akReserved
    &ZipReader, // akZip
    nullptr,    // akZoo
};
static_assert(std::size(kReaders) == akZoo + 1, "one slot per kind");

int64_t DaysFromCivil(int64_t Y, unsigned M, unsigned D) {
  Y -= M <= 2;
  const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const unsigned Yoe = static_cast<unsigned>(Y - Era * 400);
  const unsigned Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const unsigned Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  return Era * 146097 + static_cast<int64_t>(Doe) - 719468;
}
} // namespace

const TKindReader* KindReader(TArchiveKind Kind) {
  return Kind < std::size(kReaders) ? kReaders[Kind] : nullptr;
}

TDateTime EntryDate(uint32_t DosDateTime) {
  return DosDateTimeIsValid(DosDateTime) ? DosDateTimeToDayCount(DosDateTime) : 0;
}

TDateTime UnixEntryDate(int64_t Seconds) {
  const std::time_t T = static_cast<std::time_t>(Seconds);
  const std::tm* L = std::localtime(&T);
  if (!L) return 0;
  const int64_t Days =
      DaysFromCivil(int64_t(L->tm_year) + 1900, unsigned(L->tm_mon + 1), unsigned(L->tm_mday)) -
      DaysFromCivil(1899, 12, 30);
  return double(Days) + (L->tm_hour * 3600 + L->tm_min * 60 + std::min(L->tm_sec, 59)) / 86400.0;
}

int32_t ClampPos(int64_t V) {
  return V > INT32_MAX ? INT32_MAX : V < INT32_MIN ? INT32_MIN : int32_t(V);
}

int32_t ReadArchiveBytes(int64_t Offset, void* Buf, int32_t Count) {
  if (Offset < 0 || Count <= 0) return 0;
  TFile& F = KivZipUnit().ArchiveFile;
  F.Seek(Offset);
  IOCheck();
  int32_t Got = 0;
  F.BlockRead(Buf, Count, Got);
  IOCheck();
  return Got;
}
