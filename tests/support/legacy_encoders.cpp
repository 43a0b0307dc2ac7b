/*
 * Test-side encoders for the legacy ZIP methods shrink, reduce and implode, plus seeded generators
 * of sample data. All of them write through TBitWriter, least significant bit first, with tree
 * codes put through PutMsbFirst. Shrink keeps a copy of the decoder's string table, so each code
 * means the same string on both sides. Reduce and Implode find matches with the TMatchFinder hash
 * chains; Reduce builds a byte stream with copies that ReduceDleStream codes with follower sets,
 * while Implode codes its symbols with three trees built from their counts.
 */
#include "tests/support/legacy_encoders.h"

#include <algorithm>
#include <array>
#include <functional>
#include <queue>
#include <random>
#include <stdexcept>
#include <string>

// Adds the low Bits of Value above the pending bits and moves out whole bytes: Put(5, 3) then
// Put(1, 1) leaves 1101 pending, written as 0x0D.
void TBitWriter::Put(uint32_t Value, unsigned Bits) {
  FAcc |= uint64_t(Value & ((uint64_t(1) << Bits) - 1)) << FCount;
  FCount += Bits;
  while (FCount >= 8) {
    FOut.push_back(uint8_t(FAcc));
    FAcc >>= 8;
    FCount -= 8;
  }
}

// Reverses the code so its top bit goes out first: 110 in 3 bits is put as 011.
void TBitWriter::PutMsbFirst(uint32_t Code, unsigned Bits) {
  uint32_t Reversed = 0;
  for (unsigned I = 0; I < Bits; ++I) Reversed |= ((Code >> I) & 1u) << (Bits - 1 - I);
  Put(Reversed, Bits);
}

// A partial last byte is zero-filled at the top, and the writer is left empty.
std::vector<uint8_t> TBitWriter::Finish() {
  if (FCount > 0) FOut.push_back(uint8_t(FAcc));
  FAcc = 0;
  FCount = 0;
  return std::move(FOut);
}

// ---------------------------------------------------------------- shrink

namespace {
// The decoder's table as the decoder will hold it, so every code the encoder
// sends means the same string on both sides.
struct TShrinkTable {
  // Codes 0 to 255 are bytes and 256 is the control code, so strings start at 257; Prefix -1 marks
  // a code that holds no string.
  static constexpr int kCodes = 8192;
  std::vector<int32_t> Prefix = std::vector<int32_t>(kCodes, -1);
  std::vector<uint8_t> Suffix = std::vector<uint8_t>(kCodes, 0);
  std::vector<uint16_t> Children = std::vector<uint16_t>(kCodes, 0);
  std::vector<uint16_t> Free; // free string codes, next one at the back
  std::vector<int16_t> Child = std::vector<int16_t>(size_t(kCodes) * 256, -1); // (code, byte)

  TShrinkTable() {
    for (int C = kCodes - 1; C >= 257; --C) Free.push_back(uint16_t(C));
  }
  int Find(int Code, uint8_t B) const { return Child[size_t(Code) * 256 + B]; }
  void Add(int P, uint8_t S) {
    if (Free.empty()) return;
    const int C = Free.back();
    Free.pop_back();
    Prefix[size_t(C)] = P;
    Suffix[size_t(C)] = S;
    ++Children[size_t(P)];
    Child[size_t(P) * 256 + S] = int16_t(C);
  }
  void PartialClear() {
    // Leaves, free codes included, are collected before any is unlinked, so a parent that loses
    // its last child here keeps its code until the next clear.
    std::vector<int> Leaves;
    for (int C = 257; C < kCodes; ++C)
      if (Children[size_t(C)] == 0) Leaves.push_back(C);
    for (int C : Leaves) {
      if (Prefix[size_t(C)] >= 0) {
        --Children[size_t(Prefix[size_t(C)])];
        int16_t& Link = Child[size_t(Prefix[size_t(C)]) * 256 + Suffix[size_t(C)]];
        if (Link == C) Link = -1; // a later duplicate of the string may own it
      }
      Prefix[size_t(C)] = -1;
    }
    Free.clear();
    for (auto It = Leaves.rbegin(); It != Leaves.rend(); ++It) Free.push_back(uint16_t(*It));
  }
};
} // namespace

