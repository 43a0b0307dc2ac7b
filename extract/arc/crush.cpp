// PAK method 10, "crushed": LZW into an 8192-entry table that, once full,
// replaces a little-used string instead of clearing, feeding the run-length
// stage. Bits are read least significant first. While literals are frequent
// (fewer than 375 strings among the last 500 symbols) each code starts with a
// bit: 0 for an 8-bit literal, 1 for a string code of the current width plus
// 256. Otherwise all codes have the current width and literals come
// inverted. 256 ends the data. The width grows when the strings defined since
// the start reach the next bump: 2^width, less 256 without the prefix bit.
//
// Usage counts pick the string to replace: a decoded string and its prefixes
// get 4, a new one 2; a full table is searched round from after the last
// replaced slot, counting each slot down, for the first that reaches 0 or
// else the least used. The replaced slot takes its new prefix before the
// first byte of the decoded string is looked up, as the peers that decode
// this method do; a string that comes to loop through itself is damage.
#include "extract/arc/ArcCodecs.h"
#include "extract/LegacyStreams.h"

namespace {
constexpr int32_t kTableSize = 8192;
constexpr int32_t kEnd = 256;
constexpr int32_t kFirstString = 257;
constexpr int kWindow = 500;
constexpr int kStringsForWideLiterals = 375;

struct TCrushState {
  int32_t Parent[kTableSize];
  uint8_t Byte[kTableSize];
  uint8_t Usage[kTableSize];
  bool WasString[kWindow];
  uint8_t Out[kTableSize];
};

// First byte of Symbol's string, or -1 when the walk loops.
int FirstByte(const TCrushState& T, int32_t Symbol) {
  for (int32_t Steps = 0; Steps < kTableSize; ++Steps) {
    if (T.Parent[Symbol] < 0) return T.Byte[Symbol];
    Symbol = T.Parent[Symbol];
  }
  return -1;
}
} // namespace

void PakUncrush() {
  auto State = std::make_unique<TCrushState>();
  TCrushState& T = *State;
  std::memset(&T, 0, sizeof T);
  for (int32_t I = 0; I < 256; ++I) {
    T.Parent[I] = -1;
    T.Byte[I] = uint8_t(I);
  }
  TBitInput In;
  TArcSink Sink(true);
  int32_t Count = kFirstString; // symbols defined
  int32_t Previous = -1;
  unsigned Width = 1;
  int32_t NextBump = 2;
  bool LiteralBit = true;
  int Strings = 0;
  int Ring = 0;
  int32_t Search = kFirstString;
  auto Fail = [&](const char* Words) {
    Sink.Finish();
    FailEntry(errBadBlock, Words);
  };

  while (!Sink.Stopped()) {
    int32_t Symbol;
    if (LiteralBit) {
      const int32_t Flag = In.ReadBits(1);
      Symbol = Flag < 0 ? -1 : In.ReadBits(Flag ? Width : 8);
      if (Flag > 0 && Symbol >= 0) Symbol += 256;
    } else {
      Symbol = In.ReadBits(Width);
      if (Symbol >= 0 && Symbol < 256) Symbol ^= 0xFF;
    }
    if (Symbol < 0) return Fail("crushed data ends before its end code");
    if (Symbol == kEnd) break;
    if (Symbol > Count || Symbol >= kTableSize || (Symbol == Count && Previous < 0))
      return Fail("LZW code not yet defined");

    if (Symbol < Count) {
      for (int32_t M = Symbol, Steps = 0; M >= 0 && Steps < kTableSize; M = T.Parent[M], ++Steps)
        T.Usage[M] = 4;
    }

    if (T.WasString[Ring]) --Strings;
    T.WasString[Ring] = Symbol > kEnd;
    if (Symbol > kEnd) ++Strings;
    Ring = (Ring + 1) % kWindow;
    const bool ManyLiterals = Strings < kStringsForWideLiterals;
    if (ManyLiterals != LiteralBit) {
      LiteralBit = ManyLiterals;
      NextBump = (int32_t(1) << Width) - (LiteralBit ? 0 : 256);
    }

    if (Count < kTableSize) {
      if (Previous >= 0) {
        const int First = FirstByte(T, Symbol < Count ? Symbol : Previous);
        if (First < 0) return Fail("LZW string loops");
        T.Parent[Count] = Previous;
        T.Byte[Count] = uint8_t(First);
        ++Count;
      }
      T.Usage[Count - 1] = 2;
    } else {
      int32_t Least = 0;
      int LeastUsage = 1 << 30;
      int32_t I = Search;
      do {
        if (++I == kTableSize) I = kFirstString;
        if (T.Usage[I] < LeastUsage) {
          Least = I;
          LeastUsage = T.Usage[I];
        }
      } while (--T.Usage[I] != 0 && I != Search);
      Search = I;
      T.Parent[Least] = Previous;
      const int First = FirstByte(T, Symbol);
      if (First < 0) return Fail("LZW string loops");
      T.Byte[Least] = uint8_t(First);
      T.Usage[Least] = 2;
    }
    Previous = Symbol;

    // The string, last byte first.
    int32_t N = 0;
    for (int32_t S = Symbol; S >= 0; S = T.Parent[S]) {
      if (N == kTableSize) return Fail("LZW string loops");
      T.Out[N++] = T.Byte[S];
    }
    uint8_t Forward[kTableSize];
    for (int32_t K = 0; K < N; ++K) Forward[K] = T.Out[N - 1 - K];
    Sink.Put(Forward, size_t(N));

    if (Count - kFirstString >= NextBump) {
      ++Width;
      NextBump = (int32_t(1) << Width) - (LiteralBit ? 0 : 256);
    }
  }
  Sink.Finish();
}
