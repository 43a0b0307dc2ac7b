// Inflate (ZIP method 8): RFC 1951 stored, fixed-code and dynamic-code blocks.
// Deflate64 (ZIP method 9) is the same code on other traits: a 64 KiB window,
// length symbol 285 as 3 plus 16 extra bits, distance symbols 30 and 31 (14
// extra bits each).
//
// Why it is shaped this way:
// - Bits come from a 64-bit buffer refilled a word at a time; every symbol is
//   one lookup in a table indexed by the next bits (11 bits for literals and
//   lengths, 8 for distances), with a second lookup for longer codes.
// - Output goes to a linear buffer of several windows: the previous window,
//   then the current one and room for the next ones. A match is a forward copy
//   inside the buffer, never split at a ring's end, and may run past the
//   match end (those bytes are not yet output). Once the buffer's windows are
//   used, the previous window moves to the front.
// - Output is written a whole window at a time, as a 32 KiB (64 KiB) ring
//   would: each window before the symbol after the one that filled it is
//   decoded, so a write failure or the declared-size limit stops the entry at
//   the same place. After a data error the window as a ring would hold it, up
//   to the failing block's start, is written (see WriteTail).
// - A fast loop runs while enough input bytes are left; it never checks for
//   the end of input because it cannot reach it, and leaves only at a window
//   end. Input end and chunk ends take the slow path, which decodes one symbol
//   at a time with every check. Deflate64's matches longer than 258 bytes
//   leave the fast loop's copy for the checked one.
// - The input may end inside a block: a code or field whose bits are not all
//   there ends the entry with errBadBlock; fill bits never become data.
#include "extract/Decompress.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>

namespace {
constexpr int32_t kMaxMatch = 258; // longest match the fast loop copies

// One lookup slot, 32 bits:
//   bits 0-7   bits this slot consumes: code bits at its level + extra bits
//   bits 8-11  code bits at its level (extra bits follow them)
//   bit  12    end of block              } only with kExceptional
//   bit  13    pointer to a sub-table    }
//   bit  14    exceptional: end of block, sub-table or invalid code
//   bit  15    literal (or a code-length symbol)
//   bits 16-31 literal, base length, base distance or sub-table offset
// A sub-table pointer keeps the root width in bits 0-7 and the sub-table's
// width in bits 8-11. Invalid codes consume only their code bits.
constexpr uint32_t kEndOfBlock = 1u << 12;
constexpr uint32_t kSubTable = 1u << 13;
constexpr uint32_t kExceptional = 1u << 14;
constexpr uint32_t kLiteral = 1u << 15;
constexpr uint8_t kInvalidExtra = 99;

constexpr uint32_t SlotBits(uint32_t E) {
  return E & 0xFF;
}
constexpr uint32_t SlotCodeBits(uint32_t E) {
  return (E >> 8) & 15;
}
constexpr uint32_t SlotValue(uint32_t E) {
  return E >> 16;
}

struct THuffTable {
  const uint32_t* Slots = nullptr;
  uint32_t Mask = 0;  // root width as a mask
  bool Empty = false; // no codes: every lookup is invalid
};

// Root widths and room for the sub-tables. A complete code has at most one
// sub-table per symbol, each at most 2^(15 - root) slots wide.
constexpr unsigned kLitRootBits = 11;
constexpr unsigned kDistRootBits = 8;
constexpr unsigned kCodeLenRootBits = 7;
constexpr unsigned kLitSlots = (1u << kLitRootBits) + 288 * (1u << (15 - kLitRootBits));
constexpr unsigned kDistSlots = (1u << kDistRootBits) + 32 * (1u << (15 - kDistRootBits));
constexpr unsigned kCodeLenSlots = 1u << kCodeLenRootBits;

// The order of the code-length code lengths (RFC 1951, 3.2.7).
constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
// Length symbols 257-285, then 286 and 287, which no valid stream uses.
constexpr uint16_t LengthBase[31] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                     17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                     99, 115, 131, 163, 195, 227, 258, 0,  0};
constexpr uint8_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                     3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
// Distance symbols 0-29, then 30 and 31, which no valid stream uses.
constexpr uint16_t DistBase[32] = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,   0};
constexpr uint8_t DistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                   7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 99, 99};
// Deflate64: symbol 285 is 3 + 16 extra bits, distances 30 and 31 are valid.
constexpr uint16_t LengthBase64[31] = {3,  4,   5,   6,   7,   8,   9,  10, 11, 13, 15,
                                       17, 19,  23,  27,  31,  35,  43, 51, 59, 67, 83,
                                       99, 115, 131, 163, 195, 227, 3,  0,  0};
constexpr uint8_t LengthExtra64[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2,  2,  2, 2,
                                       3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16, 99, 99};