std::vector<uint8_t> Shrink(const std::vector<uint8_t>& Data, const TShrinkOptions& Options,
                            TShrinkStats* Stats) {
  TShrinkStats S;
  TBitWriter W;
  if (Data.empty()) {
    if (Stats) *Stats = S;
    return {};
  }
  TShrinkTable T;
  unsigned CodeSize = 9;
  // Widens with the pair 256, 1 as often as the code needs: 600 at width 9 goes out as 256 and 1
  // in 9 bits, then 600 in 10. The width never shrinks.
  auto Send = [&](unsigned Code) {
    while (Code >= (1u << CodeSize)) {
      W.Put(256, CodeSize);
      W.Put(1, CodeSize);
      ++CodeSize;
      ++S.SizeIncreases;
    }
    W.Put(Code, CodeSize);
    ++S.Codes;
  };
  // The first code defines nothing; each later one defines the previous code plus its own first
  // byte.
  Send(Data[0]);
  int OldCode = Data[0];
  size_t Pos = 1, DefinedSinceClear = 0;
  bool WantClear = false;
  while (Pos < Data.size()) {
    // A clear may only follow a single-byte code: the decoder will extend the
    // previous code after the clear, so that code must survive it.
    if (WantClear && OldCode < 256) {
      // The pair 256, 2 asks the decoder for the same partial clear; the width stays as it is.
      W.Put(256, CodeSize);
      W.Put(2, CodeSize);
      T.PartialClear();
      ++S.PartialClears;
      WantClear = false;
      DefinedSinceClear = 0;
    }
    // What the decoder defines when it reads the next code.
    if (!T.Free.empty()) ++DefinedSinceClear;
    // Defined before the search, so this code may already use it when the data repeats the last
    // string plus its first byte.
    T.Add(OldCode, Data[Pos]);
    // A clear is wanted once the table is full or ClearEvery codes were defined, and it is sent
    // when the rule above allows.
    if ((Options.ClearWhenFull && T.Free.empty()) ||
        (Options.ClearEvery && DefinedSinceClear >= Options.ClearEvery))
      WantClear = true;
    int Code = Data[Pos];
    size_t End = Pos + 1;
    // While a clear waits, only one byte is sent, so OldCode is below 256 and the clear goes out
    // on the next round.
    if (!WantClear) {
      while (End < Data.size()) {
        const int Next = T.Find(Code, Data[End]);
        if (Next < 0) break;
        Code = Next;
        ++End;
      }
    }
    Send(unsigned(Code));
    OldCode = Code;
    Pos = End;
  }
  if (Stats) *Stats = S;
  return W.Finish();
}

// ------------------------------------------------------- match finding

namespace {
struct TMatch {
  size_t Length = 0;
  size_t Distance = 0;
};

// Hash chains over three-byte prefixes; finds the longest match within
// MaxDistance, at most MaxLength long.
class TMatchFinder {
public:
  // FHead holds the latest position per hash bucket and FPrev the previous one with the same hash,
  // so chains run from the nearest position backwards.
  TMatchFinder(const std::vector<uint8_t>& Data, size_t MaxDistance, size_t MaxLength)
      : FData(Data), FMaxDistance(MaxDistance), FMaxLength(MaxLength),
        FHead(size_t(1) << kHashBits, -1), FPrev(Data.size(), -1) {}

  // Walks at most Tries candidates, nearest first, and stops at the first one beyond FMaxDistance,
  // since the rest are farther. Only a strictly longer match replaces the best, so ties keep the
  // nearer one. A match may run past Pos into bytes it copies itself.
  TMatch Longest(size_t Pos, size_t MinLength, int Tries = 48) const {
    TMatch Best;
    if (Pos + 3 > FData.size()) return Best;
    const size_t Limit = std::min(FMaxLength, FData.size() - Pos);
    for (int64_t Cand = FHead[Hash(Pos)]; Cand >= 0 && Tries-- > 0; Cand = FPrev[size_t(Cand)]) {
      const size_t Dist = Pos - size_t(Cand);
      if (Dist > FMaxDistance) break;
      size_t L = 0;
      while (L < Limit && FData[size_t(Cand) + L] == FData[Pos + L]) ++L;
      if (L >= MinLength && L > Best.Length) {
        Best = {L, Dist};
        if (L == Limit) break;
      }
    }
    return Best;
  }
  // Positions go in increasing order, each after the search at it; inserted earlier, Pos would be
  // its own zero-distance candidate.
  void Insert(size_t Pos) {
    if (Pos + 3 > FData.size()) return;
    const size_t H = Hash(Pos);
    FPrev[Pos] = FHead[H];
    FHead[H] = int64_t(Pos);
  }

private:
  static constexpr unsigned kHashBits = 15;
  size_t Hash(size_t Pos) const {
    const uint32_t V =
        uint32_t(FData[Pos]) | uint32_t(FData[Pos + 1]) << 8 | uint32_t(FData[Pos + 2]) << 16;
    return (V * 2654435761u) >> (32 - kHashBits);
  }
  const std::vector<uint8_t>& FData;
  size_t FMaxDistance, FMaxLength;
  std::vector<int64_t> FHead, FPrev;
};
} // namespace

