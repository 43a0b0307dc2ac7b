// PAK method 11, "distilled": LZSS over an 8 KiB window (zeros before the
// first byte) with two prefix codes, bits least significant first, no
// run-length stage. The data starts with the main code's tree: a 16-bit entry
// count N, an 8-bit entry width, then N entries. Entry pairs (i, i+1) are
// nodes, the root the last pair; an entry below N names the node at that
// position, any other the leaf N + symbol. Symbols: 0-255 bytes, 256 the end,
// 257 and up a match of symbol - 254 bytes. A match's distance is a symbol
// of a fixed 64-symbol code, shifted left by as many extra bits as the output
// so far needs (none for the first 4 bytes, 7 from 4036 on), plus those bits,
// plus one.
#include "extract/arc/ArcCodecs.h"
#include "extract/arc/TreeCode.h"

#include <string>

namespace {
constexpr int32_t kEnd = 256;
constexpr int32_t kMinEntries = 2;
constexpr int32_t kMaxEntries = 628; // two per symbol of the widest alphabet
constexpr unsigned kMaxEntryBits = 16;
constexpr uint32_t kWindow = 8192;

// The distance code, each in the order its bits are read.
constexpr const char* kDistanceCodes[64] = {
    "000",      "0100",     "0010",     "0011",     "10000",    "01100",    "01010",
    "01110",    "10001",    "01101",    "01011",    "01111",    "101000",   "100100",
    "101100",   "101010",   "100110",   "101110",   "101001",   "100101",   "101101",
    "101011",   "100111",   "101111",   "1100000",  "1110000",  "1101000",  "1100100",
    "1110100",  "1101100",  "1100010",  "1110010",  "1101010",  "1100110",  "1110110",
    "1101110",  "1100001",  "1110001",  "1101001",  "1100101",  "1110101",  "1101101",
    "1100011",  "1110011",  "1101011",  "1100111",  "1110111",  "1101111",  "11110000",
    "11111000", "11110100", "11111100", "11110010", "11111010", "11110110", "11111110",
    "11110001", "11111001", "11110101", "11111101", "11110011", "11111011", "11110111",
    "11111111"};

// Symbol and length by the next 8 bits.
struct TDistanceTable {
  uint8_t Symbol[256] = {};
  uint8_t Length[256] = {};
  constexpr TDistanceTable() { // built by the compiler
    for (unsigned S = 0; S < 64; ++S) {
      const char* C = kDistanceCodes[S];
      const unsigned L = unsigned(std::char_traits<char>::length(C));
      unsigned Bits = 0;
      for (unsigned K = 0; K < L; ++K) Bits |= unsigned(C[K] - '0') << K;
      for (unsigned Rest = 0; Rest < (1u << (8 - L)); ++Rest) {
        Symbol[Bits | Rest << L] = uint8_t(S);
        Length[Bits | Rest << L] = uint8_t(L);
      }
    }
  }
};
constexpr TDistanceTable kDistance;

unsigned ExtraBits(uint64_t Done) {
  unsigned E = 0;
  while (E < 7 && Done >= (uint64_t(0x40) << E) - 0x3C) ++E;
  return E;
}
} // namespace

void PakUndistill() {
  TBitInput In;
  const int32_t Entries = In.ReadBits(16);
  const int32_t Width = In.ReadBits(8);
  if (Width < 0) return FailEntry(errBadBlock, "distilled data ends inside its tree");
  if (Entries < kMinEntries || Entries > kMaxEntries)
    return FailEntry(errBadBlock, "distill tree of an impossible size");
  if (unsigned(Width) > kMaxEntryBits)
    return FailEntry(errBadBlock, "distill tree entries wider than 16 bits");
  std::vector<int32_t> Raw(static_cast<size_t>(Entries));
  for (int32_t& E : Raw) {
    E = In.ReadBits(unsigned(Width));
    if (E < 0) return FailEntry(errBadBlock, "distilled data ends inside its tree");
  }
  // Node i of the generic tree is the pair at position i.
  std::vector<TTreeCode::TNode> Nodes(size_t(Entries - 1));
  for (int32_t I = 0; I + 1 < Entries; ++I) {
    for (int B = 0; B < 2; ++B) {
      const int32_t E = Raw[size_t(I + B)];
      if (E >= Entries) {
        Nodes[size_t(I)][B] = TTreeCode::Leaf(E - Entries);
      } else if (E + 1 < Entries) {
        Nodes[size_t(I)][B] = E;
      } else {
        return FailEntry(errBadBlock, "distill tree points outside itself");
      }
    }
  }
  const TTreeCode Code(std::move(Nodes), Entries - 2);

  TArcSink Sink(false);
  auto Window = std::make_unique<uint8_t[]>(kWindow);
  std::memset(Window.get(), 0, kWindow);
  uint64_t Done = 0;
  auto Fail = [&] {
    Sink.Finish();
    FailEntry(errBadBlock, "distilled data ends inside a match");
  };
  while (!Sink.Stopped()) {
    const int32_t S = Code.Decode(In);
    if (S == kEnd) break;
    if (S < 0) {
      Sink.Finish();
      return FailEntry(errBadBlock, S == TTreeCode::kEnded ? "distilled data ends before its end code"
                                                           : "distill code longer than its tree");
    }
    if (S < 256) {
      Window[Done & (kWindow - 1)] = uint8_t(S);
      Sink.Put(uint8_t(S));
      ++Done;
      continue;
    }
    const uint32_t Length = uint32_t(S) - 254;
    const uint32_t Peeked = In.Peek(8);
    const unsigned L = kDistance.Length[Peeked];
    const unsigned Extra = ExtraBits(Done);
    if (In.Available() < L) return Fail();
    In.Drop(L);
    const int32_t Low = Extra ? In.ReadBits(Extra) : 0;
    if (Low < 0) return Fail();
    const uint32_t Distance = (uint32_t(kDistance.Symbol[Peeked]) << Extra) + uint32_t(Low) + 1;
    for (uint32_t K = 0; K < Length && !Sink.Stopped(); ++K) {
      const uint8_t B = Window[(Done - Distance) & (kWindow - 1)];
      Window[Done & (kWindow - 1)] = B;
      Sink.Put(B);
      ++Done;
    }
  }
  Sink.Finish();
}
