// ARC and PAK method numbers to their decoders, stored data, and decoding an
// entry held in memory.
#include "extract/arc/ArcCodecs.h"
#include "extract/common/Crc16.h"

void ArcUnstore() {
  TArcInput In;
  TArcSink Sink(false);
  const uint8_t* P = nullptr;
  while (!Sink.Stopped()) {
    const size_t N = In.Chunk(P);
    if (N == 0) break;
    Sink.Put(P, N);
  }
  Sink.Finish();
}

void ArcUnpack() {
  TArcInput In;
  TArcSink Sink(true);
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
  case 2: ArcUnstore(); return true;
  case 3: ArcUnpack(); return true;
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

TKivError DecodeArcBuffer(uint8_t Method, const uint8_t* Data, size_t Size, int64_t Unpacked,
                          std::vector<uint8_t>& Out, std::string* Detail, const uint16_t* Crc) {
  TKivZipUnit& U = KivZipUnit();
  TDecompressUnit& D = DecompressUnit();
  U.ErrorCode = errNone;
  D.Method = Method;
  D.CompressedSize = int64_t(Size);
  D.UncompressedSize = Unpacked;
  D.InFile = nullptr;
  D.InMem = Data;
  D.InMemLeft = int64_t(Size);
  D.PackedLeft = int64_t(Size);
  D.InPos = 0;
  D.InCount = 0;
  D.OutKind = okMemory;
  D.OutMem = &Out;
  D.OutCount = 0;
  D.OutTotal = 0;
  D.Written = 0;
  D.Crc = 0;
  D.OutLimit = Unpacked;
  D.FailDetail.clear();
  const size_t Before = Out.size();
  if (!DecodeArcMethod(Method)) FailEntry(errUnknownCompression, "no decoder for this method");
  if (Crc && U.ErrorCode == errNone) {
    if (D.Written != Unpacked)
      FailEntry(errBadBlock, "size differs from the declared size");
    else if (Crc16Update(0, Out.data() + Before, Out.size() - Before) != *Crc)
      FailEntry(errBadBlock, "CRC mismatch");
  }
  D.OutMem = nullptr;
  D.InMem = nullptr;
  if (Detail) *Detail = D.FailDetail;
  return U.ErrorCode;
}
