// bzip2 (ZIP method 12) through libbz2. Streams written one after another
// decode as one entry (wherever the entry's input chunks happen to end);
// other bytes after the last stream are ignored.
//
// Large entries decode their blocks on several threads: the block signatures
// are found by scanning the bits, each block is re-wrapped as a stream of its
// own and decoded by libbz2 on a worker, and the outputs are written in order.
// A block decodes alone exactly as it does in place, so what reaches the
// output is the same. Whatever a worker cannot decode (damage, a signature
// that occurred by chance inside a block, a cut) is decoded again one block
// after another from the first block not yet written, by a decoder put in the
// state the stream had there; it meets the same failure, or the same bytes,
// as a decoder that ran from the start.
#include "extract/libs/Bzip2Blocks.h"
#include "extract/libs/LibPump.h"
#include "extract/libs/Libraries.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

uint64_t BzBits(const uint8_t* P, uint64_t Bit, unsigned N) {
  const uint64_t First = Bit / 8, Last = (Bit + N - 1) / 8;
  uint64_t V = 0;
  for (uint64_t I = First; I <= Last; ++I) V = V << 8 | P[I];
  V >>= (Last + 1) * 8 - (Bit + N);
  return V & ((uint64_t(1) << N) - 1);
}

namespace {
// For every pair of bytes: which signature at which bit offset (bit k of the
// mask: signature k / 8, starting at bit offset k % 8 of its byte) has those
// two bytes as its first whole ones.
struct TMagicFilter {
  std::array<uint16_t, 65536> Mask{};
  TMagicFilter() {
    for (unsigned K = 0; K < 16; ++K) {
      const uint64_t M = K < 8 ? kBzBlockMagic : kBzEndMagic;
      const unsigned Lead = (8 - K % 8) % 8; // bits before the first whole byte
      Mask[(M >> (32 - Lead)) & 0xFFFF] |= uint16_t(1u << K);
    }
  }
};
} // namespace

uint64_t FindBzip2Magic(const uint8_t* P, uint64_t Bits, uint64_t From, bool& IsEnd) {
  static const TMagicFilter Filter;
  const uint64_t Bytes = Bits / 8;
  for (uint64_t J = From / 8; J + 1 < Bytes; ++J) {
    const uint16_t Hit = Filter.Mask[P[J] << 8 | P[J + 1]];
    if (!Hit) continue;
    // Candidates of this byte pair, lowest bit position first.
    for (unsigned Lead = 8; Lead-- > 0;) {
      const unsigned Offset = (8 - Lead) % 8;
      if (8 * J < Lead) continue;
      const uint64_t At = 8 * J - Lead;
      if (At < From || At + 48 > Bits) continue;
      for (unsigned Which = 0; Which < 2; ++Which) {
        if (!(Hit >> (Which * 8 + Offset) & 1)) continue;
        if (BzBits(P, At, 48) == (Which ? kBzEndMagic : kBzBlockMagic)) {
          IsEnd = Which == 1;
          return At;
        }
      }
    }
  }
  return kBzNoMagic;
}

