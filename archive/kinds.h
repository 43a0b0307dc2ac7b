// One reader per archive kind, reached through one table indexed by kind.
#pragma once

#include "archive/ByteOrder.h"
#include "archive/KivZip.h"

struct TKindReader {
  int32_t HeaderSize;            // fixed header read per turn
  uint8_t* (*HeaderBuffer)();    // the kind's unit-wide header buffer
  void (*Start)(TKivZipBase& Z); // work before the first turn, or null
  void (*ListEntry)(TKivZipBase& Z, TObject*& Sender);
  std::string (*StoredName)(TKivZipBase& Z); // name of the record just read
  // Sizes the record adds to the totals; false when it adds nothing.
  bool (*Sizes)(TKivZipBase& Z, int64_t& Packed, int64_t& Unpacked);
};

// Null for kinds that are never walked.
const TKindReader* KindReader(TArchiveKind Kind);

extern const TKindReader ZipReader;
extern const TKindReader ArjReader;
extern const TKindReader LzhReader;
extern const TKindReader ArcReader;
extern const TKindReader PakReader;
extern const TKindReader RarReader;

// Day count of a DOS date and time; 0 (shown blank) for an invalid value, so
// one damaged field never hides the rest of an archive.
TDateTime EntryDate(uint32_t DosDateTime);
// Day count of a Unix time, as local wall-clock time like the DOS dates.
TDateTime UnixEntryDate(int64_t Seconds);

// Sizes from 64-bit header fields stay below 2^62: no file is that large,
// and sums with positions stay exact.
inline constexpr int64_t kLargestSize = int64_t(1) << 62;
int64_t SizeFrom64(uint64_t V);
// Sizes and local header offset of the ZIP central record in HeaderBuf (at
// CurrentPos - 1) into the unit's ZipPacked, ZipUnpacked and ZipLocalOffset.
void ReadZipCentralSizes(TKivZipBase& Z);

// A walk position from arithmetic on sizes taken from the file. Positions are
// 64-bit and the headers' sizes at most 32-bit, so the sum is exact; one past
// the file's end ends the walk.
int64_t ClampPos(int64_t V);
// Bytes at a file offset of the walk's archive; returns how many arrived
// (fewer at the end of the file, none before its start).
int32_t ReadArchiveBytes(int64_t Offset, void* Buf, int32_t Count);
// Ends the walk after the current record.
inline void EndWalk(TKivZipBase& Z) {
  Z.WalkOffset = Z.EndPos;
}