constexpr uint16_t DistBase64[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                     17,   25,   33,   49,    65,    97,    129,   193,
                                     257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                     4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t DistExtra64[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Tables of the dynamic blocks: one block per entry, taken by PrepareInflate.
struct TDynamicTables {
  uint32_t Lit[kLitSlots];
  uint32_t Dist[kDistSlots];
  uint32_t CodeLen[kCodeLenSlots];
  uint16_t Lengths[288 + 32];
};

// The fast loop finds the distance table right behind the literal/length one.
static_assert(offsetof(TDynamicTables, Dist) == kLitSlots * sizeof(uint32_t));

// The fixed code never changes: built once per variant, shared by every entry.
struct TFixedTables {
  uint32_t Lit[kLitSlots];
  uint32_t Dist[1u << kDistRootBits];
  THuffTable LitTable, DistTable;
  TFixedTables(const uint16_t* LenBase, const uint8_t* LenExtra, const uint16_t* DBase,
               const uint8_t* DExtra);
};
static_assert(offsetof(TFixedTables, Dist) == kLitSlots * sizeof(uint32_t));

// Why a symbol loop stopped.
enum TCodesResult { crEndOfBlock, crInvalidCode, crInputEnded, crTooFarBack, crWriteFailed };

// Unit-wide state of the entry being inflated; bits, input and output carry
// over from block to block.
struct TInflateUnit {
  uint64_t BitBuf = 0;   // next bit in bit 0; bits above BitCount are the next input bits or 0
  uint32_t BitCount = 0; // valid bits in BitBuf, below 64
  const uint8_t* In = nullptr; // unread part of the current input chunk
  const uint8_t* InEnd = nullptr;
  bool InputEnded = false; // the entry's compressed bytes are all taken
  TDynamicTables* Dynamic = nullptr;
  // Output buffer: [WinStart - window, WinStart) the previous window (once one
  // was written), [WinStart, W) the current one's bytes so far.
  uint8_t* Out = nullptr;
  uint32_t W = 0;
  uint32_t WinStart = 0;
  uint32_t Lowest = 0;    // lowest index a distance may reach: the first byte until a window is out
  uint32_t KeepTail = 0;  // after a failure: window bytes a ring would still hand to the target
};
TInflateUnit U;

// Buffers of the two variants, made on first use and kept for the program.
uint8_t* Buffer8 = nullptr;
uint8_t* Buffer64 = nullptr;

// Method 8.
struct TDeflateTraits {
  static constexpr uint32_t kWindowSize = 32768;
  static constexpr uint32_t kWindows = 8; // windows after the previous one
  static constexpr bool kLongMatches = false;
  static constexpr long kInMargin = 24;     // input bytes for three 56-bit refills
  static constexpr uint32_t kDistNeed = 28; // longest distance code + extra bits
  static constexpr const uint16_t* LenBase = LengthBase;
  static constexpr const uint8_t* LenExtra = LengthExtra;
  static constexpr const uint16_t* DBase = DistBase;
  static constexpr const uint8_t* DExtra = DistExtra;
  static uint8_t*& Buffer() { return Buffer8; }
};

// Method 9.
struct TDeflate64Traits {
  static constexpr uint32_t kWindowSize = 65536;
  static constexpr uint32_t kWindows = 4;
  static constexpr bool kLongMatches = true;
  static constexpr long kInMargin = 32;     // a fourth refill before a 31-bit length
  static constexpr uint32_t kDistNeed = 29; // 15 code bits + 14 extra bits
  static constexpr const uint16_t* LenBase = LengthBase64;
  static constexpr const uint8_t* LenExtra = LengthExtra64;
  static constexpr const uint16_t* DBase = DistBase64;
  static constexpr const uint8_t* DExtra = DistExtra64;
  static uint8_t*& Buffer() { return Buffer64; }
};

// Past the last window: a fast-loop round started before the window end
// (three literals and a match) plus a word copy's overrun.
constexpr uint32_t kBufferSlack = 512;
template <class T> constexpr uint32_t BufferSize() {
  return (T::kWindows + 1) * T::kWindowSize + kBufferSlack;
}

inline uint64_t Load64(const uint8_t* P) {
  uint64_t V;
  std::memcpy(&V, P, 8); // little-endian hosts only, as everything here
  return V;
}

// Bit input over the driver's input chunks. Block routines copy the unit's
// state into one of these, so that it lives in registers, and store it back.
struct TBitInput {
  uint64_t Buf;
  uint32_t Count;
  const uint8_t* In;
  const uint8_t* InEnd;
  bool Ended;

  TBitInput() : Buf(U.BitBuf), Count(U.BitCount), In(U.In), InEnd(U.InEnd), Ended(U.InputEnded) {}
  void Store() const {
    U.BitBuf = Buf;
    U.BitCount = Count;
    U.In = In;
    U.InEnd = InEnd;
    U.InputEnded = Ended;
  }

  // At least 8 readable bytes: adds whole bytes up to 56-63 bits. The bits
  // loaded above the count are the next input bytes, so adding them again
  // later changes nothing.
  void RefillFast() {
    Buf |= Load64(In) << Count;
    In += (63 - Count) >> 3;
    Count |= 56;
  }
  // Brings the count to 56 or more, or to all that is left of the entry.
  void Refill() {
    while (Count < 56) {
      if (In == InEnd) {
        if (Ended || !NextChunk()) return;
      }
      if (InEnd - In >= 8) {
        RefillFast();
        return;
      }
      Buf |= uint64_t(*In++) << Count;
      Count += 8;
    }
  }
  bool NextChunk() {
    const uint8_t* P = nullptr;
    const int32_t N = ReadInputChunk(P);
    if (N <= 0) {
      Ended = true;
      return false;
    }
    In = P;
    InEnd = P + N;
    return true;
  }
  // True when N bits are there (N <= 56).
  bool Need(uint32_t N) {
    if (Count < N) Refill();
    return Count >= N;
  }
  uint32_t Peek(uint32_t N) const { return uint32_t(Buf & ((uint64_t(1) << N) - 1)); }
  void Drop(uint32_t N) {
    Buf >>= N;
    Count -= N;
  }
  // Consumes what slot E says. The shift takes E itself (its bits count is
  // below 64 and the processor masks the count), keeping the byte extraction
  // off the path from one lookup to the next.
  void DropSlot(uint32_t E) {
    Buf >>= (E & 63);
    Count -= SlotBits(E);
  }
};

// Writes the window that starts at WinStart (W has reached its end). When the
// buffer has no room for another window, the previous one and the bytes past
// it move to the front. False when the driver refused the bytes (errFWrite,
// or errBadBlock for output past the declared size, is then set).
template <class T> bool FlushWindow(uint32_t& W) {
  constexpr uint32_t WS = T::kWindowSize;
  if (!WriteOutput(U.Out + U.WinStart, int32_t(WS))) return false;
  U.WinStart += WS;
  U.Lowest = 0;
  if (U.WinStart + WS > (T::kWindows + 1) * WS) {
    const uint32_t Shift = U.WinStart - WS;
    std::memmove(U.Out, U.Out + Shift, W - Shift);
    W -= Shift;
    U.WinStart = WS;
  }
  return true;
}

// Copies Len bytes from Dist back to Dst, where the match lies inside the
// buffer with 48 bytes to spare after it. Copies in whole words and may write
// up to 48 bytes past the match end, where nothing is output yet. Most
// matches are short: their first 40 or 48 bytes go without a loop, so that
// the length costs no branch.
inline void CopyMatch(uint8_t* Dst, uint32_t Dist, uint32_t Len) {
  const uint8_t* Src = Dst - Dist;
  uint8_t* const End = Dst + Len;
  const auto Word = [](uint8_t* D, const uint8_t* S) __attribute__((always_inline)) {
    uint64_t V;
    std::memcpy(&V, S, 8);
    std::memcpy(D, &V, 8);
  };
  // Every source piece ends before its destination piece begins.
  if (Dist >= 16) {
    std::memcpy(Dst, Src, 16);
    std::memcpy(Dst + 16, Src + 16, 16);
    std::memcpy(Dst + 32, Src + 32, 16);
    if (Len <= 48) return;
    Dst += 48;
    Src += 48;
    do {
      std::memcpy(Dst, Src, 16);
      Dst += 16;
      Src += 16;
    } while (Dst < End);
  } else if (Dist >= 8) {
    Word(Dst, Src);
    Word(Dst + 8, Src + 8);
    Word(Dst + 16, Src + 16);
    Word(Dst + 24, Src + 24);
    Word(Dst + 32, Src + 32);
    if (Len <= 40) return;
    Dst += 40;
    Src += 40;
    do {
      Word(Dst, Src);
      Dst += 8;
      Src += 8;
    } while (Dst < End);
  } else if (Dist == 1 || Dist == 2 || Dist == 4) {
    // The pattern repeated over a word.
    uint64_t V;
    if (Dist == 1) {
      V = Src[0] * 0x0101010101010101ull;
    } else if (Dist == 2) {
      uint16_t P;
      std::memcpy(&P, Src, 2);
      V = P * 0x0001000100010001ull;
    } else {
      uint32_t P;
      std::memcpy(&P, Src, 4);
      V = P * 0x0000000100000001ull;
    }
    do {
      std::memcpy(Dst, &V, 8);
      std::memcpy(Dst + 8, &V, 8);
      Dst += 16;
    } while (Dst < End);
  } else {
    while (Dst < End) *Dst++ = *Src++;
  }
}

// Copies a match byte-exactly in pieces that end at window ends, writing each
// window it fills: the slow path's and Deflate64's long matches. The distance
// was checked against Lowest.
template <class T> bool CopyChecked(uint32_t& W, uint32_t Dist, uint32_t Len) {
  constexpr uint32_t WS = T::kWindowSize;
  while (Len > 0) {
    if (W >= U.WinStart + WS && !FlushWindow<T>(W)) return false;
    const uint32_t Piece = std::min(Len, U.WinStart + WS - W);
    uint8_t* const Dst = U.Out + W;
    const uint8_t* const Src = Dst - Dist;
    if (Dist >= Piece) {
      std::memcpy(Dst, Src, Piece);
    } else {
      for (uint32_t I = 0; I < Piece; ++I) Dst[I] = Src[I];
    }
    W += Piece;
    Len -= Piece;
  }
  return true;
}

enum THuffResult { hrComplete = 0, hrIncomplete = 1, hrOverSubscribed = 2, hrNoRoom = 3 };

// Canonical Huffman code (RFC 1951, 3.2.2) from N code lengths (0-15) into a
// root table of up to MaxRootBits bits plus sub-tables. Symbols below Simple
// are literals (256 is the end of block); symbol V above gives Bases and
// Extras[V - Simple], extra bits 99 marking a code that is invalid to decode.
// An incomplete code is refused unless its longest code has length 1 or
// KeepIncomplete is set; the unused codes then decode as invalid. A set with
// no codes gives a table whose every lookup is invalid and consumes nothing.
THuffResult BuildHuffTable(const uint16_t* Lengths, uint32_t N, uint32_t Simple,
                           const uint16_t* Bases, const uint8_t* Extras, uint32_t MaxRootBits,
                           uint32_t* Slots, uint32_t Capacity, bool KeepIncomplete,
                           THuffTable& Table) {
  uint32_t Count[16] = {};
  for (uint32_t I = 0; I < N; ++I) ++Count[Lengths[I]];
  uint32_t Max = 15;
  while (Max > 0 && Count[Max] == 0) --Max;
  Table.Slots = Slots;
  if (Max == 0) {
    std::fill(Slots, Slots + (1u << MaxRootBits), kExceptional);
    Table.Mask = (1u << MaxRootBits) - 1;
    Table.Empty = true;
    return hrComplete;
  }
  int32_t Left = 1; // unused codes at the current length
  for (uint32_t L = 1; L <= Max; ++L) {
    Left = Left * 2 - int32_t(Count[L]);
    if (Left < 0) return hrOverSubscribed;
  }
  const THuffResult Result = Left != 0 && Max != 1 ? hrIncomplete : hrComplete;
  if (Result == hrIncomplete && !KeepIncomplete) return Result;

  // Symbols by length, then by value; the unused codes come last, at Max.
  uint16_t Sorted[288 + 32];
  uint32_t Offset[17] = {};
  for (uint32_t L = 1; L <= 15; ++L) Offset[L + 1] = Offset[L] + Count[L];
  for (uint32_t I = 0; I < N; ++I)
    if (Lengths[I]) Sorted[Offset[Lengths[I]]++] = uint16_t(I);
  uint32_t Remaining[16];
  std::copy(Count, Count + 16, Remaining);
  Remaining[Max] += uint32_t(Left);

  // The root is always full width, so that a table's mask is known in advance.
  const uint32_t Root = MaxRootBits;
  const uint32_t RootSize = 1u << Root;
  uint32_t Next = RootSize; // first free slot for a sub-table
  uint32_t SubPrefix = ~0u, SubBase = 0, SubBits = 0;
  // The next code, bit-reversed (codes are sent from their top bit): counting
  // up is done on the reversed form, and a longer length appends a zero,
  // which reversed changes nothing.
  uint32_t Rev = 0, SymbolIndex = 0;
  const uint32_t Codes = N - Count[0];
  // Root slots are filled a length at a time: a code of length L goes to its
  // first slot, and before the next length the first 2^L slots are copied
  // above themselves, which repeats each shorter code where it belongs.
  uint32_t FilledBits = 0;
  for (uint32_t L = 1; L <= Max; ++L) {
    for (; FilledBits < std::min(L, Root); ++FilledBits)
      std::memcpy(Slots + (1u << FilledBits), Slots, (1u << FilledBits) * sizeof(uint32_t));
    const uint32_t InLength = Count[L] + (L == Max ? uint32_t(Left) : 0);
    for (uint32_t K = 0; K < InLength; ++K) {
      const uint32_t Level = L <= Root ? L : L - Root; // code bits at the slot's level
      uint32_t Entry;
      if (SymbolIndex >= Codes) {
        Entry = kExceptional | Level << 8 | Level;
      } else {
        const uint32_t V = Sorted[SymbolIndex++];
        if (V < Simple) {
          Entry = (V == 256 ? kExceptional | kEndOfBlock : kLiteral | V << 16) | Level << 8 | Level;
        } else if (Extras[V - Simple] == kInvalidExtra) {
          Entry = kExceptional | Level << 8 | Level;
        } else {
          Entry = uint32_t(Bases[V - Simple]) << 16 | Level << 8 | (Level + Extras[V - Simple]);
        }
      }
      --Remaining[L];
      const uint32_t This = Rev;
      // The highest clear bit of the L-bit code is set and the bits above it
      // cleared; a code of all ones is the last one.
      if (const uint32_t Clear = Rev ^ ((1u << L) - 1)) {
        const uint32_t Inc = uint32_t(1) << (std::bit_width(Clear) - 1);
        Rev = (Rev & (Inc - 1)) | Inc;
      } else {
        Rev = 0;
      }
      if (L <= Root) {
        Slots[This] = Entry;
        continue;
      }
      const uint32_t Prefix = This & (RootSize - 1);
      if (Prefix != SubPrefix) {
        // Codes sharing a prefix are consecutive: the sub-table is as wide as
        // the longest of them needs.
        SubBits = L - Root;
        int32_t Space = int32_t(1u << SubBits) - int32_t(Remaining[L] + 1);
        while (Space > 0 && Root + SubBits < Max) {
          ++SubBits;
          Space = Space * 2 - int32_t(Remaining[Root + SubBits]);
        }
        if (Next + (1u << SubBits) > Capacity) return hrNoRoom;
        SubPrefix = Prefix;
        SubBase = Next;
        Next += 1u << SubBits;
        Slots[Prefix] = kExceptional | kSubTable | SubBase << 16 | SubBits << 8 | Root;
      }
      for (uint32_t I = This >> Root; I < (1u << SubBits); I += 1u << Level)
        Slots[SubBase + I] = Entry;
    }
  }
  for (; FilledBits < Root; ++FilledBits) // codes shorter than the root repeat up to it
    std::memcpy(Slots + (1u << FilledBits), Slots, (1u << FilledBits) * sizeof(uint32_t));
  Table.Mask = RootSize - 1;
  Table.Empty = false;
  return Result;
}

TFixedTables::TFixedTables(const uint16_t* LenBase, const uint8_t* LenExtra, const uint16_t* DBase,
                           const uint8_t* DExtra) {
  uint16_t Lengths[288];
  std::fill(Lengths, Lengths + 144, 8);
  std::fill(Lengths + 144, Lengths + 256, 9);
  std::fill(Lengths + 256, Lengths + 280, 7);
  std::fill(Lengths + 280, Lengths + 288, 8);
  BuildHuffTable(Lengths, 288, 257, LenBase, LenExtra, kLitRootBits, Lit, kLitSlots, false,
                 LitTable);
  // Thirty 5-bit codes leave two unused: those decode as invalid (Deflate64
  // uses all 32).
  const uint32_t NDist = DExtra[30] == kInvalidExtra ? 30 : 32;
  std::fill(Lengths, Lengths + NDist, 5);
  BuildHuffTable(Lengths, NDist, 0, DBase, DExtra, kDistRootBits, Dist, 1u << kDistRootBits, true,
                 DistTable);
}

template <class T> const TFixedTables& FixedTables() {
  static const TFixedTables Tables(T::LenBase, T::LenExtra, T::DBase, T::DExtra);
  return Tables;
}

// Looks up the next symbol where the input may end: follows a sub-table
// pointer (consuming the root bits) and leaves the final slot in E. False when
// the code, or the extra bits that go with it, reach past the end of input.
inline bool LookupChecked(TBitInput& B, const THuffTable& T, uint32_t& E) {
  E = T.Slots[B.Buf & T.Mask];
  uint32_t Prefix = 0;
  if (E & kSubTable) {
    Prefix = SlotBits(E);
    E = T.Slots[SlotValue(E) + ((B.Buf >> Prefix) & ((1u << SlotCodeBits(E)) - 1))];
  }
  if (Prefix + SlotBits(E) > B.Count) return false;
  B.Drop(Prefix);
  return true;
}

// Length or distance of a base slot whose extra bits follow its code.
inline uint32_t TakeValue(TBitInput& B, uint32_t E) {
  const uint32_t V =
      SlotValue(E) + uint32_t((B.Buf & ((uint64_t(1) << SlotBits(E)) - 1)) >> SlotCodeBits(E));
  B.Drop(SlotBits(E));
  return V;
}

// The fast loop of InflateCodesT, run while the input has bytes for three
// refills of 56 bits or more (four for Deflate64), up to the window end; a
// round begun before it may pass it by two literals and a longest match (the
// buffer's slack). Its state lives in locals whose address is never taken, so
// that it stays in registers; it goes back to B, W, WinEnd and Lowest on the
// way out. True when a symbol ended the loop (Result says why); false at the
// window end or the input margin.
//
// The bit count keeps its value in bits 0-7 only: a slot is subtracted whole
// (its bits 0-7 are what it consumes), which leaves the upper bits garbage.
// A refill loads a word behind the valid bits and moves In by the whole bytes
// it added, leaving 56-63 valid bits; the next literal/length slot is looked
// up before the current symbol's match is copied, so that the two overlap.
// The low N bits of V, N in bits 0-7 (bits above them are ignored). With
// BMI2 one bzhi, which the compiler does not find by itself in the loop.
template <bool kBmi2>
inline __attribute__((always_inline)) uint64_t LowBits(uint64_t V, uint32_t N) {
#if defined(__x86_64__) && defined(__GNUC__)
  if constexpr (kBmi2) {
    uint64_t R;
    asm("bzhi %q2, %1, %0" : "=r"(R) : "r"(V), "r"(uint64_t(N)));
    return R;
  }
#endif
  return V & ((uint64_t(1) << (N & 0xFF)) - 1);
}

template <class T, bool kBmi2>
inline __attribute__((always_inline)) bool
FastCodes(TBitInput& B, uint8_t* const Out, uint32_t& W, uint32_t& WinEnd, uint32_t& Lowest,
          const uint32_t* const Lit, TCodesResult& Result) {
  constexpr uint32_t LitMask = (1u << kLitRootBits) - 1, DistMask = (1u << kDistRootBits) - 1;
  const uint32_t* const Dist = Lit + kLitSlots;
  constexpr uint32_t WS = T::kWindowSize;
  uint64_t Buf = B.Buf;
  uint32_t Left = B.Count;
  const uint8_t* In = B.In;
  const uint8_t* const InFastEnd = B.InEnd - T::kInMargin;
  uint8_t* O = Out + W;
  uint8_t* OEnd = Out + WinEnd;
  const uint8_t* OLow = Out + Lowest;
  bool Stopped = false;

#define KIVZIP_REFILL()                                                                            \
  do {                                                                                             \
    Buf |= Load64(In) << (Left & 63);                                                              \
    In += 7 - ((Left >> 3) & 7);                                                                   \
    Left |= 56;                                                                                    \
  } while (0)
#define KIVZIP_CONSUME(E)                                                                          \
  do {                                                                                             \
    Buf >>= ((E) & 63);                                                                            \
    Left -= (E);                                                                                   \
  } while (0)
  // Base value plus the extra bits behind the code; consumes the slot.
  const auto Value = [&](uint32_t E) __attribute__((always_inline)) {
    // The code bits count has the flags above it, all clear in a base slot.
    const uint32_t V =
        SlotValue(E) + uint32_t(LowBits<kBmi2>(Buf, E) >> ((E >> 8) & 63));
    KIVZIP_CONSUME(E);
    return V;
  };

  // Every round starts with 56 or more bits: each path refills before it loops.
  KIVZIP_REFILL();
  uint32_t E = Lit[Buf & LitMask];
  do {
    if (E & kLiteral) {
      // Up to three literals from one refill: a root-table literal has at most 11 bits.
      KIVZIP_CONSUME(E);
      *O++ = uint8_t(SlotValue(E));
      E = Lit[Buf & LitMask];
      if (E & kLiteral) {
        KIVZIP_CONSUME(E);
        *O++ = uint8_t(SlotValue(E));
        E = Lit[Buf & LitMask];
        if (E & kLiteral) {
          KIVZIP_CONSUME(E);
          *O++ = uint8_t(SlotValue(E));
          E = Lit[Buf & LitMask];
          KIVZIP_REFILL();
          continue;
        }
      }
    }
    // At least 34 bits are left: enough for a length code and its extra bits.
    if (E & kExceptional) [[unlikely]] {
      if (E & kSubTable) {
        KIVZIP_CONSUME(E);
        E = Lit[SlotValue(E) + uint32_t(Buf & ((1u << SlotCodeBits(E)) - 1))];
        if (E & kLiteral) {
          KIVZIP_CONSUME(E);
          *O++ = uint8_t(SlotValue(E));
          E = Lit[Buf & LitMask];
          KIVZIP_REFILL();
          continue;
        }
      }
      if (E & kExceptional) {
        if (E & kEndOfBlock) {
          KIVZIP_CONSUME(E);
          Result = crEndOfBlock;
        } else {
          Result = crInvalidCode;
        }
        Stopped = true;
        break;
      }
    }
    if constexpr (T::kLongMatches) {
      if (uint8_t(Left) < 31) KIVZIP_REFILL(); // a length code with 16 extra bits
    }
    const uint32_t Len = Value(E);
    if (uint8_t(Left) < T::kDistNeed) KIVZIP_REFILL(); // a distance code and its extra bits
    E = Dist[Buf & DistMask];
    if (E & kExceptional) [[unlikely]] {
      if (!(E & kSubTable)) {
        Result = crInvalidCode;
        Stopped = true;
        break;
      }
      KIVZIP_CONSUME(E);
      E = Dist[SlotValue(E) + uint32_t(Buf & ((1u << SlotCodeBits(E)) - 1))];
      if (E & kExceptional) {
        Result = crInvalidCode;
        Stopped = true;
        break;
      }
    }
    const uint32_t Distance = Value(E);
    // A distance is at most the window size, and W at least that: no wrap below the buffer.
    if (size_t(O - OLow) < Distance) [[unlikely]] {
      Result = crTooFarBack;
      Stopped = true;
      break;
    }
    KIVZIP_REFILL();
    E = Lit[Buf & LitMask];
    if constexpr (T::kLongMatches) {
      if (Len > kMaxMatch) [[unlikely]] {
        W = uint32_t(O - Out);
        const bool Copied = CopyChecked<T>(W, Distance, Len);
        O = Out + W;
        OEnd = Out + U.WinStart + WS;
        OLow = Out + U.Lowest;
        if (!Copied) {
          Result = crWriteFailed;
          Stopped = true;
          break;
        }
        continue;
      }
    }
    CopyMatch(O, Distance, Len);
    O += Len;
  } while (O < OEnd && In <= InFastEnd);
#undef KIVZIP_REFILL
#undef KIVZIP_CONSUME

  B.Buf = Buf;
  B.Count = uint8_t(Left);
  B.In = In;
  W = uint32_t(O - Out);
  WinEnd = uint32_t(OEnd - Out);
  Lowest = uint32_t(OLow - Out);
  return Stopped;
}

// Decodes literals and matches up to the end-of-block code (RFC 1951, 3.2.5).
// Inlined into one non-template function per variant (those carry the clones).
template <class T, bool kBmi2>
inline __attribute__((always_inline)) TCodesResult InflateCodesT(const THuffTable& LitTable,
                                                                 const THuffTable& DistTable) {
  constexpr uint32_t WS = T::kWindowSize;
  TBitInput B;
  uint8_t* const Out = U.Out;
  uint32_t W = U.W;
  uint32_t WinEnd = U.WinStart + WS;
  uint32_t Lowest = U.Lowest;
  const uint32_t* const Lit = LitTable.Slots; // the distance table follows it
  TCodesResult Result;

  for (;;) {
    // A filled window goes out before the next symbol.
    if (W >= WinEnd) {
      if (!FlushWindow<T>(W)) {
        Result = crWriteFailed;
        goto Done;
      }
      WinEnd = U.WinStart + WS;
      Lowest = 0;
      continue;
    }
    // Fast loop while the input has room for it (see FastCodes).
    if (B.InEnd - B.In >= T::kInMargin) {
      if (FastCodes<T, kBmi2>(B, Out, W, WinEnd, Lowest, Lit, Result)) goto Done;
      continue;
    }

    // Slow path: one symbol with every check.
    B.Refill();
    uint32_t E;
    if (!LookupChecked(B, LitTable, E)) {
      Result = crInputEnded;
      goto Done;
    }
    if (E & kLiteral) {
      B.Drop(SlotBits(E));
      Out[W++] = uint8_t(SlotValue(E));
      continue;
    }
    if (E & kExceptional) {
      if (E & kEndOfBlock) {
        B.Drop(SlotBits(E));
        Result = crEndOfBlock;
      } else {
        Result = crInvalidCode;
      }
      goto Done;
    }
    const uint32_t Len = TakeValue(B, E);
    B.Refill();
    if (!LookupChecked(B, DistTable, E)) {
      Result = crInputEnded;
      goto Done;
    }
    if (E & kExceptional) {
      Result = crInvalidCode;
      goto Done;
    }
    const uint32_t Distance = TakeValue(B, E);
    if (W - Distance < Lowest) {
      Result = crTooFarBack;
      goto Done;
    }
    if (!CopyChecked<T>(W, Distance, Len)) {
      Result = crWriteFailed;
      goto Done;
    }
    WinEnd = U.WinStart + WS;
    Lowest = U.Lowest;
  }

Done:
  // The window the last symbol filled went out before whatever ended the loop.
  if (Result != crWriteFailed && W >= U.WinStart + WS && !FlushWindow<T>(W))
    Result = crWriteFailed;
  B.Store();
  U.W = W;
  return Result;
}

// One function per variant and instruction set, the BMI2 one chosen at run time.
bool PlainCode = false; // tests run the plain one on processors with BMI2 too
#if defined(__x86_64__) && defined(__GNUC__)
#define KIVZIP_INFLATE_BMI2 1
__attribute__((target("bmi2"))) TCodesResult InflateCodes8Bmi2(const THuffTable& LitTable,
                                                               const THuffTable& DistTable) {
  return InflateCodesT<TDeflateTraits, true>(LitTable, DistTable);
}
__attribute__((target("bmi2"))) TCodesResult InflateCodes64Bmi2(const THuffTable& LitTable,
                                                                const THuffTable& DistTable) {
  return InflateCodesT<TDeflate64Traits, true>(LitTable, DistTable);
}
bool HaveBmi2() {
  static const bool Have = __builtin_cpu_supports("bmi2");
  return !PlainCode && Have;
}
#endif

TCodesResult InflateCodes8(const THuffTable& LitTable, const THuffTable& DistTable) {
#ifdef KIVZIP_INFLATE_BMI2
  if (HaveBmi2()) return InflateCodes8Bmi2(LitTable, DistTable);
#endif
  return InflateCodesT<TDeflateTraits, false>(LitTable, DistTable);
}

TCodesResult InflateCodes64(const THuffTable& LitTable, const THuffTable& DistTable) {
#ifdef KIVZIP_INFLATE_BMI2
  if (HaveBmi2()) return InflateCodes64Bmi2(LitTable, DistTable);
#endif
  return InflateCodesT<TDeflate64Traits, false>(LitTable, DistTable);
}

template <class T>
TCodesResult InflateCodes(const THuffTable& LitTable, const THuffTable& DistTable) {
  if constexpr (T::kLongMatches)
    return InflateCodes64(LitTable, DistTable);
  else
    return InflateCodes8(LitTable, DistTable);
}

// Failure of a block, and whether the window bytes before the block still
// go to the target (they do after data errors, not after write failures or a
// bad stored length).
struct TBlockResult {
  TKivError Code = errNone;
  const char* Detail = "";
  bool DropWindow = false;
};

TBlockResult CodesFailure(TCodesResult R, TKivError InvalidCode) {
  switch (R) {
  case crEndOfBlock:
    return {};
  case crInvalidCode:
    return {InvalidCode, "invalid code"};
  case crInputEnded:
    return {errBadBlock, "data ends inside a block"};
  case crTooFarBack:
    return {errBadBlock, "distance reaches before the entry's first byte"};
  case crWriteFailed:
    return {errFWrite, "write failed", true};
  }
  return {};
}

template <class T> TBlockResult InflateStored() {
  constexpr uint32_t WS = T::kWindowSize;
  TBitInput B;
  B.Drop(B.Count & 7); // to a byte boundary
  if (!B.Need(32)) {
    B.Store();
    return {errBadBlock, "data ends inside a block"};
  }
  uint32_t N = B.Peek(16);
  if (N != (~B.Buf >> 16 & 0xFFFF)) {
    B.Store();
    return {errBadBlock, "stored block length check failed", true};
  }
  B.Drop(32);
  uint32_t W = U.W;
  uint8_t* const Out = U.Out;
  TBlockResult Result;
  // Whole bytes still in the bit buffer come first, then the input directly.
  while (N > 0 && B.Count >= 8) {
    Out[W++] = uint8_t(B.Buf);
    B.Drop(8);
    --N;
    if (W == U.WinStart + WS && !FlushWindow<T>(W)) {
      Result = {errFWrite, "write failed", true};
      goto Done;
    }
  }
  if (B.Count == 0) B.Buf = 0; // bits above the count would be stale after a direct copy
  while (N > 0) {
    if (B.In == B.InEnd && (B.Ended || !B.NextChunk())) {
      Result = {errBadBlock, "data ends inside a block"};
      goto Done;
    }
    const uint32_t Piece = std::min({N, uint32_t(B.InEnd - B.In), U.WinStart + WS - W});
    std::memcpy(Out + W, B.In, Piece);
    B.In += Piece;
    W += Piece;
    N -= Piece;
    if (W == U.WinStart + WS && !FlushWindow<T>(W)) {
      Result = {errFWrite, "write failed", true};
      goto Done;
    }
  }
Done:
  U.W = W;
  B.Store();
  return Result;
}

template <class T> TBlockResult InflateFixed() {
  const TFixedTables& F = FixedTables<T>();
  return CodesFailure(InflateCodes<T>(F.LitTable, F.DistTable), errBadBlock);
}

template <class V> TBlockResult InflateDynamic() {
  TDynamicTables& T = *U.Dynamic;
  const TBlockResult Ended{errBadBlock, "data ends inside a block"};
  TBitInput B;
  if (!B.Need(14)) {
    B.Store();
    return Ended;
  }
  // Up to 288 and 32 lengths are taken; the symbols past the RFC 1951 maxima
  // (286, 287, distances 30 and 31) then decode as invalid codes.
  const uint32_t NLit = 257 + B.Peek(5);
  const uint32_t NDist = 1 + (B.Peek(10) >> 5);
  const uint32_t NCodeLen = 4 + (B.Peek(14) >> 10);
  B.Drop(14);

  uint16_t* const Lengths = T.Lengths;
  std::fill(Lengths, Lengths + 19, 0);
  for (uint32_t J = 0; J < NCodeLen; ++J) {
    if (!B.Need(3)) {
      B.Store();
      return Ended;
    }
    Lengths[CodeLengthOrder[J]] = uint16_t(B.Peek(3));
    B.Drop(3);
  }
  THuffTable CodeLenTable, LitTable, DistTable;
  if (BuildHuffTable(Lengths, 19, 19, nullptr, nullptr, kCodeLenRootBits, T.CodeLen, kCodeLenSlots,
                     false, CodeLenTable) != hrComplete ||
      CodeLenTable.Empty) {
    B.Store();
    return {errIncompleteCodeSet, "bad code-length code"};
  }

  const uint32_t Total = NLit + NDist;
  uint32_t I = 0, Previous = 0;
  while (I < Total) {
    B.Refill();
    uint32_t E;
    if (!LookupChecked(B, CodeLenTable, E)) {
      B.Store();
      return Ended;
    }
    if (E & kExceptional) { // an unused code of an incomplete one-bit code
      B.Store();
      return {errIncompleteCodeSet, "invalid code-length code"};
    }
    B.Drop(SlotBits(E));
    const uint32_t Symbol = SlotValue(E);
    if (Symbol < 16) {
      Lengths[I++] = uint16_t(Previous = Symbol);
      continue;
    }
    // 16: repeat the previous length 3-6 times; 17: 3-10 zeros; 18: 11-138 zeros.
    const uint32_t ExtraBits = Symbol == 16 ? 2 : Symbol == 17 ? 3 : 7;
    if (!B.Need(ExtraBits)) {
      B.Store();
      return Ended;
    }
    const uint32_t Run = (Symbol == 18 ? 11 : 3) + B.Peek(ExtraBits);
    B.Drop(ExtraBits);
    if (Symbol != 16) Previous = 0;
    if (I + Run > Total) {
      B.Store();
      return {errIncompleteCodeSet, "code-length run past the last length"};
    }
    std::fill(Lengths + I, Lengths + I + Run, uint16_t(Previous));
    I += Run;
  }
  B.Store();

  if (BuildHuffTable(Lengths, NLit, 257, V::LenBase, V::LenExtra, kLitRootBits, T.Lit, kLitSlots,
                     false, LitTable) != hrComplete ||
      LitTable.Empty)
    return {errIncompleteCodeSet, "bad literal/length code"};
  if (BuildHuffTable(Lengths + NLit, NDist, 0, V::DBase, V::DExtra, kDistRootBits, T.Dist,
                     kDistSlots, false, DistTable) != hrComplete)
    return {errIncompleteCodeSet, "bad distance code"};
  return CodesFailure(InflateCodes<V>(LitTable, DistTable), errIncompleteCodeSet);
}

// One block. After a failure KeepTail says how many bytes of the window, as a
// ring would hold it, still reach the target: up to the block's starting
// position after data errors, none after a failed write or a bad stored length.
template <class T> TBlockResult InflateBlock(bool& Last) {
  const uint32_t Start = U.W - U.WinStart; // every filled window is out between blocks
  TBitInput B;
  TBlockResult Result;
  if (!B.Need(3)) {
    B.Store();
    Result = {errBadBlock, "data ends inside a block"};
  } else {
    Last = B.Buf & 1;
    const uint32_t Type = B.Peek(3) >> 1;
    B.Drop(3);
    B.Store();
    switch (Type) {
    case 0:
      Result = InflateStored<T>();
      break;
    case 1:
      Result = InflateFixed<T>();
      break;
    case 2:
      Result = InflateDynamic<T>();
      break;
    default:
      Result = {errBadBlock, "block type 3"};
      break;
    }
  }
  if (Result.Code != errNone) U.KeepTail = Result.DropWindow ? 0 : Start;
  return Result;
}

// After a failure: the first KeepTail bytes of the window as a ring holds it,
// the current window's bytes so far and past them the previous window's,
// brought together behind the current ones and written.
template <class T> void WriteTail() {
  const uint32_t Keep = U.KeepTail;
  const uint32_t Fresh = std::min(Keep, U.W - U.WinStart);
  if (Keep > Fresh)
    std::memmove(U.Out + U.WinStart + Fresh, U.Out + U.WinStart - T::kWindowSize + Fresh,
                 Keep - Fresh);
  WriteOutput(U.Out + U.WinStart, int32_t(Keep));
}

template <class T> bool PrepareBuffer() {
  if (!T::Buffer()) T::Buffer() = new (std::nothrow) uint8_t[BufferSize<T>()];
  if (!T::Buffer()) return false;
  U.Dynamic = new (std::nothrow) TDynamicTables;
  return U.Dynamic != nullptr;
}

template <class T> void InflateAll() {
  U.BitBuf = 0;
  U.BitCount = 0;
  U.In = U.InEnd = nullptr;
  U.InputEnded = false;
  U.Out = T::Buffer();
  U.W = U.WinStart = U.Lowest = T::kWindowSize;
  U.KeepTail = 0;
  bool Last = false;
  do {
    const TBlockResult R = InflateBlock<T>(Last);
    if (R.Code != errNone) {
      FailEntry(R.Code, R.Detail); // a refused write has set its own code already
      WriteTail<T>();
      return;
    }
  } while (!Last);
  // Bits and bytes after the last block are ignored.
  WriteOutput(U.Out + U.WinStart, int32_t(U.W - U.WinStart));
}
} // namespace

void InflateUsePlainCode(bool Plain) {
  PlainCode = Plain;
}

bool PrepareInflate() {
  return PrepareBuffer<TDeflateTraits>();
}

void ReleaseInflate() {
  delete U.Dynamic;
  U.Dynamic = nullptr;
}

void Inflate() {
  InflateAll<TDeflateTraits>();
}

bool PrepareInflate64() {
  return PrepareBuffer<TDeflate64Traits>();
}

void ReleaseInflate64() {
  ReleaseInflate();
}

void Inflate64() {
  InflateAll<TDeflate64Traits>();
}