namespace {
TDecompressUnit& D = DecompressUnit();

constexpr const char* kCut = "bzip2 data ends inside a stream";
constexpr const char* kDamaged = "damaged bzip2 data";
constexpr const char* kNoMemory = "bzip2: out of memory";
// One block decoded alone may give at most this much; a larger one (long
// runs) is left to the decoder that goes block after block.
constexpr size_t kBlockOutputLimit = size_t(16) << 20;

uint32_t RotateCombined(uint32_t Combined, uint32_t BlockCrc) {
  return (Combined << 1 | Combined >> 31) ^ BlockCrc;
}

// Bits appended to bytes, the first bit in the top of the first byte.
class TBitWriter {
public:
  std::vector<uint8_t> Bytes;
  uint64_t Size = 0; // in bits
  void Put(uint64_t V, unsigned N) {
    while (N > 0) {
      if (Size % 8 == 0) Bytes.push_back(0);
      const unsigned Room = 8 - unsigned(Size % 8), Take = std::min(Room, N);
      const unsigned Part = unsigned(V >> (N - Take)) & ((1u << Take) - 1);
      Bytes.back() |= uint8_t(Part << (Room - Take));
      Size += Take;
      N -= Take;
    }
  }
  void Append(const uint8_t* P, uint64_t Bit, uint64_t Count) {
    if (Size % 8 == 0) { // whole bytes at once
      const unsigned Shift = unsigned(Bit % 8);
      const uint64_t Whole = Count / 8;
      const uint8_t* S = P + Bit / 8;
      const size_t Start = Bytes.size();
      Bytes.resize(Start + Whole);
      if (Shift == 0) {
        std::memcpy(Bytes.data() + Start, S, Whole);
      } else {
        for (uint64_t I = 0; I < Whole; ++I)
          Bytes[Start + I] = uint8_t(S[I] << Shift | S[I + 1] >> (8 - Shift));
      }
      Size += Whole * 8;
      Bit += Whole * 8;
      Count -= Whole * 8;
    }
    for (; Count > 0; Count -= std::min<uint64_t>(Count, 32)) {
      const unsigned N = unsigned(std::min<uint64_t>(Count, 32));
      Put(BzBits(P, Bit, N), N);
      Bit += N;
    }
  }
};

// Memory the block decoders give back, handed out again to the next ones:
// fresh pages for every block cost more than decoding a small one.
class TBzMemory {
public:
  ~TBzMemory() {
    for (const auto& [Size, P] : Free) std::free(P);
  }
  static void* Alloc(void* Self, int Items, int Size) {
    return static_cast<TBzMemory*>(Self)->Take(size_t(Items) * size_t(Size));
  }
  static void Release(void* Self, void* P) { static_cast<TBzMemory*>(Self)->Give(P); }

private:
  void* Take(size_t Size) {
    {
      std::lock_guard<std::mutex> Lock(Mutex);
      for (auto It = Free.begin(); It != Free.end(); ++It) {
        if (It->first != Size) continue;
        void* P = It->second;
        Free.erase(It);
        Sizes[P] = Size;
        return P;
      }
    }
    void* P = std::malloc(Size);
    if (!P) return nullptr;
    std::lock_guard<std::mutex> Lock(Mutex);
    try {
      Sizes[P] = Size;
    } catch (...) {
      std::free(P);
      return nullptr;
    }
    return P;
  }
  void Give(void* P) {
    std::lock_guard<std::mutex> Lock(Mutex);
    const auto It = Sizes.find(P);
    if (It == Sizes.end()) return;
    try {
      Free.emplace_back(It->second, P);
    } catch (...) {
      std::free(P);
    }
    Sizes.erase(It);
  }
  std::mutex Mutex;
  std::vector<std::pair<size_t, void*>> Free;
  std::map<void*, size_t> Sizes;
};

// One block, re-wrapped as a stream of its own, decoded on a worker.
struct TBlockJob {
  TBzMemory* Memory = nullptr;
  uint64_t StartBit = 0; // where the block's signature stands in the entry
  uint32_t Crc = 0;
  std::vector<uint8_t> In;
  std::unique_ptr<uint8_t[]> Out; // OutSize bytes made, room for OutRoom
  size_t OutSize = 0, OutRoom = 0;
  size_t Guess = 0; // what a block of this stream usually gives
  bool Ok = false;
  std::thread Worker;
  ~TBlockJob() {
    if (Worker.joinable()) Worker.join();
  }
  void Run() {
    Ok = false;
    OutSize = 0;
    bz_stream S{};
    S.bzalloc = TBzMemory::Alloc;
    S.bzfree = TBzMemory::Release;
    S.opaque = Memory;
    if (LibBz2()->BZ2_bzDecompressInit(&S, 0, 0) != BZ_OK) return;
    S.next_in = reinterpret_cast<char*>(In.data());
    S.avail_in = unsigned(In.size());
    for (bool Room = OutRoom >= Guess || Grow(Guess); Room;) {
      S.next_out = reinterpret_cast<char*>(Out.get() + OutSize);
      S.avail_out = unsigned(OutRoom - OutSize);
      const int R = LibBz2()->BZ2_bzDecompress(&S);
      OutSize = OutRoom - S.avail_out;
      if (R == BZ_STREAM_END) {
        Ok = S.avail_in == 0;
        break;
      }
      if (R != BZ_OK || S.avail_out > 0) break; // damaged, or cut
      Room = OutRoom < kBlockOutputLimit && Grow(std::min(OutRoom * 2, kBlockOutputLimit));
    }
    LibBz2()->BZ2_bzDecompressEnd(&S);
  }

private:
  bool Grow(size_t Room) {
    std::unique_ptr<uint8_t[]> P(new (std::nothrow) uint8_t[Room]);
    if (!P) return false;
    if (OutSize) std::memcpy(P.get(), Out.get(), OutSize);
    Out = std::move(P);
    OutRoom = Room;
    return true;
  }
};

class TBzip2Decoder final : public TStreamDecoder {
public:
  explicit TBzip2Decoder(const TMethodRow&) {}
  ~TBzip2Decoder() override { Close(); }
  void Decode() override {
    if (!Pump.Allocate() || !Open()) {
      FailEntry(errUnsupported, "not enough memory for the decoder");
      return;
    }
    const unsigned Threads = LibThreads();
    const bool Threaded = Threads > 1 && D.UncompressedSize >= kThreadedMinimum;
    MaxJobs = std::min(Threads, 8u);
    uint64_t Pos = 0; // byte where the next stream starts
    for (bool First = true;; First = false) {
      // Another stream only when its signature follows.
      if (!First && (!Need(Pos + 3) || std::memcmp(At(Pos), "BZh", 3) != 0)) return;
      const bool Blocks = Threaded && Need(Pos + 10) && At(Pos)[3] >= '1' && At(Pos)[3] <= '9' &&
                          BzBits(At(Pos), 32, 48) == kBzBlockMagic;
      if (!(Blocks ? DecodeBlocks(Pos) : DecodeInOrder(Pos, Pos * 8, 0))) return;
    }
  }

private:
  // ---- The entry's compressed bytes, kept from Base on ----
  std::vector<uint8_t> Buf;
  uint64_t Base = 0;
  bool EntryEnded = false;
  uint64_t Have() const { return Base + Buf.size(); }
  const uint8_t* At(uint64_t Byte) const { return Buf.data() + (Byte - Base); }
  // Reads until the bytes before End are here; false when the entry ends first.
  bool Need(uint64_t End) {
    while (Have() < End && !EntryEnded) {
      const uint8_t* P = nullptr;
      const int32_t N = ReadInputChunk(P);
      if (N <= 0) {
        EntryEnded = true;
        break;
      }
      Buf.insert(Buf.end(), P, P + N);
    }
    return Have() >= End;
  }
  // Forgets the bytes before Byte.
  void Drop(uint64_t Byte) {
    if (Byte <= Base) return;
    Buf.erase(Buf.begin(), Buf.begin() + long(Byte - Base));
    Base = Byte;
  }

