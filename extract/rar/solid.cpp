/*
 * Routes each RAR entry to a decoder by method and unpack version, and keeps one decoder per run
 * so that solid entries continue its state. DecodeEntry clears FLastClean before every decode;
 * only EntryDone, called once the CRC is known, lets the next solid entry continue.
 * DecodeRarBuffer sets up the driver's unit for an entry held in memory. TActiveSolidRun publishes
 * a run through a file-level pointer that the method table's stream decoders and SolidEntryDone
 * use.
 */
#include "extract/rar/solid.h"

#include "extract/Decompress.h"
#include "extract/common/decoder.h"

#include <new>

namespace {
// Which decoder serves an unpack version: 15, 20 (also 26) or 29 (also 36).
uint8_t FamilyOf(uint8_t Version) {
  // Any other version gives 0, which DecodeEntry reports as unsupported.
  switch (Version) {
  case 15: return 15;
  case 20:
  case 26: return 20;
  case 29:
  case 36: return 29;
  default: return 0;
  }
}

TSolidRun* ActiveRun = nullptr;

// Copying stops at the first write the driver refuses.
void CopyStored() {
  const uint8_t* P = nullptr;
  for (int32_t N; (N = ReadInputChunk(P)) > 0;)
    if (!WriteOutput(P, N)) return;
}
} // namespace

void TSolidRun::DecodeEntry(const TRarEntryFacts& Entry) {
  if (Entry.Method == 0x30) {
    CopyStored();
    return;
  }
  if (Entry.Method < 0x31 || Entry.Method > 0x35) {
    FLastClean = false;
    FailEntry(errUnknownCompression, "unknown RAR method");
    return;
  }
  const uint8_t Family = FamilyOf(Entry.Version);
  if (!Family) {
    FLastClean = false;
    FailEntry(errUnsupported, "RAR unpack version other than 1.5, 2.0, 2.6 or 2.9");
    return;
  }
  // A solid entry is refused unless the kept decoder is of the same family and the previous entry
  // ended cleanly; it is never given a new decoder.
  if (Entry.Solid) {
    if (!FDecoder || FVersion != Family || !FLastClean) {
      FLastClean = false;
      FailEntry(errBadBlock, "solid entry whose predecessor in the stream did not decode");
      return;
    }
  } else if (!FDecoder || FVersion != Family) {
    // Released before the new one is made, so the old and new decoders are not held at once.
    FDecoder.reset();
    try {
      FDecoder = Family == 15 ? MakeRar15Decoder()
                 : Family == 20 ? MakeRar20Decoder()
                                : MakeRar29Decoder();
    } catch (const std::bad_alloc&) {
      FailEntry(errUnsupported, "no memory for the RAR window");
      return;
    }
    FVersion = Family;
  }
  // Cleared before decoding, so an entry that fails or throws leaves the run unable to continue
  // until EntryDone reports a clean end.
  FLastClean = false;
  try {
    FDecoder->Decode(Entry);
  } catch (const std::bad_alloc&) {
    // With no decoder kept, the next non-solid entry builds one and any solid entry fails.
    FDecoder.reset();
    FailEntry(errUnsupported, "no memory for the RAR decoder");
  }
}

