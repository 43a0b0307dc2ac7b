// Each decoder alone on raw compressed bytes. The first byte picks the method
// and the flags (its top two bits the family: ZIP, ZIP's later methods, LZH, ARJ), the next
// four give the declared size (kept small so a run stays quick), the rest is
// the compressed data.
#include "extract/Decompress.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 5) return 0;
  ScratchDir(); // quiet message boxes
  static const uint16_t Methods[] = {0, 1, 2, 3, 4, 5, 6, 8};
  TEntryFacts E;
  static const uint32_t Lzh[] = {LzhMethodId("-lh0-"), LzhMethodId("-lh1-"), LzhMethodId("-lh4-"),
                                 LzhMethodId("-lh5-"), LzhMethodId("-lh6-"), LzhMethodId("-lh7-"),
                                 LzhMethodId("-lzs-"), LzhMethodId("-lz5-")};
  static const uint32_t Arj[] = {0, 1, 2, 3, 4, 1, 4, 0};
  static const uint16_t Later[] = {9, 9, 9, 9, 9, 9, 9, 9};
  E.Method = Methods[Data[0] & 7];
  if ((Data[0] >> 6) == 1) {
    E.Method = Later[Data[0] & 7];
  } else if ((Data[0] >> 6) == 2) {
    E.Kind = akLzh;
    E.Method = Lzh[Data[0] & 7];
  } else if ((Data[0] >> 6) == 3) {
    E.Kind = akArj;
    E.Method = Arj[Data[0] & 7];
  }
  E.Flags = uint16_t((Data[0] >> 3) & 6); // implode window and tree bits
  E.UncompressedSize = int32_t((Data[1] | Data[2] << 8 | Data[3] << 16) & 0x3FFFFF);
  E.CompressedSize = int32_t(Size - 5);
  E.CheckCrc = false;
  std::vector<uint8_t> Out;
  DecodeBuffer(E, Data + 5, Size - 5, Out);
  // Never more than the declared size and the longest final copy.
  if (Out.size() > size_t(E.UncompressedSize) + 385) __builtin_trap();
  return 0;
}