  // ---- Blocks on worker threads; the stream starts at byte Pos ----
  // True when the stream ended soundly; Pos then points past it.
  bool DecodeBlocks(uint64_t& Pos) {
    const uint64_t Stream = Pos;
    const uint8_t Level = At(Pos)[3];
    // The largest block libbz2 accepts: its symbols times the longest code.
    const uint64_t MaxBlockBits = uint64_t(Level - '0') * 100000 * 20 + 65536;
    std::deque<std::unique_ptr<TBlockJob>> Jobs;
    uint64_t Scan = Stream * 8 + 32; // the signature of the next block to hand out
    uint64_t EndBit = 0;
    bool ScanEnded = false, ScanFailed = false;
    uint32_t Combined = 0, Stored = 0;
    unsigned Count = 0;
    for (;;) {
      while (!ScanEnded && !ScanFailed && Jobs.size() < MaxJobs) {
        bool IsEnd = false;
        const uint64_t Next = NextMagic(Scan, MaxBlockBits, IsEnd);
        if (Next == kBzNoMagic || !Need((Scan + 80 + 7) / 8)) {
          ScanFailed = true;
          break;
        }
        uint64_t Cut = Next;
        const unsigned Every = LibTuning().Bzip2FalseCutEvery;
        if (Every && ++Count % Every == 0 && Next - Scan > 2 * 128) {
          Cut = Scan + (Next - Scan) / 2;
          IsEnd = false;
        }
        if (IsEnd) {
          if (!Need((Cut + 80 + 7) / 8)) {
            ScanFailed = true;
            break;
          }
          EndBit = Cut;
          Stored = uint32_t(BzBits(At(Base), Cut + 48 - Base * 8, 32));
          ScanEnded = true;
        }
        if (!Launch(Jobs, Level, Scan, Cut)) {
          ScanFailed = true;
          break;
        }
        Scan = Cut;
      }
      if (Jobs.empty()) break;
      TBlockJob& J = *Jobs.front();
      if (J.Worker.joinable()) J.Worker.join();
      if (!J.Ok) { // from this block on, one after another
        const uint64_t From = J.StartBit;
        Jobs.clear();
        return DecodeInOrder(Pos, From, Combined, Stream, Level);
      }
      for (size_t Done = 0; Done < J.OutSize;) {
        const size_t N = std::min(J.OutSize - Done, TLibPump::kOutSize);
        if (!WriteOutput(J.Out.get() + Done, int32_t(N))) return false;
        Done += N;
      }
      Combined = RotateCombined(Combined, J.Crc);
      Spare.push_back(std::move(Jobs.front()));
      Jobs.pop_front();
      Drop((Jobs.empty() ? Scan : Jobs.front()->StartBit) / 8);
    }
    if (ScanFailed) return DecodeInOrder(Pos, Scan, Combined, Stream, Level);
    if (Combined != Stored) {
      FailEntry(errBadBlock, kDamaged);
      return false;
    }
    Pos = (EndBit + 80 + 7) / 8;
    return true;
  }

