// ZIP method numbers -> rows. The ZIP decoders keep their Prepare / Decode /
// Release functions over the driver's unit; one adapter makes them objects.
#include "extract/Decompress.h"
#include "extract/common/decoder.h"
#include "extract/libs/LibDecoders.h"
#include "extract/zip/ZipPpmd.h"

#include <new>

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
// A Prepare step that fails leaves the target empty without error.
template <bool (*Prepare)(), void (*Run)(), void (*Release)()>
class TUnitDecoder final : public TStreamDecoder {
public:
  explicit TUnitDecoder(const TMethodRow&) {}
  void Decode() override {
    bool Ready = false;
    try {
      Ready = Prepare();
    } catch (const std::bad_alloc&) {
      Ready = false;
    }
    if (!Ready) return;
    struct TRelease {
      ~TRelease() { Release(); }
    } Guard;
    Run();
  }
};

using TUnshrink = TUnitDecoder<PrepareUnshrink, Unshrink, ReleaseUnshrink>;
using TUnreduce = TUnitDecoder<PrepareUnreduce, Unreduce, ReleaseUnreduce>;
using TExplode = TUnitDecoder<PrepareExplode, Explode, ReleaseExplode>;
using TInflate = TUnitDecoder<PrepareInflate, Inflate, ReleaseInflate>;
using TInflate64 = TUnitDecoder<PrepareInflate64, Inflate64, ReleaseInflate64>;

// Unreduce's longest copy is 385 bytes, Explode's 321: a final copy may pass
// the declared size by that much before the driver stops it.
const TMethodRow kZipRows[] = {
    {.Kind = akZip, .Method = 0, .Check = ckCrc32},
    {.Kind = akZip, .Method = 1, .Make = MakeDecoder<TUnshrink>, .Check = ckCrc32},
    {.Kind = akZip,
     .Method = 2,
     .Make = MakeDecoder<TUnreduce>,
     .Overshoot = 385,
     .Check = ckCrc32},
    {.Kind = akZip,
     .Method = 3,
     .Make = MakeDecoder<TUnreduce>,
     .Overshoot = 385,
     .Check = ckCrc32},
    {.Kind = akZip,
     .Method = 4,
     .Make = MakeDecoder<TUnreduce>,
     .Overshoot = 385,
     .Check = ckCrc32},
    {.Kind = akZip,
     .Method = 5,
     .Make = MakeDecoder<TUnreduce>,
     .Overshoot = 385,
     .Check = ckCrc32},
    {.Kind = akZip, .Method = 6, .Make = MakeDecoder<TExplode>, .Overshoot = 321, .Check = ckCrc32},
    {.Kind = akZip, .Method = 8, .Make = MakeDecoder<TInflate>, .Check = ckCrc32},
    {.Kind = akZip, .Method = 9, .Make = MakeDecoder<TInflate64>, .Check = ckCrc32},
    {.Kind = akZip, .Method = 12, .Make = MakeBzip2Decoder, .Check = ckCrc32, .Ready = Bzip2Ready},
    {.Kind = akZip, .Method = 14, .Make = MakeZipLzmaDecoder, .Check = ckCrc32, .Ready = LzmaReady},
    {.Kind = akZip, .Method = 93, .Make = MakeZstdDecoder, .Check = ckCrc32, .Ready = ZstdReady},
    {.Kind = akZip, .Method = 95, .Make = MakeXzDecoder, .Check = ckCrc32, .Ready = XzReady},
    {.Kind = akZip, .Method = 98, .Make = MakeZipPpmdDecoder, .Check = ckCrc32},
};
} // namespace

std::span<const TMethodRow> ZipMethodRows() {
  return kZipRows;
}
