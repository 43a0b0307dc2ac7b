// One reader per archive kind, reached through one table indexed by kind.
#pragma once

#include "archive/ByteOrder.h"
#include "archive/KivZip.h"

struct TKindReader {
  int32_t HeaderSize;            // fixed header read per turn
  uint8_t* (*HeaderBuffer)();    // the kind's unit-wide header buffer
  void (*Start)(TKivZipBase& Z); // work before the first turn, or null
  void (*ListEntry)(TKivZipBase& Z, TObject*& Sender);
  // Name of the record just read, as matched against FileSpec. Where the
  // entry's whole stored path differs from it (LZH names cut to 13 bytes or
  // with directory extensions), the reader also sets Z.StoredName.
  std::string (*StoredName)(TKivZipBase& Z);
  // Sizes the record adds to the totals; false when it adds nothing.
  bool (*Sizes)(TKivZipBase& Z, int32_t& Packed, int32_t& Unpacked);
};

// Null for kinds that are never walked.
const TKindReader* KindReader(TArchiveKind Kind);

extern const TKindReader ZipReader;
extern const TKindReader ArjReader;
extern const TKindReader LzhReader;
extern const TKindReader ArcReader;
extern const TKindReader PakReader;
extern const TKindReader RarReader;

// An LZH name as stored ("\" between parts; the directory extensions' 0xFF
// already turned into "/") as a path with "/" between parts: Shift-JIS names
// become UTF-8, UTF-8 names and names in other code pages keep their bytes.
// The listing's StoredName of an LZH entry is this.
std::string LzhNameToUtf8Path(const std::string& Stored);

// Day count of a DOS date and time; 0 (shown blank) for an invalid value, so
// one damaged field never hides the rest of an archive.
TDateTime EntryDate(uint32_t DosDateTime);
// Day count of a Unix time, as local wall-clock time like the DOS dates.
TDateTime UnixEntryDate(int64_t Seconds);

// A walk position from 64-bit arithmetic on sizes taken from the file: past
// the 32-bit range it stays at the largest value, which ends the walk.
int32_t ClampPos(int64_t V);
// Bytes at a file offset of the walk's archive; returns how many arrived
// (fewer at the end of the file, none before its start).
int32_t ReadArchiveBytes(int64_t Offset, void* Buf, int32_t Count);
// Ends the walk after the current record.
inline void EndWalk(TKivZipBase& Z) {
  Z.WalkOffset = Z.EndPos;
}
// Ends the walk at a record whose header runs past the end of the file.
inline void EndCutShort(TKivZipBase& Z) {
  Z.ArchiveCutShort = true;
  EndWalk(Z);
}
// The header of Len bytes at Offset lies wholly inside the file.
inline bool HeaderInFile(const TKivZipBase& Z, int64_t Offset, int64_t Len) {
  return Offset >= 0 && Len >= 0 && Offset + Len <= int64_t(Z.ArchiveSize);
}
