// Zstandard (ZIP method 93) through libzstd. Frames written one after another
// decode as one entry; the window is capped (see LibDecoders.h).
#include "extract/libs/LibPump.h"
#include "extract/libs/Libraries.h"

#include <zstd_errors.h>

namespace {
class TZstdDecoder final : public TStreamDecoder {
public:
  explicit TZstdDecoder(const TMethodRow&) {}
  ~TZstdDecoder() override {
    if (Lib) Lib->ZSTD_freeDCtx(Z);
  }
  void Decode() override {
    Lib = LibZstd();
    Z = Lib->ZSTD_createDCtx();
    // If any of the three setup steps fails, the entry ends before input is read. The window cap
    // makes frames that declare a larger window fail later with windowTooLarge.
    if (!Z || !Pump.Allocate() ||
        Lib->ZSTD_isError(
            Lib->ZSTD_DCtx_setParameter(Z, ZSTD_d_windowLogMax, kZstdWindowLogLimit))) {
      FailEntry(errUnsupported, "not enough memory for the decoder");
      return;
    }
    Pump.Run(
        "Zstandard data ends inside a frame",
        [this](const uint8_t* In, size_t InLeft, uint8_t* Out, size_t Room, size_t& Used,
               size_t& Made) {
          ZSTD_inBuffer I{In, InLeft, 0};
          ZSTD_outBuffer O{Out, Room, 0};
          // The result is an error code, 0 once a frame is fully decoded and flushed, or a
          // positive hint that more of it is to come.
          const size_t R = Lib->ZSTD_decompressStream(Z, &O, &I);
          Used = I.pos;
          Made = O.pos;
          if (Lib->ZSTD_isError(R)) {
            if (Lib->ZSTD_getErrorCode(R) == ZSTD_error_frameParameter_windowTooLarge)
              FailEntry(errUnsupported, "Zstandard window above the 256 MiB limit");
            else if (Lib->ZSTD_getErrorCode(R) == ZSTD_error_memory_allocation)
              FailEntry(errBadBlock, "Zstandard: out of memory");
            else
              FailEntry(errBadBlock, "damaged Zstandard data");
            return lsFailed;
          }
          // Started stays false while no byte goes in or out, so an entry with no data never
          // counts as a finished frame.
          if (Used > 0 || Made > 0) Started = true;
          FrameEnded = R == 0;
          // A finished frame still asks for more, so a frame that follows decodes into the same
          // output.
          return lsMore;
        },
        [this] { return Started && FrameEnded; });
  }

private:
  const TLibZstd* Lib = nullptr;
  ZSTD_DCtx* Z = nullptr;
  TLibPump Pump;
  bool Started = false, FrameEnded = false;
};
} // namespace

std::unique_ptr<TStreamDecoder> MakeZstdDecoder(const TMethodRow& Row) {
  return std::make_unique<TZstdDecoder>(Row);
}