TKivError DecodeRarBuffer(TSolidRun& Run, const TRarEntryFacts& Entry, const uint8_t* Data,
                          size_t Size, std::vector<uint8_t>& Out, std::string* Detail,
                          bool Keep) {
  TKivZipUnit& U = KivZipUnit();
  TDecompressUnit& D = DecompressUnit();
  // The driver's shared unit is reset field by field so the entry reads from Data and writes to
  // Out, or to nowhere when Keep is false.
  U.ErrorCode = errNone;
  D.InFile = nullptr;
  D.InMem = Data;
  D.InMemLeft = int64_t(Size);
  D.OutKind = Keep ? okMemory : okNowhere;
  D.OutMem = Keep ? &Out : nullptr;
  D.PackedLeft = int64_t(Size);
  D.InPos = 0;
  D.InCount = 0;
  D.OutTotal = 0;
  D.OutCount = 0;
  D.Written = 0;
  D.Crc = 0;
  D.OutLimit = Entry.UnpackedSize;
  D.FailDetail.clear();
  Run.DecodeEntry(Entry);
  // Size and CRC are checked only after a clean decode; through EntryDone they decide whether the
  // next solid entry may continue.
  if (Entry.CheckCrc && U.ErrorCode == errNone) {
    if (D.Written != Entry.UnpackedSize)
      FailEntry(errBadBlock, "size differs from the declared size");
    else if (D.Crc != Entry.Crc)
      FailEntry(errBadBlock, "CRC mismatch");
  }
  Run.EntryDone(U.ErrorCode == errNone);
  // The pointers into the caller's memory are cleared before returning.
  D.OutMem = nullptr;
  D.InMem = nullptr;
  if (Detail) *Detail = D.FailDetail;
  return U.ErrorCode;
}

// Only one run is active at a time: a second guard replaces the pointer, and either destructor
// clears it.
TActiveSolidRun::TActiveSolidRun(TSolidRun& Run) { ActiveRun = &Run; }
TActiveSolidRun::~TActiveSolidRun() { ActiveRun = nullptr; }

void SolidEntryDone(bool Clean) {
  if (ActiveRun) ActiveRun->EntryDone(Clean);
}

namespace {
// A RAR row of the method table: the entry's facts from the driver's unit,
// decoded through the active solid run (or one of its own).
class TRarStreamDecoder final : public TStreamDecoder {
public:
  explicit TRarStreamDecoder(const TMethodRow& Row) : FRow(Row) {}
  void Decode() override {
    const TDecompressUnit& D = DecompressUnit();
    TRarEntryFacts F;
    F.Version = uint8_t(FRow.Version);
    F.Method = uint8_t(FRow.Method);
    F.Solid = D.Flags & kRarSolidFlag;
    F.PackedSize = D.CompressedSize;
    F.UnpackedSize = D.UncompressedSize;
    F.Crc = D.StoredCrc;
    // Without an active run each entry gets a fresh run, so a compressed solid entry then always
    // fails.
    TSolidRun Own;
    (ActiveRun ? *ActiveRun : Own).DecodeEntry(F);
  }

private:
  const TMethodRow& FRow;
};

constexpr TMethodRow Row(uint32_t Method, uint16_t Version) {
  TMethodRow R;
  R.Kind = akRar;
  R.Method = Method;
  R.Version = Version;
  R.Make = MakeDecoder<TRarStreamDecoder>;
  R.Check = ckCrc32;
  // Compressed rows ask for a 22-bit window, the 4 MiB ring, and allow solid entries; the stored
  // row keeps the defaults.
  R.WindowBits = 22;
  R.Solid = true;
  return R;
}
constexpr TMethodRow kStored = [] {
  TMethodRow R;
  R.Kind = akRar;
  R.Method = 0x30;
  R.Check = ckCrc32;
  return R;
}();
// One stored row, then methods 0x31..0x35 for each unpack version FamilyOf accepts.
constexpr TMethodRow kRarRows[] = {
    kStored,          Row(0x31, 15), Row(0x32, 15), Row(0x33, 15), Row(0x34, 15), Row(0x35, 15),
    Row(0x31, 20),    Row(0x32, 20), Row(0x33, 20), Row(0x34, 20), Row(0x35, 20), Row(0x31, 26),
    Row(0x32, 26),    Row(0x33, 26), Row(0x34, 26), Row(0x35, 26), Row(0x31, 29), Row(0x32, 29),
    Row(0x33, 29),    Row(0x34, 29), Row(0x35, 29), Row(0x31, 36), Row(0x32, 36), Row(0x33, 36),
    Row(0x34, 36),    Row(0x35, 36)};
} // namespace

std::span<const TMethodRow> RarMethodRows() { return kRarRows; }