// ---------------------------------------------------------------- reduce

std::vector<uint8_t> Reduce(const std::vector<uint8_t>& Data, int Factor) {
  if (Factor < 1 || Factor > 4) throw std::invalid_argument("reduce factor");
  // V holds length - 3 in its low (8 - Factor) bits and the high distance bits above them. With
  // Factor 2: Mask 0x3F, distances up to 1024, lengths up to 321.
  const unsigned Mask = 0xFFu >> Factor;
  const size_t MaxDistance = size_t(256) << Factor;
  const size_t MaxLength = Mask + 255 + 3;

  // 1. Bytes with DLE copies.
  std::vector<uint8_t> Stream;
  TMatchFinder Finder(Data, MaxDistance, MaxLength);
  for (size_t Pos = 0; Pos < Data.size();) {
    TMatch M = Finder.Longest(Pos, 3);
    // V may not be 0 (that is the literal 144): a 3-byte copy needs a
    // distance above 256.
    if (M.Length == 3 && M.Distance <= 256) M = {};
    // A copy is 144, V, an extra length byte once length - 3 reaches Mask, and the low distance
    // byte: with Factor 2, length 10 at distance 300 gives 144, 0x47, 0x2B.
    if (M.Length >= 3) {
      const unsigned Len = unsigned(M.Length - 3);
      const unsigned High = unsigned((M.Distance - 1) >> 8);
      const unsigned V = (High << (8 - Factor)) | std::min(Len, Mask);
      Stream.push_back(144);
      Stream.push_back(uint8_t(V));
      if (Len >= Mask) Stream.push_back(uint8_t(Len - Mask));
      Stream.push_back(uint8_t((M.Distance - 1) & 0xFF));
      for (size_t I = 0; I < M.Length; ++I) Finder.Insert(Pos + I);
      Pos += M.Length;
    } else {
      Stream.push_back(Data[Pos]);
      if (Data[Pos] == 144) Stream.push_back(0);
      Finder.Insert(Pos);
      ++Pos;
    }
  }

  return ReduceDleStream(Stream);
}

std::vector<uint8_t> ReduceDleStream(const std::vector<uint8_t>& Stream) {
  // 2. Follower sets from what follows each byte, size chosen by cost.
  std::vector<std::array<uint32_t, 256>> Pairs(256, std::array<uint32_t, 256>{});
  // Pairs[x][c] counts c after x; the byte before the first is taken as 0, as in the output pass.
  uint8_t Last = 0;
  for (uint8_t C : Stream) {
    ++Pairs[Last][C];
    Last = C;
  }
  // Index width for a set of N, at least 1: N 5 gives 3, N 32 gives 5.
  auto IndexBits = [](size_t N) -> unsigned {
    unsigned B = 1;
    while ((size_t(1) << B) < N) ++B;
    return B;
  };
  std::vector<std::vector<uint8_t>> Sets(256);
  for (int X = 0; X < 256; ++X) {
    std::vector<uint8_t> Order;
    for (int C = 0; C < 256; ++C)
      if (Pairs[size_t(X)][size_t(C)]) Order.push_back(uint8_t(C));
    std::stable_sort(Order.begin(), Order.end(), [&](uint8_t A, uint8_t B) {
      return Pairs[size_t(X)][A] > Pairs[size_t(X)][B];
    });
    uint64_t Total = 0;
    for (uint8_t C : Order) Total += Pairs[size_t(X)][C];
    // With no set, every follower costs 8 bits. A set of N members costs about 8 N bits, covered
    // followers a flag and an index, the rest a flag and 8 bits; the cheapest N up to 32 wins, or
    // 0 when none beats no set.
    uint64_t BestCost = Total * 8;
    size_t BestN = 0, Covered = 0;
    for (size_t N = 1; N <= std::min<size_t>(32, Order.size()); ++N) {
      Covered += Pairs[size_t(X)][Order[N - 1]];
      const uint64_t Cost = 8 * N + Covered * (1 + IndexBits(N)) + (Total - Covered) * 9;
      if (Cost < BestCost) BestCost = Cost, BestN = N;
    }
    Sets[size_t(X)].assign(Order.begin(), Order.begin() + ptrdiff_t(BestN));
  }

  // 3. The sets from 255 down to 0, then the bytes.
  TBitWriter W;
  // Sets go out from byte 255 down, each as a 6-bit count and its bytes.
  for (int X = 255; X >= 0; --X) {
    W.Put(unsigned(Sets[size_t(X)].size()), 6);
    for (uint8_t C : Sets[size_t(X)]) W.Put(C, 8);
  }
  Last = 0;
  for (uint8_t C : Stream) {
    const auto& Set = Sets[Last];
    // After a byte with an empty set comes 8 plain bits; otherwise flag 0 and the index, or flag 1
    // and 8 bits.
    if (Set.empty()) {
      W.Put(C, 8);
    } else {
      const auto It = std::find(Set.begin(), Set.end(), C);
      if (It == Set.end()) {
        W.Put(1, 1);
        W.Put(C, 8);
      } else {
        W.Put(0, 1);
        W.Put(unsigned(It - Set.begin()), IndexBits(Set.size()));
      }
    }
    Last = C;
  }
  return W.Finish();
}

