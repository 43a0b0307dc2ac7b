// Where each ZIP entry's local header and data lie, to refuse entries that
// share their bytes with another entry: many central records over one
// compressed stream multiply its output without limit (the overlapping-entry
// bomb), and no archiver writes such archives.
#include "extract/ZipSpans.h"

#include "archive/kinds.h"
#include "archive/zip_records.h"

#include <algorithm>
#include <climits>

namespace {
struct TSpan {
  int64_t Start, End, Record;
};
} // namespace

std::vector<int64_t> FindOverlappingZipRecords(TKivZipBase& Z, TFile& Locals) {
  std::vector<TSpan> Spans;
  const TWalkHandler SavedStart = Z.StartHandler, SavedEnd = Z.EndHandler;
  const TEntryHandler SavedEntry = Z.EntryHandler;
  Z.StartHandler = TWalkHandler::Bind(&Z, &TKivZipBase::WalkStart);
  Z.EndHandler = nullptr;
  Z.EntryHandler = [&](TObject*&, uint8_t*&) {
    const uint8_t* R = Z.HeaderBuf;
    const int64_t P = Z.CurrentPos - 1;
    if (Z.BytesRead < kZipCenSize || le32(R) != kZipCenSig) return EndWalk(Z);
    Z.WalkOffset = ClampPos(P + kZipCenSize + le16(R + kZipCenNameLen) +
                            le16(R + kZipCenExtraLen) + le16(R + kZipCenCommentLen));
    const uint32_t Packed = le32(R + kZipCenPackedSize);
    const uint32_t Offset = le32(R + kZipCenLocalOffset);
    // Empty data expands to nothing, so empty entries may share a header; a
    // field at its 64-bit marker places nothing this walk can see.
    if (Packed == 0 || Packed == 0xFFFFFFFF || Offset == 0xFFFFFFFF) return;
    // The data start as extraction computes it, from the local header.
    const int64_t Local = int64_t(Offset) + KivZipUnit().ZipShift;
    uint8_t L[kZipLocSize] = {};
    ReadArchiveBytes(Locals, Local, L, kZipLocSize);
    const int64_t DataStart =
        Local + kZipLocSize + le16(L + kZipLocNameLen) + le16(L + kZipLocExtraLen);
    Spans.push_back({Local, DataStart + Packed, P});
  };
  try {
    Z.Walk();
  } catch (...) {
    Z.StartHandler = SavedStart;
    Z.EntryHandler = SavedEntry;
    Z.EndHandler = SavedEnd;
    throw;
  }
  Z.StartHandler = SavedStart;
  Z.EntryHandler = SavedEntry;
  Z.EndHandler = SavedEnd;

  // Sorted by start, a span meets an earlier one when it starts before the
  // furthest end so far, and a later one when the next start is before its end.
  std::sort(Spans.begin(), Spans.end(),
            [](const TSpan& A, const TSpan& B) { return A.Start < B.Start; });
  std::vector<int64_t> Records;
  int64_t FurthestEnd = INT64_MIN;
  for (size_t I = 0; I < Spans.size(); ++I) {
    const bool Earlier = Spans[I].Start < FurthestEnd;
    const bool Later = I + 1 < Spans.size() && Spans[I + 1].Start < Spans[I].End;
    if (Earlier || Later) Records.push_back(Spans[I].Record);
    FurthestEnd = std::max(FurthestEnd, Spans[I].End);
  }
  std::sort(Records.begin(), Records.end());
  return Records;
}