  // The next signature after the block whose signature stands at Bit, no
  // further than Limit bits on; reads input as the search needs it.
  uint64_t NextMagic(uint64_t Bit, uint64_t Limit, bool& IsEnd) {
    uint64_t From = Bit + 48;
    for (;;) {
      const uint64_t Bits = Buf.size() * 8;
      const uint64_t Found = FindBzip2Magic(Buf.data(), Bits, From - Base * 8, IsEnd);
      if (Found != kBzNoMagic) {
        const uint64_t Abs = Found + Base * 8;
        return Abs - Bit <= Limit ? Abs : kBzNoMagic;
      }
      if (Have() * 8 - Bit > Limit || !Need(Have() + 1)) return kBzNoMagic;
      From = std::max(From, Base * 8 + (Bits > 64 ? Bits - 64 : 0));
    }
  }

  bool Launch(std::deque<std::unique_ptr<TBlockJob>>& Jobs, uint8_t Level, uint64_t Start,
              uint64_t End) {
    try {
      std::unique_ptr<TBlockJob> J;
      if (Spare.empty()) {
        J = std::make_unique<TBlockJob>();
      } else {
        J = std::move(Spare.back());
        Spare.pop_back();
      }
      J->Memory = &Memory;
      J->Guess = size_t(Level - '0') * 100000 + 4096;
      J->StartBit = Start;
      const uint64_t Rel = Start - Base * 8;
      J->Crc = uint32_t(BzBits(At(Base), Rel + 48, 32));
      TBitWriter W;
      W.Bytes = std::move(J->In);
      W.Bytes.clear();
      W.Bytes.reserve(size_t((End - Start) / 8 + 24));
      W.Put(uint32_t('B') << 24 | uint32_t('Z') << 16 | uint32_t('h') << 8 | Level, 32);
      W.Append(At(Base), Rel, End - Start);
      W.Put(kBzEndMagic, 48);
      W.Put(J->Crc, 32);
      J->In = std::move(W.Bytes);
      TBlockJob* P = J.get();
      try {
        J->Worker = std::thread([P] { P->Run(); });
      } catch (...) {
        P->Run(); // no thread to be had: here
      }
      Jobs.push_back(std::move(J));
      return true;
    } catch (...) {
      return false;
    }
  }