// --------------------------------------------------------------- implode

namespace {
// Code lengths (1..MaxBits) for every symbol, with a Huffman construction;
// frequencies are flattened until the longest code fits.
std::vector<uint8_t> CodeLengths(std::vector<uint64_t> Freq, unsigned MaxBits) {
  const size_t N = Freq.size();
  for (auto& F : Freq) F += 1; // every symbol is described, so every one needs a code
  for (;;) {
    using TItem = std::pair<uint64_t, size_t>;
    std::priority_queue<TItem, std::vector<TItem>, std::greater<TItem>> Q;
    std::vector<size_t> Parent(2 * N, 0);
    for (size_t I = 0; I < N; ++I) Q.push({Freq[I], I});
    size_t Next = N;
    while (Q.size() > 1) {
      const TItem A = Q.top();
      Q.pop();
      const TItem B = Q.top();
      Q.pop();
      Parent[A.second] = Parent[B.second] = Next;
      Q.push({A.first + B.first, Next++});
    }
    const size_t Root = Next - 1;
    std::vector<uint8_t> Len(N);
    unsigned Longest = 0;
    for (size_t I = 0; I < N; ++I) {
      unsigned D = 0;
      for (size_t J = I; J != Root; J = Parent[J]) ++D;
      Len[I] = uint8_t(std::max(D, 1u));
      Longest = std::max<unsigned>(Longest, Len[I]);
    }
    if (Longest <= MaxBits) return Len;
    // Halving with the low bit set keeps every frequency nonzero and narrows their spread; the
    // loop repeats until the longest code fits MaxBits.
    for (auto& F : Freq) F = (F >> 1) | 1;
  }
}

struct TSFCode {
  uint16_t Code = 0;
  uint8_t Bits = 0;
};

// Codes as the decoder assigns them: sorted by length then symbol, the
// longest first from code 0 upwards.
std::vector<TSFCode> AssignCodes(const std::vector<uint8_t>& Len) {
  std::vector<size_t> Order(Len.size());
  for (size_t I = 0; I < Order.size(); ++I) Order[I] = I;
  std::stable_sort(Order.begin(), Order.end(), [&](size_t A, size_t B) { return Len[A] < Len[B]; });
  std::vector<TSFCode> Codes(Len.size());
  uint32_t Acc = 0; // in units of 2^-16
  // From the longest length down, each symbol takes the next 2^(16 - length) slice of the 16-bit
  // code space and its top bits as the code: lengths 1, 2, 2 give symbol 2 code 00, symbol 1 code
  // 01 and symbol 0 code 1.
  for (size_t K = Order.size(); K-- > 0;) {
    const size_t S = Order[K];
    Codes[S] = {uint16_t((Acc & 0xFFFF) >> (16 - Len[S])), Len[S]};
    Acc += 1u << (16 - Len[S]);
  }
  return Codes;
}

void PutDescription(TBitWriter& W, const std::vector<uint8_t>& Len) {
  std::vector<uint8_t> Bytes;
  for (size_t I = 0; I < Len.size();) {
    size_t Run = 1;
    while (Run < 16 && I + Run < Len.size() && Len[I + Run] == Len[I]) ++Run;
    // High nibble is run - 1, low nibble is length - 1, after a byte holding their count - 1: 64
    // lengths of 6 give 3, then four bytes 0xF5.
    Bytes.push_back(uint8_t(((Run - 1) << 4) | (Len[I] - 1u)));
    I += Run;
  }
  W.Put(unsigned(Bytes.size() - 1), 8);
  for (uint8_t B : Bytes) W.Put(B, 8);
}

struct TImplodeSymbol {
  bool IsMatch;
  uint16_t Literal;
  uint16_t Length;
  uint16_t Distance;
};
} // namespace

