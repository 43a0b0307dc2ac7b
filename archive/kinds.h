// One reader per archive kind, reached through one table indexed by kind.
#pragma once

#include "archive/KivZip.h"

struct TKindReader {
  int32_t HeaderSize;            // fixed header read per turn
  uint8_t* (*HeaderBuffer)();    // the kind's unit-wide header buffer
  void (*Start)(TKivZipBase& Z); // work before the first turn, or null
  void (*ListEntry)(TKivZipBase& Z, TObject*& Sender);
  std::string (*StoredName)(TKivZipBase& Z); // name of the record just read
  // Sizes the record adds to the totals; false when it adds nothing.
  bool (*Sizes)(TKivZipBase& Z, int32_t& Packed, int32_t& Unpacked);
};

// Null for kinds that are never walked.
const TKindReader* KindReader(TArchiveKind Kind);

extern const TKindReader ZipReader;

// Day count of a DOS date and time; 0 (shown blank) for an invalid value, so
// one damaged field never hides the rest of an archive.
TDateTime EntryDate(uint32_t DosDateTime);
