/*
 * Holds the kind-to-reader table and the helpers all readers share: dates that fall back to 0 when
 * invalid, 64-bit sizes capped at kLargestSize, and byte reads at a file offset that report how
 * many bytes arrived.
 */
#include "archive/kinds.h"

#include <algorithm>
#include <climits>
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
} // namespace

const TKindReader* KindReader(TArchiveKind Kind) {
  // A kind past the table's end gets null, just like a kind whose slot is null.
  return Kind < std::size(kReaders) ? kReaders[Kind] : nullptr;
}

TDateTime EntryDate(uint32_t DosDateTime) {
  return DosDateTimeIsValid(DosDateTime) ? DosDateTimeToDayCount(DosDateTime) : 0;
}

TDateTime UnixEntryDate(int64_t Seconds) {
  TDateTime D = 0;
  return UnixTimeToLocalDayCount(Seconds, D) ? D : 0;
}

int64_t SizeFrom64(uint64_t V) {
  // A field of all ones, 2^64 - 1, comes back as 2^62.
  return V > kLargestSize ? kLargestSize : int64_t(V);
}

int64_t ClampPos(int64_t V) {
  return V;
}

int32_t ReadArchiveBytes(int64_t Offset, void* Buf, int32_t Count) {
  return ReadArchiveBytes(KivZipUnit().ArchiveFile, Offset, Buf, Count);
}

int32_t ReadArchiveBytes(TFile& F, int64_t Offset, void* Buf, int32_t Count) {
  if (Offset < 0 || Count <= 0) return 0;
  F.Seek(Offset);
  IOCheck();
  int32_t Got = 0;
  F.BlockRead(Buf, Count, Got);
  IOCheck();
  return Got;
}