std::vector<uint8_t> Implode(const std::vector<uint8_t>& Data, bool BigWindow, bool LiteralTree,
                             TImplodeStats* Stats) {
  // Distance - 1 shifted by the low bits always falls in 64 slots (8191 >> 7 and 4095 >> 6 are
  // 63). Length code 63 takes an extra byte, so the longest match is MinMatch + 63 + 255.
  const size_t Window = BigWindow ? 8192 : 4096;
  const unsigned LowBits = BigWindow ? 7 : 6;
  const size_t MinMatch = LiteralTree ? 3 : 2;
  const size_t MaxLength = MinMatch + 63 + 255;
  TImplodeStats S;

  // 1. Literals and matches (greedy, with a look one byte ahead).
  std::vector<TImplodeSymbol> Symbols;
  TMatchFinder Finder(Data, Window, MaxLength);
  auto PairMatch = [&](size_t Pos) -> TMatch {
    // Two-byte matches only nearby, where they beat two literals.
    if (MinMatch > 2 || Pos + 2 > Data.size()) return {};
    // Nearest distance first, and only tried where no 3-byte match was found.
    for (size_t D = 1; D <= std::min<size_t>(Pos, 64); ++D)
      if (Data[Pos - D] == Data[Pos] && Data[Pos - D + 1] == Data[Pos + 1]) return {2, D};
    return {};
  };
  for (size_t Pos = 0; Pos < Data.size();) {
    TMatch M = Finder.Longest(Pos, 3);
    if (M.Length == 0) M = PairMatch(Pos);
    // Pos is inserted first so the search at Pos + 1 sees it; the match here is dropped when the
    // next one is at least two bytes longer.
    if (M.Length >= 3 && Pos + 1 < Data.size()) {
      Finder.Insert(Pos);
      const TMatch Next = Finder.Longest(Pos + 1, 3);
      if (Next.Length > M.Length + 1) M = {}; // a literal here, the longer match next
    } else {
      Finder.Insert(Pos);
    }
    if (M.Length >= MinMatch) {
      Symbols.push_back({true, 0, uint16_t(M.Length), uint16_t(M.Distance)});
      for (size_t I = 1; I < M.Length; ++I) Finder.Insert(Pos + I);
      S.Matches++;
      S.LongestMatch = std::max(S.LongestMatch, M.Length);
      S.FarthestMatch = std::max(S.FarthestMatch, M.Distance);
      S.ShortestMatch = S.ShortestMatch ? std::min(S.ShortestMatch, M.Length) : M.Length;
      Pos += M.Length;
    } else {
      Symbols.push_back({false, Data[Pos], 0, 0});
      S.Literals++;
      ++Pos;
    }
  }

  // 2. Trees from the symbol counts.
  std::vector<uint64_t> LitFreq(256, 0), LenFreq(64, 0), DistFreq(64, 0);
  for (const auto& Sym : Symbols) {
    if (Sym.IsMatch) {
      ++LenFreq[std::min<size_t>(Sym.Length - MinMatch, 63)];
      ++DistFreq[(Sym.Distance - 1u) >> LowBits];
    } else {
      ++LitFreq[Sym.Literal];
    }
  }
  // At most 16 bits, since a description nibble holds lengths 1 to 16.
  const auto LitLen = CodeLengths(LitFreq, 16);
  const auto LenLen = CodeLengths(LenFreq, 16);
  const auto DistLen = CodeLengths(DistFreq, 16);
  const auto LitCodes = AssignCodes(LitLen);
  const auto LenCodes = AssignCodes(LenLen);
  const auto DistCodes = AssignCodes(DistLen);

  // 3. Descriptions, then the symbols.
  TBitWriter W;
  if (LiteralTree) PutDescription(W, LitLen);
  PutDescription(W, LenLen);
  PutDescription(W, DistLen);
  for (const auto& Sym : Symbols) {
    if (!Sym.IsMatch) {
      // Flag 1 then the literal, by tree or as 8 plain bits; flag 0 marks a match.
      W.Put(1, 1);
      if (LiteralTree) {
        W.PutMsbFirst(LitCodes[Sym.Literal].Code, LitCodes[Sym.Literal].Bits);
      } else {
        W.Put(Sym.Literal, 8);
      }
      continue;
    }
    const unsigned D = Sym.Distance - 1u;
    W.Put(0, 1);
    // Raw low distance bits, the slot code, the length code, then for code 63 a byte with the
    // rest: with the big window, distance 300 gives low bits 43 and slot 2.
    W.Put(D & ((1u << LowBits) - 1), LowBits);
    W.PutMsbFirst(DistCodes[D >> LowBits].Code, DistCodes[D >> LowBits].Bits);
    const size_t L = Sym.Length - MinMatch;
    const size_t Code = std::min<size_t>(L, 63);
    W.PutMsbFirst(LenCodes[Code].Code, LenCodes[Code].Bits);
    if (Code == 63) W.Put(unsigned(L - 63), 8);
  }
  if (Stats) *Stats = S;
  return W.Finish();
}

