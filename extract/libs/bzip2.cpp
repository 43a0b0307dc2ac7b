// bzip2 (ZIP method 12) through libbz2. Streams written one after another
// decode as one entry; other bytes after the last stream are ignored.
#include "extract/libs/LibPump.h"

#include <bzlib.h>

namespace {
class TBzip2Decoder final : public TStreamDecoder {
public:
  explicit TBzip2Decoder(const TMethodRow&) {}
  ~TBzip2Decoder() override { Close(); }
  void Decode() override {
    if (!Pump.Allocate() || !Open()) {
      FailEntry(errUnsupported, "not enough memory for the decoder");
      return;
    }
    Pump.Run(
        "bzip2 data ends inside a stream",
        [this](const uint8_t* In, size_t InLeft, uint8_t* Out, size_t Room, size_t& Used,
               size_t& Made) {
          if (Ended) { // another stream only when its signature follows
            if (InLeft < 3 || In[0] != 'B' || In[1] != 'Z' || In[2] != 'h') return lsEnd;
            Close();
            if (!Open()) {
              FailEntry(errBadBlock, "bzip2: out of memory");
              return lsFailed;
            }
            Ended = false;
          }
          S.next_in = const_cast<char*>(reinterpret_cast<const char*>(In));
          S.avail_in = unsigned(InLeft);
          S.next_out = reinterpret_cast<char*>(Out);
          S.avail_out = unsigned(Room);
          const int R = BZ2_bzDecompress(&S);
          Used = InLeft - S.avail_in;
          Made = Room - S.avail_out;
          if (R == BZ_STREAM_END) {
            Ended = true;
            return lsMore;
          }
          if (R == BZ_OK) return lsMore;
          FailEntry(errBadBlock, R == BZ_MEM_ERROR ? "bzip2: out of memory" : "damaged bzip2 data");
          return lsFailed;
        },
        [this] { return Ended; });
  }

private:
  bool Open() {
    S = bz_stream{};
    IsOpen = BZ2_bzDecompressInit(&S, 0, 0) == BZ_OK;
    return IsOpen;
  }
  void Close() {
    if (IsOpen) BZ2_bzDecompressEnd(&S);
    IsOpen = false;
  }
  TLibPump Pump;
  bz_stream S{};
  bool IsOpen = false;
  bool Ended = false; // the last stream ended cleanly
};
} // namespace

std::unique_ptr<TStreamDecoder> MakeBzip2Decoder(const TMethodRow& Row) {
  return std::make_unique<TBzip2Decoder>(Row);
}
