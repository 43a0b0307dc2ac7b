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