// ------------------------------------------------------------ test data

std::vector<uint8_t> RandomBytes(size_t N, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  std::vector<uint8_t> B(N);
  for (auto& X : B) X = uint8_t(Rng());
  return B;
}

std::vector<uint8_t> WordsOf(const char* const (&Vocabulary)[8], size_t N, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  std::string S;
  while (S.size() < N) S += std::string(Vocabulary[Rng() % 8]) + (Rng() % 5 ? " " : ", ");
  S.resize(N);
  return std::vector<uint8_t>(S.begin(), S.end());
}

std::vector<uint8_t> TextLike(size_t N, uint32_t Seed) {
  static const char* const Words[] = {
      "the",     "archive", "of",    "old",      "files",  "and",   "a",     "directory",
      "entry",   "is",      "read",  "from",     "disk",   "with",  "its",   "method",
      "shrunk",  "reduced", "to",    "bytes",    "window", "which", "every", "record",
      "program", "written", "in",    "nineteen", "eighty", "nine",  "by",    "PKWARE",
      "Moby",    "Dick",    "whale", "Ishmael",  "sea",    "ship",  "CRC",   "check"};
  std::mt19937 Rng(Seed);
  std::string S;
  while (S.size() < N) {
    S += Words[Rng() % std::size(Words)];
    // One word in 16 ends a sentence with CRLF, and one in 16 takes a comma.
    const unsigned R = Rng() % 16;
    S += R == 0 ? ".\r\n" : R == 1 ? ", " : " ";
  }
  S.resize(N);
  return std::vector<uint8_t>(S.begin(), S.end());
}

std::vector<uint8_t> Runs(size_t N, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  std::vector<uint8_t> B;
  while (B.size() < N) {
    // A quarter of the runs are of 144, the byte Reduce escapes; runs are 1 to 700 long, and the
    // last is cut at N.
    const uint8_t V = uint8_t(Rng() % 4 == 0 ? 144 : Rng());
    B.insert(B.end(), std::min<size_t>(N - B.size(), 1 + Rng() % 700), V);
  }
  return B;
}

std::vector<uint8_t> BinaryLike(size_t N, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  std::vector<uint8_t> B;
  std::vector<uint8_t> Record(24);
  for (auto& X : Record) X = uint8_t(Rng());
  while (B.size() < N) {
    switch (Rng() % 5) {
    case 0:
      B.insert(B.end(), 16 + Rng() % 200, 0);
      break;
    case 1: // repeated record with a changing counter
      for (int I = 0, K = int(2 + Rng() % 20); I < K; ++I) {
        Record[0] = uint8_t(I);
        B.insert(B.end(), Record.begin(), Record.end());
      }
      break;
    case 2: // small words, as in code
      for (int I = 0, K = int(20 + Rng() % 200); I < K; ++I) B.push_back(uint8_t(Rng() % 16 * 8));
      break;
    case 3: // copy of something seen far back
      // Only past 9000 bytes: up to 307 bytes are copied from within the last 8000, possibly
      // reading bytes this copy adds.
      if (B.size() > 9000) {
        const size_t From = B.size() - 1 - Rng() % 8000, Len = 8 + Rng() % 300;
        for (size_t I = 0; I < Len; ++I) B.push_back(B[From + I]);
      }
      break;
    default:
      for (int I = 0, K = int(1 + Rng() % 64); I < K; ++I) B.push_back(uint8_t(Rng()));
    }
  }
  B.resize(N);
  return B;
}
