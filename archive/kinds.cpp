#include "archive/kinds.h"

const TKindReader* KindReader(TArchiveKind Kind) {
  switch (Kind) {
  case akZip:
    return &ZipReader;
  default:
    return nullptr;
  }
}

TDateTime EntryDate(uint32_t DosDateTime) {
  return DosDateTimeIsValid(DosDateTime) ? DosDateTimeToDayCount(DosDateTime) : 0;
}
