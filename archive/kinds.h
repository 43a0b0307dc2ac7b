// One reader per archive kind, reached through one table indexed by kind.
#pragma once

#include "archive/ByteOrder.h"
#include "archive/KivZip.h"

#include <string>

// Where an entry's data lies and how to decode and check it, as its kind's
// reader finds it; the extraction walk and the driver stay kind-neutral.
struct TPlacedEntry {
  uint32_t Method = 0;  // ZIP/ARJ/ARC number, LzhMethodId, RAR method byte
  uint16_t Version = 0; // RAR unpack version
  int64_t DataStart = 0;
  int64_t PackedSize = 0;
  int64_t UnpackedSize = 0;
  uint32_t StoredCheck = 0; // CRC-32 or CRC-16, as the method's row says
  // Modification time: DOS date/time, or Unix seconds when HasUnixTime.
  uint32_t DosDateTime = 0;
  int64_t UnixTime = 0;
  bool HasUnixTime = false;
  uint8_t DosAttr = 0;
  uint32_t UnixMode = 0; // st_mode bits when HasUnixMode
  bool HasUnixMode = false;
  bool IsDirectory = false;
  // A Unix symbolic link: its stored target (never made into a link here).
  bool IsLink = false;
  std::string LinkTarget;
  // The whole stored path, "/" between parts; the listing may show less.
  std::string WholeName;
  // RAR: the entry continues the decoder state of the entry before it, and
  // a later entry of the archive may continue this one's, so an entry not
  // chosen is still decoded into nowhere.
  bool Solid = false;
  bool FeedsLater = false;
  // Set when the entry cannot be decoded at all (garbled, continued from
  // another volume): the code and the words.
  TKivError Refusal = errNone;
  std::string RefusalDetail;
};

// The whole five-character LZH method id ("-lh5-") as one key; ids without
// the dashes get a key that no method holds.
constexpr uint32_t LzhMethodId(const char* Id) {
  if (Id[0] != '-' || Id[4] != '-') return 0xFFFFFFFFu;
  return uint32_t(uint8_t(Id[1])) << 16 | uint32_t(uint8_t(Id[2])) << 8 | uint8_t(Id[3]);
}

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
  bool (*Sizes)(TKivZipBase& Z, int64_t& Packed, int64_t& Unpacked);
  // Extraction of a chained kind: the record just read (like ListEntry: the
  // name through TakeEntryName, WalkOffset to the next record, no OnRead).
  // True when it is an entry that passed FileSpec; E then places its data.
  // Null for kinds that do not extract through the chained walk.
  bool (*PlaceEntry)(TKivZipBase& Z, TPlacedEntry& E);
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

// Sizes from 64-bit header fields stay below 2^62: no file is that large,
// and sums with positions stay exact.
inline constexpr int64_t kLargestSize = int64_t(1) << 62;
int64_t SizeFrom64(uint64_t V);
// Sizes and local header offset of the ZIP central record in HeaderBuf (at
// CurrentPos - 1) into the unit's ZipPacked, ZipUnpacked and ZipLocalOffset.
void ReadZipCentralSizes(TKivZipBase& Z);
// Sizes still at all ones after the central record, from the ZIP64 field of
// the local header L (kZipLocSize bytes read at Local).
void ReadZipLocalSizes(TFile& F, int64_t Local, const uint8_t* L);

// A walk position from arithmetic on sizes taken from the file. Positions are
// 64-bit and the headers' sizes at most 32-bit, so the sum is exact; one past
// the file's end ends the walk.
int64_t ClampPos(int64_t V);
// Bytes at a file offset of the walk's archive; returns how many arrived
// (fewer at the end of the file, none before its start).
int32_t ReadArchiveBytes(int64_t Offset, void* Buf, int32_t Count);
// The same through another handle on the archive (its own read cache).
int32_t ReadArchiveBytes(TFile& F, int64_t Offset, void* Buf, int32_t Count);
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