  // ---- One block after another ----
  // Decodes with one libbz2 decoder from bit From of the entry: the start of
  // the stream at byte Pos, or a block of the stream that started at byte
  // Stream, whose earlier blocks were written and combine to Combined. True
  // when the stream ended soundly; Pos then points past it.
  bool DecodeInOrder(uint64_t& Pos, uint64_t From, uint32_t Combined, uint64_t Stream = 0,
                     uint8_t Level = 0) {
    if (Started) Close();
    Started = true;
    if (!IsOpen && !Open()) {
      FailEntry(errBadBlock, kNoMemory);
      return false;
    }
    // Mid-stream, the decoder first meets a small block of our own whose CRC
    // is the earlier blocks' combined CRC, so its check at the stream's end
    // holds exactly when the whole stream's does; the block's bytes are not
    // written. Its length in bits lines the entry's bits up with whole bytes.
    TBitWriter Head;
    size_t Skip = 0;
    const bool Mid = Level != 0 && From != Stream * 8 + 32;
    if (Level != 0 && !Mid) From = Stream * 8; // no block written yet: the stream as stored
    uint64_t Real = From / 8; // the entry's byte that follows Head
    if (Mid) {
      std::vector<uint8_t> Bits;
      uint64_t Length = 0;
      if (!OwnBlock(Combined, unsigned(From % 8), Bits, Length, Skip)) {
        FailEntry(errBadBlock, kNoMemory);
        return false;
      }
      Head.Put(uint32_t('B') << 24 | uint32_t('Z') << 16 | uint32_t('h') << 8 | Level, 32);
      Head.Append(Bits.data(), 32, Length);
      if (From % 8) Head.Append(At(Base), From - Base * 8, 8 - From % 8);
      Real = (From + 7) / 8;
    }
    const uint64_t HeadSize = Head.Bytes.size();
    uint64_t Fed = 0; // bytes of Head and then of the entry given to the decoder
    const uint8_t* In = nullptr;
    size_t InLeft = 0;
    bool InEnded = false, OutFull = false;
    uint8_t* Out = Pump.Buffer();
    for (;;) {
      if (InLeft == 0 && !InEnded && !OutFull) {
        if (Fed < HeadSize) {
          In = Head.Bytes.data() + Fed;
          InLeft = size_t(HeadSize - Fed);
        } else {
          const uint64_t Byte = Real + (Fed - HeadSize);
          Drop(Byte);
          if (Need(Byte + 1)) {
            In = At(Byte);
            InLeft = size_t(Have() - Byte);
          } else {
            InEnded = true;
          }
        }
      }
      if (InLeft == 0 && InEnded && !OutFull) {
        FailEntry(errBadBlock, kCut);
        return false;
      }
      S.next_in = const_cast<char*>(reinterpret_cast<const char*>(In));
      S.avail_in = unsigned(InLeft);
      S.next_out = reinterpret_cast<char*>(Out);
      S.avail_out = unsigned(TLibPump::kOutSize);
      const int R = LibBz2()->BZ2_bzDecompress(&S);
      const size_t Used = InLeft - S.avail_in, Made = TLibPump::kOutSize - S.avail_out;
      In += Used;
      InLeft -= Used;
      Fed += Used;
      const size_t Dropped = std::min(Skip, Made);
      Skip -= Dropped;
      if (Made > Dropped && !WriteOutput(Out + Dropped, int32_t(Made - Dropped))) return false;
      if (R == BZ_STREAM_END) {
        // libbz2 takes a byte only when it needs its bits: the stream ends
        // in the last byte taken.
        Pos = Real + (Fed - std::min(Fed, HeadSize));
        return true;
      }
      if (R != BZ_OK) {
        FailEntry(errBadBlock, R == BZ_MEM_ERROR ? kNoMemory : kDamaged);
        return false;
      }
      OutFull = Made == TLibPump::kOutSize;
      if (Used == 0 && Made == 0 && InLeft > 0) { // a library that makes no progress
        FailEntry(errBadBlock, kCut);
        return false;
      }
    }
  }

