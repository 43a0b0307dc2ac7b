// ARC and PAK method numbers to their decoders, stored data, and decoding an
// entry held in memory.
#include "extract/arc/ArcCodecs.h"
#include "extract/common/decoder.h"

#include <array>

void ArcUnpack(bool Rle) {
  TArcInput In;
  TArcSink Sink(Rle);
  const uint8_t* P = nullptr;
  while (!Sink.Stopped()) {
    const size_t N = In.Chunk(P);
    if (N == 0) break;
    Sink.Put(P, N);
  }
  Sink.Finish();
}

bool DecodeArcMethod(uint8_t Method) {
  // Spark archives set the high bit for their longer header.
  switch (Method & 0x7F) {
  case 1:
  case 2: ArcUnpack(false); return true;
  case 3: ArcUnpack(true); return true;
  case 4: ArcUnsqueeze(); return true;
  case 5: ArcUncrunch(false, false); return true;
  case 6: ArcUncrunch(false, true); return true;
  case 7: ArcUncrunch(true, true); return true;
  case 8: ArcUncompress(12, true); return true;
  case 9: ArcUncompress(13, false); return true;
  case 10: PakUncrush(); return true;
  case 11: PakUndistill(); return true;
  default: return false;
  }
}

namespace {
class TArcDecoder final : public TStreamDecoder {
public:
  explicit TArcDecoder(const TMethodRow& Row) : FMethod(uint8_t(Row.Method)) {}
  void Decode() override { DecodeArcMethod(FMethod); }

private:
  uint8_t FMethod;
};

// Both kinds carry every method: a PAK archive may hold ARC's methods, and an
// archive detected as ARC (crunched first) may hold PAK's. Stored data (1, 2)
// is the driver's plain copy.
constexpr TMethodRow ArcRow(TArchiveKind Kind, uint32_t Method) {
  return {.Kind = Kind,
          .Method = Method,
          .Make = Method <= 2 ? nullptr : MakeDecoder<TArcDecoder>,
          .Check = ckCrc16};
}
constexpr uint32_t kLastMethod = 11;
constexpr std::array<TMethodRow, 2 * kLastMethod> ArcRows() {
  std::array<TMethodRow, 2 * kLastMethod> R{};
  size_t I = 0;
  for (TArchiveKind Kind : {akArc, akPak})
    for (uint32_t Method = 1; Method <= kLastMethod; ++Method) R[I++] = ArcRow(Kind, Method);
  return R;
}
constexpr auto kArcRows = ArcRows();
} // namespace

std::span<const TMethodRow> ArcMethodRows() {
  return kArcRows;
}

TKivError DecodeArcBuffer(uint8_t Method, const uint8_t* Data, size_t Size, int64_t Unpacked,
                          std::vector<uint8_t>& Out, std::string* Detail, const uint16_t* Crc) {
  TEntryFacts E;
  E.Kind = akArc;
  E.Method = Method & 0x7F;
  E.CompressedSize = int64_t(Size);
  E.UncompressedSize = Unpacked;
  E.Crc = Crc ? *Crc : 0;
  E.CheckCrc = Crc != nullptr;
  return DecodeBuffer(E, Data, Size, Out, Detail);
}
