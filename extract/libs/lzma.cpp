// LZMA (ZIP method 14) and xz (ZIP method 95) through liblzma.
// Method 14 starts with ZIP's own header: version (2 bytes), the size of the
// properties (2 bytes, 5) and the properties (lc/lp/pb byte, dictionary size);
// raw LZMA follows, with an end marker when flag bit 1 says so.
#include "extract/libs/LibPump.h"
#include "extract/libs/Libraries.h"

#include "archive/ByteOrder.h"

#include <algorithm>

namespace {
TDecompressUnit& D = DecompressUnit();

class TLzmaBase : public TStreamDecoder {
public:
  ~TLzmaBase() override {
    if (Lib) Lib->lzma_end(&S);
  }

protected:
  // Runs the decoder set up in S over the entry's input; In/InLeft are bytes
  // already taken from the driver.
  void Pump(const uint8_t* In, size_t InLeft, bool Xz) {
    IsXz = Xz;
    P.Run(
        Xz ? "xz data ends inside the stream" : "LZMA data ends inside the stream",
        [&](const uint8_t* Next, size_t Left, uint8_t* Out, size_t Room, size_t& Used,
            size_t& Made) {
          S.next_in = Next;
          S.avail_in = Left;
          S.next_out = Out;
          S.avail_out = Room;
          const lzma_ret R = Lib->lzma_code(&S, LZMA_RUN);
          Used = Left - S.avail_in;
          Made = Room - S.avail_out;
          if (R == LZMA_OK) return lsMore;
          if (R == LZMA_STREAM_END) {
            Ended = true;
            return lsEnd;
          }
          Fail(R);
          return lsFailed;
        },
        [&] { return Ended || Drain(); }, In, InLeft);
  }
  // The input ended before the stream did. The threaded decoder still holds
  // what its workers decoded of the last block: written out, as one thread
  // would have. False when the stream is cut short (or failed with words).
  bool Drain() {
    if (!Threaded) return false;
    for (;;) {
      S.next_in = nullptr;
      S.avail_in = 0;
      S.next_out = P.Buffer();
      S.avail_out = TLibPump::kOutSize;
      const lzma_ret R = Lib->lzma_code(&S, LZMA_FINISH);
      const size_t Made = TLibPump::kOutSize - S.avail_out;
      if (Made > 0 && !WriteOutput(P.Buffer(), int32_t(Made))) return true;
      if (R == LZMA_STREAM_END) return true;
      if (R == LZMA_OK && Made > 0) continue;
      if (R != LZMA_OK && R != LZMA_BUF_ERROR) {
        Fail(R);
        return true;
      }
      return false;
    }
  }
  void Fail(lzma_ret R) {
    if (R == LZMA_MEM_ERROR)
      FailEntry(errBadBlock, "LZMA: out of memory");
    else if (R == LZMA_MEMLIMIT_ERROR)
      FailEntry(errUnsupported, "xz stream needs more memory than the 256 MiB limit");
    else if (R == LZMA_OPTIONS_ERROR || R == LZMA_FORMAT_ERROR)
      FailEntry(errBadBlock, "unsupported or damaged LZMA header");
    else
      FailEntry(errBadBlock, IsXz ? "damaged xz data" : "damaged LZMA data");
  }
  // The output buffer; false (with words) when it cannot be had.
  bool Allocate() {
    Lib = LibLzma();
    if (P.Allocate()) return true;
    FailEntry(errUnsupported, "not enough memory for the decoder");
    return false;
  }
  const TLibLzma* Lib = nullptr;
  lzma_stream S = LZMA_STREAM_INIT;
  TLibPump P;
  bool Ended = false;
  bool IsXz = false;
  bool Threaded = false; // S is liblzma's threaded xz decoder
};

class TZipLzmaDecoder final : public TLzmaBase {
public:
  explicit TZipLzmaDecoder(const TMethodRow&) {}
  void Decode() override {
    if (!Allocate()) return;
    // The ZIP header may straddle input chunks.
    uint8_t Header[9];
    size_t Have = 0;
    const uint8_t* Rest = nullptr;
    size_t RestSize = 0;
    while (Have < 9) {
      const uint8_t* C = nullptr;
      const int32_t N = ReadInputChunk(C);
      if (N <= 0) {
        FailEntry(errBadBlock, "LZMA header cut short");
        return;
      }
      const size_t Take = std::min<size_t>(9 - Have, size_t(N));
      std::copy(C, C + Take, Header + Have);
      Have += Take;
      Rest = C + Take;
      RestSize = size_t(N) - Take;
    }
    if (le16(Header + 2) != 5) {
      FailEntry(errBadBlock, "LZMA properties are not 5 bytes");
      return;
    }
    uint32_t Props = Header[4];
    if (Props >= 9 * 5 * 5) {
      FailEntry(errBadBlock, "bad LZMA properties");
      return;
    }
    lzma_options_lzma Opt{};
    Opt.lc = Props % 9;
    Props /= 9;
    Opt.lp = Props % 5;
    Opt.pb = Props / 5;
    if (Opt.lc + Opt.lp > LZMA_LCLP_MAX) {
      FailEntry(errUnsupported, "LZMA with lc + lp above 4");
      return;
    }
    // No distance reaches further back than the declared size: a dictionary
    // larger than that is never used, so it is not allocated either.
    const uint64_t Declared = uint64_t(std::max<int64_t>(0, D.UncompressedSize));
    const uint64_t Dict =
        std::max<uint64_t>(LZMA_DICT_SIZE_MIN, std::min<uint64_t>(le32(Header + 5), Declared));
    if (Dict > kLzmaDictionaryLimit) {
      FailEntry(errUnsupported, "LZMA dictionary above the 256 MiB limit");
      return;
    }
    Opt.dict_size = uint32_t(Dict);
    // The size is known; flag bit 1 says an end marker follows the last byte.
    lzma_set_ext_size(Opt, Declared);
    Opt.ext_flags = (D.Flags & 2) ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    const lzma_filter Filters[2] = {{LZMA_FILTER_LZMA1EXT, &Opt},
                                    {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_ret R = Lib->lzma_raw_decoder(&S, Filters);
    if (R != LZMA_OK) {
      Fail(R);
      return;
    }
    Pump(Rest, RestSize, false);
  }
};

class TXzDecoder final : public TLzmaBase {
public:
  explicit TXzDecoder(const TMethodRow&) {}
  void Decode() override {
    if (!Allocate()) return;
    const uint64_t Limit = kLzmaDictionaryLimit + (uint64_t(1) << 20);
    // Streams of several blocks with their sizes in the headers (xz -T writes
    // them) decode on several threads; others go one block after another in
    // this thread. The output, and what is written before damage, is the same.
    const unsigned Threads =
        D.UncompressedSize >= kThreadedMinimum ? std::min(LibThreads(), 8u) : 1;
    lzma_ret R;
    if (Threads > 1) {
      lzma_mt Mt{};
      Mt.threads = Threads;
      Mt.memlimit_stop = Limit;
      Mt.memlimit_threading = std::min<uint64_t>(Limit, uint64_t(Threads) * (64u << 20));
      R = Lib->lzma_stream_decoder_mt(&S, &Mt);
      Threaded = true;
    } else {
      R = Lib->lzma_stream_decoder(&S, Limit, 0);
    }
    if (R != LZMA_OK) {
      Fail(R);
      return;
    }
    Pump(nullptr, 0, true);
  }
};
} // namespace

std::unique_ptr<TStreamDecoder> MakeZipLzmaDecoder(const TMethodRow& Row) {
  return std::make_unique<TZipLzmaDecoder>(Row);
}

std::unique_ptr<TStreamDecoder> MakeXzDecoder(const TMethodRow& Row) {
  return std::make_unique<TXzDecoder>(Row);
}