  // A one-block stream of our own whose block CRC is Crc and whose block,
  // Length bits from bit 32 of Bits on, ends at bit Residue of a byte.
  // Size: the bytes it decodes to.
  static bool OwnBlock(uint32_t Crc, unsigned Residue, std::vector<uint8_t>& Bits,
                       uint64_t& Length, size_t& Size) {
    constexpr uint32_t Poly = 0x04C11DB7;
    for (unsigned Filler = 0; Filler < 512; ++Filler) {
      std::vector<uint8_t> Data;
      uint32_t Reg = 0xFFFFFFFF;
      for (unsigned I = 0; I < Filler % 64; ++I) {
        const uint8_t B = uint8_t(Filler * 31 + I * 7 + 1);
        Data.push_back(B);
        Reg ^= uint32_t(B) << 24;
        for (int K = 0; K < 8; ++K) Reg = Reg & 0x80000000 ? (Reg << 1) ^ Poly : Reg << 1;
      }
      // Four bytes bring the register to ~Crc: undo their 32 shifts.
      uint32_t Want = ~Crc;
      for (int K = 0; K < 32; ++K) Want = Want & 1 ? ((Want ^ Poly) >> 1) | 0x80000000 : Want >> 1;
      const uint32_t Word = Want ^ Reg;
      for (int K = 3; K >= 0; --K) Data.push_back(uint8_t(Word >> (8 * K)));
      std::vector<uint8_t> Packed(Data.size() * 2 + 600);
      unsigned PackedSize = unsigned(Packed.size());
      if (LibBz2()->BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(Packed.data()), &PackedSize,
                                             reinterpret_cast<char*>(Data.data()),
                                             unsigned(Data.size()), 1, 0, 30) != BZ_OK)
        return false;
      if (PackedSize < 4 + 6 + 4 + 6 + 4 || BzBits(Packed.data(), 80, 32) != Crc) continue;
      // The end signature and the combined CRC sit before 0-7 padding bits.
      for (unsigned Pad = 0; Pad < 8; ++Pad) {
        const uint64_t End = uint64_t(PackedSize) * 8 - Pad - 80;
        if (BzBits(Packed.data(), End, 48) != kBzEndMagic ||
            BzBits(Packed.data(), End + 48, 32) != Crc)
          continue;
        if ((End % 8) != Residue) break;
        Packed.resize(PackedSize);
        Bits = std::move(Packed);
        Length = End - 32;
        Size = Data.size();
        return true;
      }
    }
    return false;
  }

  bool Open() {
    S = bz_stream{};
    IsOpen = LibBz2()->BZ2_bzDecompressInit(&S, 0, 0) == BZ_OK;
    return IsOpen;
  }
  void Close() {
    if (IsOpen) LibBz2()->BZ2_bzDecompressEnd(&S);
    IsOpen = false;
  }
  TLibPump Pump;
  bz_stream S{};
  bool IsOpen = false;
  bool Started = false; // the decoder opened first has been used
  unsigned MaxJobs = 2;
  TBzMemory Memory;
  std::vector<std::unique_ptr<TBlockJob>> Spare; // finished jobs, their buffers kept
};
} // namespace

std::unique_ptr<TStreamDecoder> MakeBzip2Decoder(const TMethodRow& Row) {
  return std::make_unique<TBzip2Decoder>(Row);
}
