// Inflate against zlib: each input is a raw deflate stream, decoded by our
// Inflate (through the driver, as extraction does) and by zlib's inflate
// (windowBits -15, output in one buffer). Every stream zlib accepts must give
// the same bytes and no error; every stream zlib rejects must fail. After a
// failure, what reached our output agrees with zlib's output as far as both
// go (we write whole windows, then the window up to the failing block's start).
//
// Deliberate differences, kept from the decoder's design:
// - A dynamic header may give up to 288 literal/length and 32 distance code
//   lengths (zlib: "too many length or distance symbols"); symbols 286, 287,
//   30 and 31 fail only when a code for them is decoded.
// - Code-length symbol 16 (repeat the previous length) as the first symbol
//   repeats length 0 (zlib: "invalid bit length repeat").
// - A code-length code with one code of length 1 is refused only when its
//   unused code is read, and a literal/length code without an end-of-block
//   code only when its block cannot end (zlib refuses both in the header);
//   such a header never gives a usable code, so the stream fails either way,
//   but later: our output may then run past the point zlib stopped at.
// - After a failure the window is written as a 32 KiB ring holds it, up to
//   the failing block's start. When that block began in an earlier window,
//   the ring's bytes past the failure point are still the previous window's:
//   output past zlib's is then those bytes, each a copy of the one 32 KiB back.
#include "extract/Decompress.h"
#include "fuzz/FuzzSupport.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Large enough for any input libFuzzer makes here (about 1032 bytes out per byte in).
constexpr int64_t kDeclared = int64_t(1) << 26;

struct TZlibResult {
  bool Ok = false;
  std::vector<uint8_t>& Out;
  const char* Msg = "";
};

// Output vectors kept from run to run: allocation churn is most of a run's time.
TZlibResult ZlibInflate(const uint8_t* Data, size_t Size) {
  static std::vector<uint8_t> Kept;
  Kept.clear();
  TZlibResult R{false, Kept};
  z_stream Z{};
  if (inflateInit2(&Z, -15) != Z_OK) __builtin_trap();
  Z.next_in = const_cast<uint8_t*>(Data);
  Z.avail_in = uInt(Size);
  static std::vector<uint8_t> Chunk(1 << 16);
  int Ret;
  do {
    Z.next_out = Chunk.data();
    Z.avail_out = uInt(Chunk.size());
    Ret = inflate(&Z, Z_NO_FLUSH);
    R.Out.insert(R.Out.end(), Chunk.data(), Chunk.data() + (Chunk.size() - Z.avail_out));
  } while (Ret == Z_OK && int64_t(R.Out.size()) <= kDeclared);
  R.Ok = Ret == Z_STREAM_END;
  if (Z.msg) R.Msg = Z.msg;
  inflateEnd(&Z);
  return R;
}

bool Is(const char* Msg, const char* What) {
  return std::strcmp(Msg, What) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  ScratchDir(); // quiet message boxes
  const TZlibResult Z = ZlibInflate(Data, Size);
  if (int64_t(Z.Out.size()) > kDeclared) return 0; // past our declared size: not comparable

  TEntryFacts E;
  E.Method = 8;
  E.CompressedSize = int64_t(Size);
  E.UncompressedSize = kDeclared;
  E.CheckCrc = false;
  static std::vector<uint8_t> Out;
  Out.clear();
  const TKivError Code = DecodeBuffer(E, Data, Size, Out);

  // Bytes both have agree.
  const size_t Common = std::min(Out.size(), Z.Out.size());
  if (!std::equal(Out.begin(), Out.begin() + long(Common), Z.Out.begin())) __builtin_trap();

  if (Z.Ok) {
    if (Code != errNone || Out.size() != Z.Out.size()) __builtin_trap();
    return 0;
  }
  // zlib refused a header that we accept or refuse later (see above).
  const bool HeaderAccepted = Is(Z.Msg, "too many length or distance symbols") ||
                              Is(Z.Msg, "invalid bit length repeat");
  const bool HeaderRefusedLater = Is(Z.Msg, "invalid code -- missing end-of-block");
  if (HeaderAccepted) return 0;
  if (Code == errNone) __builtin_trap();
  if (Out.size() > Z.Out.size() && !HeaderRefusedLater) {
    if (Out.size() - Z.Out.size() >= 32768 || Z.Out.size() < 32768) __builtin_trap();
    for (size_t I = Z.Out.size(); I < Out.size(); ++I)
      if (Out[I] != Out[I - 32768]) __builtin_trap();
  }
  if (Code != errBadBlock && Code != errIncompleteCodeSet) __builtin_trap();
  return 0;
}
