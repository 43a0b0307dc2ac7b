// Method names by archive kind, and the compression ratio in whole percent.
#include "archive/KivZip.h"

namespace {
const char* const kZipNames[] = {"Stored",   "Shrunk",   "Reduce-1", "Reduce-2", "Reduce-3",
                                 "Reduce-4", "Imploded", "Unknown",  "Deflated"};
const char* const kArjNames[] = {"Stored", "Most", "2nd Most", "2nd Fast", "Fastest"};
const char* const kLzhNames[] = {"Stored",   "Frozen-1", "Frozen-2",
                                 "Frozen-3", "Frozen-4", "Frozen-5"};
const char* const kArcNames[] = {"Unknown",  "Stored",   "Stored",   "Packed",   "Squeezed",
                                 "Crunched", "Crunched", "Crunched", "Crunched", "Squashed",
                                 "Pack10",   "Pack11",   "Pack12"};
const char* const kPakNames[] = {"Unknown",  "Stored",   "Stored",   "RLE",
                                 "Squeezed", "FIXEDLEN", "FIXEDLEN", "FIXEDLEN",
                                 "VARIBLE",  "VARIBLE",  "Crushed",  "Distill"};
const char* const kRarNames[] = {"Stored", "Fastest", "Fast", "Normal", "Good", "Best"};

template <size_t N> const char* Lookup(const char* const (&Table)[N], unsigned Code) {
  return Code < N ? Table[Code] : "Unknown";
}
} // namespace

std::string TKivZipBase::GetMethodName(uint16_t Code) const {
  switch (ArchiveKind) {
  case akZip:
    return Lookup(kZipNames, Code);
  case akArj:
    return Lookup(kArjNames, Code);
  case akArc:
    return Lookup(kArcNames, Code);
  case akPak:
    return Lookup(kPakNames, Code);
  // Digits "0" to "5"; below 48 wraps to a large value and reads "Unknown".
  case akLzh:
    return Lookup(kLzhNames, uint16_t(Code - 48));
  case akRar:
    return Lookup(kRarNames, uint16_t(Code - 48));
  default:
    return "Unknown";
  }
}

void TKivZipBase::SetRatio(int64_t Packed, int64_t Unpacked) {
  PackedSize = Packed;
  UnpackedSize = Unpacked;
  if (Packed <= 0 || Unpacked <= 0 || Packed >= Unpacked) {
    Ratio = 0;
    return;
  }
  // Double keeps Packed * 100 exact; halves round to even. By hand, so the
  // tool needs no maths library: X lies between 0 and 100.
  const double X = 100.0 - double(Packed) * 100.0 / double(Unpacked);
  int R = int(X);
  const double Fraction = X - R;
  R += Fraction > 0.5 || (Fraction == 0.5 && R % 2 == 1);
  Ratio = R == 0 ? 1 : uint8_t(R);
}

std::string MethodLabel(const TKivZipBase& Z) {
  if (Z.ArchiveKind != akZip) return Z.MethodName;
  const uint16_t Code = Z.MethodCode == 99 ? Z.WrappedMethod : Z.MethodCode;
  switch (Code) {
  case 9: return "Deflate64";
  case 12: return "BZip2";
  case 14: return "LZMA";
  case 93: return "Zstd";
  case 95: return "XZ";
  case 98: return "PPMd";
  case 99: return "Unknown"; // no AES field naming what it wraps
  default: return Z.GetMethodName(Code);
  }
}
