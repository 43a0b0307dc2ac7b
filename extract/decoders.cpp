// Method number -> decoder. Stored entries (method 0) are copied by the driver.
#include "extract/Decompress.h"
#include "extract/StreamDecoder.h"

bool PrepareUnshrink();
void Unshrink();
void ReleaseUnshrink();
bool PrepareUnreduce();
void Unreduce();
void ReleaseUnreduce();
bool PrepareExplode();
void Explode();
void ReleaseExplode();
bool PrepareInflate();
void Inflate();
void ReleaseInflate();
bool PrepareInflate64();
void Inflate64();
void ReleaseInflate64();

namespace {
// A decoder object behind the three-function row (one entry at a time).
template <std::unique_ptr<TStreamDecoder> (*Make)()> struct TObjectRow {
  // Each Make argument gets its own instantiation, so each row holds its own single decoder
  // object, shared by every call through that row.
  static inline std::unique_ptr<TStreamDecoder> Object;
  static bool Prepare() {
    // Assigning a new object releases any one left from an earlier entry, so a Prepare without a
    // matching Release does not pile up decoders.
    Object = Make();
    return Object->Prepare();
  }
  static void Decode() { Object->Decode(); }
  static void Release() { Object.reset(); }
  // Built only from static functions, so the row is a constant whose address DecoderFor can hand
  // out for the whole program.
  static constexpr TMethodDecoder Row{Prepare, Decode, Release};
};

const TMethodDecoder kUnshrink{PrepareUnshrink, Unshrink, ReleaseUnshrink};
const TMethodDecoder kUnreduce{PrepareUnreduce, Unreduce, ReleaseUnreduce};
const TMethodDecoder kExplode{PrepareExplode, Explode, ReleaseExplode};
const TMethodDecoder kInflate{PrepareInflate, Inflate, ReleaseInflate};
const TMethodDecoder kInflate64{PrepareInflate64, Inflate64, ReleaseInflate64};
} // namespace

// Numbers with no case here, 0 among them, give nullptr, so callers must check before using the
// row.
const TMethodDecoder* DecoderFor(uint16_t Method) {
  switch (Method) {
  case 1: return &kUnshrink;
  // Methods 2 through 5 share one row; the method number is not passed to it.
  case 2:
  case 3:
  case 4:
  case 5: return &kUnreduce;
  case 6: return &kExplode;
  case 8: return &kInflate;
  case 9: return &kInflate64;
  case 12: return &TObjectRow<MakeBzip2Decoder>::Row;
  case 14: return &TObjectRow<MakeZipLzmaDecoder>::Row;
  case 93: return &TObjectRow<MakeZstdDecoder>::Row;
  case 95: return &TObjectRow<MakeXzDecoder>::Row;
  default: return nullptr;
  }
}
