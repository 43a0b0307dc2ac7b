// PPMd variant I (ZIP method 98) as 7-Zip writes it: two header bytes, then
// the carry-less range coder's bytes. The entry's declared size says how many
// symbols there are; an end mark after them (7-Zip writes one) is not read.
//
// Header (16 bits, little-endian): 0-3 order - 1 | 4-11 MiB of model memory
// - 1 | 12-15 what the model does when its memory is full (0 restart, 1 cut
// off; 2, freeze, is not written by 7-Zip and not decoded here).
#include "extract/Decompress.h"
#include "extract/common/decoder.h"
#include "extract/ppmd/model_i.h"
#include "extract/ppmd/range_decoder.h"
#include "extract/zip/ZipPpmd.h"

#include <memory>
#include <new>
#include <string>

namespace {
// The entry's bytes through the driver; zeros past the end, counted.
class TPpmdInput {
public:
  uint8_t ReadByte() {
    if (FPos != FEnd) return *FPos++;
    return Refill();
  }
  bool Overrun() const { return FOverrun != 0; }

private:
  uint8_t Refill() {
    const uint8_t* P = nullptr;
    const int32_t N = ReadInputChunk(P);
    if (N <= 0) {
      ++FOverrun;
      return 0;
    }
    FPos = P;
    FEnd = P + N;
    return *FPos++;
  }
  const uint8_t* FPos = nullptr;
  const uint8_t* FEnd = nullptr;
  uint64_t FOverrun = 0;
};

class TZipPpmdDecoder final : public TStreamDecoder {
public:
  explicit TZipPpmdDecoder(const TMethodRow&) {}
  void Decode() override {
    const int64_t Size = DecompressUnit().UncompressedSize;
    if (Size <= 0) return; // nothing to decode; 7-Zip stores empty files
    const unsigned Header = In.ReadByte();
    const unsigned Props = Header | unsigned(In.ReadByte()) << 8;
    if (In.Overrun()) return FailEntry(errBadBlock, "PPMd data ends inside its header");
    const unsigned Order = (Props & 0xF) + 1;
    const uint32_t MiB = ((Props >> 4) & 0xFF) + 1;
    const unsigned Restore = Props >> 12;
    if (Order < TPpmdModelI::kMinOrder)
      return FailEntry(errBadBlock, "PPMd order 1 is not valid");
    if (Restore > TPpmdModelI::rmCutOff) {
      Detail = "PPMd restore method " + std::to_string(Restore) + " is not supported";
      return FailEntry(errUnsupported, Detail.c_str());
    }
    if (uint64_t(MiB) << 20 > kZipPpmdMemoryLimit) {
      Detail = "PPMd model memory of " + std::to_string(MiB) + " MiB is above the " +
               std::to_string(kZipPpmdMemoryLimit >> 20) + " MiB limit";
      return FailEntry(errUnsupported, Detail.c_str());
    }
    Out.reset(new (std::nothrow) uint8_t[kOutSize]);
    if (!Out || !Model.Allocate(MiB << 20, uint64_t(Size)))
      return FailEntry(errUnsupported, "not enough memory for the PPMd model");
    Model.Init(Order, TPpmdModelI::TRestore(Restore));
    TCarrylessRangeDecoder<TPpmdInput> Rc(In);
    if (!Rc.Init()) return FailEntry(errBadBlock, "damaged PPMd data");

    for (int64_t Left = Size; Left > 0;) {
      const size_t N = Left < int64_t(kOutSize) ? size_t(Left) : kOutSize;
      for (size_t I = 0; I < N; ++I) {
        const int C = Model.DecodeSymbol(Rc);
        if (C < 0) {
          WriteOutput(Out.get(), int32_t(I));
          return FailEntry(errBadBlock, "damaged PPMd data");
        }
        Out[I] = uint8_t(C);
      }
      // A sound stream never needs a byte past its end.
      if (In.Overrun()) return FailEntry(errBadBlock, "PPMd data ends early");
      if (!WriteOutput(Out.get(), int32_t(N))) return;
      Left -= int64_t(N);
    }
  }

private:
  static constexpr size_t kOutSize = size_t(1) << 16;
  TPpmdInput In;
  TPpmdModelI Model;
  std::unique_ptr<uint8_t[]> Out;
  std::string Detail;
};
} // namespace

std::unique_ptr<TStreamDecoder> MakeZipPpmdDecoder(const TMethodRow& Row) {
  return std::make_unique<TZipPpmdDecoder>(Row);
}
