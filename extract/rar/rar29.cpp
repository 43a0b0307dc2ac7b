// RAR 2.9-4 (unpack version 29): LZ blocks with four prefix codes and a
// 4 MiB window, PPMd variant H blocks that escape back to LZ, and filters
// applied to stretches of the output before it is written.
//
// Output is held back: window bytes are written only up to the start of the
// next pending filter's block; a complete block goes through its filter (and
// any filter queued on the same block) and the result is written in its place.
#include "extract/ppmd/model_h.h"
#include "extract/ppmd/range_decoder.h"
#include "extract/rar/rar29_filters.h"
#include "extract/rar/rar_huffman.h"
#include "extract/rar/rar_lz.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Sizes of the four codes whose lengths are read together: main (256 literals, then symbols 256 to
// 298), distance slots, low four distance bits plus a repeat symbol, and match lengths, stored
// back to back.
constexpr unsigned kMainSize = 299, kDistSize = 60, kAlignSize = 17, kLenSize = 28;
constexpr unsigned kTablesSize = kMainSize + kDistSize + kAlignSize + kLenSize;
constexpr unsigned kLevelSize = 20;
static_assert(kDistSize == kRarDistSlots);
// An align symbol 16 reuses the previous low four bits for the current distance and this many
// following ones.
constexpr unsigned kAlignRepeats = 15;
// A 16-bit record length always stays below this bound, and a filter program must too.
constexpr uint32_t kMaxFilterData = 0x10000;
constexpr size_t kMaxFilters = 8192;
// Flush before the decoder comes this close to unwritten bytes.
constexpr uint32_t kFlushMargin = 0x1000;

// Filter parameters are packed most significant bit first in a byte string.
class TMemBits {
public:
  TMemBits(const uint8_t* P, uint32_t N) : FData(P), FBits(uint64_t(N) * 8) {}
  uint32_t Read(unsigned N) {
    uint32_t V = 0;
    for (unsigned I = 0; I < N; ++I, ++FPos) {
      // Bits past the end read as zero while FPos keeps counting, so Overrun reports a short
      // record afterwards.
      const unsigned Bit = FPos < FBits ? (FData[FPos >> 3] >> (7 - (FPos & 7))) & 1 : 0;
      V = V << 1 | Bit;
    }
    return V;
  }
  // 2 bits choose 4, 8, 16 or 32 bits; a small 8-bit value is a negative one.
  uint32_t ReadNumber() {
    // Kind 0 to 3 selects 4, 8, 16 or 32 bits. Example: bits 01, 00000011, 1010 give V = 3 < 16,
    // so the result is 0xFFFFFF00 | 0x30 | 0xA = 0xFFFFFF3A.
    const unsigned Kind = Read(2);
    uint32_t V = Read(4u << Kind);
    if (Kind == 1 && V < 16) V = 0xFFFFFF00 | V << 4 | Read(4);
    return V;
  }
  bool Overrun() const { return FPos > FBits; }

private:
  const uint8_t* FData;
  uint64_t FBits;
  uint64_t FPos = 0;
};

// State kept per filter number across records: the type found from its program, the block length
// reused when a record omits one, and how often the number was used again, passed as R[5].
struct TFilterKind {
  TRarFilter Type = TRarFilter::Unknown;
  uint32_t Length = 0;
  uint32_t ExecCount = 0;
};

// A filter record waiting until its whole block has been decoded into the window.
struct TPendingFilter {
  TRarFilter Type = TRarFilter::Unknown;
  uint32_t Start = 0; // window position
  uint32_t Length = 0;
  // AddFilter presets R[3] to R[5]; the record may override any of the seven.
  uint32_t R[7] = {};
  bool NextWindow = false; // starts after the window wraps past the write point
  bool Done = false;
};

// PPMd reads whole bytes through the bit reader.
struct TByteSource {
  TRarBitReader* Bits = nullptr;
  uint8_t ReadByte() { return uint8_t(Bits->Read(8)); }
};

// Repeat distances, last length, table lengths, codes, filters and the PPMd model outlive Decode,
// which a solid run relies on; Decode clears them only for a non-solid entry.
class TRar29Decoder final : public TRarLzDecoder {
public:
  // FSource is declared before FRc, so it is constructed first; its Bits pointer is set in each
  // Decode.
  TRar29Decoder() : FRc(FSource) {}
  void Decode(const TRarEntryFacts& Entry) override;

private:
  // stContinue: the mode may have changed, loop again; stFileEnd: the entry's data ended;
  // stFailed: an error was already reported.
  enum TStep { stContinue, stFileEnd, stFailed };

  bool ReadTables();
  bool InitPpm();
  TStep DecodeLz();
  TStep DecodePpm();
  bool ReadFilterLz();
  bool ReadFilterPpm();
  bool AddFilter(uint8_t First, const uint8_t* Data, uint32_t Length);
  bool WriteBuffered();
  bool RunFilterAt(size_t Index, uint32_t& OutPos, uint32_t& OutLength);
  // (FWritePos - Pos) & kMask is how far decoding can advance before reaching unwritten bytes;
  // below kFlushMargin it is time to flush. Equal positions count as nothing to flush.
  bool NearUnwritten() const {
    return FWritePos != FWindow.Pos() && ((FWritePos - FWindow.Pos()) & TRarWindow::kMask) < kFlushMargin;
  }
  void ResetFilters() {
    FKinds.clear();
    FPending.clear();
    FLastFilter = 0;
  }

  int64_t FSize = 0;

  TRarHuffman FMain, FDist, FAlign, FLen;
  // New lengths are stored as deltas modulo 16 against these; a table header can clear them first.
  uint8_t FLevels[kTablesSize] = {};
  // Each stored as distance minus one; Copy gets Rep0 + 1.
  uint32_t FReps[4] = {};
  uint32_t FLastLength = 0;
  // Low four bits of the last aligned distance and how many more distances reuse them.
  unsigned FPrevAlign = 0, FPrevAlignCount = 0;
  // FTablesRead: the next solid entry may keep these tables; FTablesOk: all four codes built.
  bool FTablesRead = false, FTablesOk = false, FLzMode = true;

  std::vector<TFilterKind> FKinds;
  std::vector<TPendingFilter> FPending;
  size_t FLastFilter = 0;
  std::unique_ptr<uint8_t[]> FFilterMem;
  uint8_t FFilterData[kMaxFilterData];

  TPpmdModelH FPpmd;
  TByteSource FSource;
  TCarrylessRangeDecoder<TByteSource> FRc;
  bool FPpmOk = false;
  // The PPMd symbol that starts a control code; 2 until a PPMd header sets another.
  int FEscChar = 2;
};

// Resets all state unless the entry is solid, reads tables when needed, alternates LZ and PPMd
// steps until the data ends, then flushes what is held back and checks the size.
void TRar29Decoder::Decode(const TRarEntryFacts& Entry) {
  const int64_t Size = Entry.UnpackedSize;
  const bool Solid = Entry.Solid;
  TRarBitReader Bits;
  TRarEntryOutput Out(Size);
  StartEntry(Bits, Out, Solid);
  // FSource points at this call's local reader, so it is valid only while Decode runs.
  FSource.Bits = &Bits;
  FSize = Size;
  if (!Solid) {
    std::fill(std::begin(FReps), std::end(FReps), 0u);
    FLastLength = 0;
    std::memset(FLevels, 0, sizeof FLevels);
    FTablesRead = false;
    FTablesOk = false;
    FLzMode = true;
    FEscChar = 2;
    FPpmOk = false;
    ResetFilters();
  }
  // A solid entry keeps the previous tables when the previous entry ended with FTablesRead set.
  if ((!Solid || !FTablesRead) && !ReadTables()) return;
  TStep Step = stContinue;
  while (Step == stContinue) {
    // FTablesRead is set before the codes are built, so a solid entry can arrive here with tables
    // that failed to build.
    if (FLzMode && !FTablesOk) {
      Fail("no valid code tables");
      return;
    }
    Step = FLzMode ? DecodeLz() : DecodePpm();
    if (Out.Stopped()) return;
  }
  if (Step == stFailed) return;
  // The final flush runs filters whose blocks are now complete and writes the rest of the window.
  if (!WriteBuffered()) return;
  if (Out.Written < uint64_t(Size)) Fail("the data ends before the declared size");
}

// A byte-aligned bit chooses a PPMd block; otherwise a second bit of 0 clears the old lengths, 20
// four-bit level lengths follow, then the level code gives all 404 lengths.
bool TRar29Decoder::ReadTables() {
  FIn->AlignToByte();
  if (FIn->Read(1)) {
    FLzMode = false;
    return InitPpm();
  }
  FTablesRead = false;
  FTablesOk = false;
  FLzMode = true;
  FPrevAlign = 0;
  FPrevAlignCount = 0;
  if (FIn->Read(1) == 0) std::memset(FLevels, 0, sizeof FLevels);

  uint8_t LevelLengths[kLevelSize];
  for (unsigned I = 0; I < kLevelSize;) {
    const uint8_t L = uint8_t(FIn->Read(4));
    // 15 then 0 is a literal length 15; 15 then Z > 0 gives Z + 2 zeros, so 15, 3 gives five.
    if (L == 15) {
      const unsigned Zeros = FIn->Read(4);
      if (Zeros != 0) {
        for (unsigned K = 0; K < Zeros + 2 && I < kLevelSize; ++K) LevelLengths[I++] = 0;
        continue;
      }
    }
    LevelLengths[I++] = L;
  }
  TRarHuffman Level;
  if (!Level.Build(LevelLengths, kLevelSize)) return Fail("invalid code table");
  uint8_t Lengths[kTablesSize];
  for (unsigned I = 0; I < kTablesSize;) {
    const int Sym = Level.Decode(*FIn);
    if (Sym < 0 || FIn->Overrun()) return Fail("invalid code table");
    if (Sym < 16) {
      // Example: previous length 14 and symbol 5 give (5 + 14) & 15 = 3.
      Lengths[I] = uint8_t((Sym + FLevels[I]) & 15);
      ++I;
      continue;
    }
    // Odd symbols take 7 bits for 11 to 138 entries, even ones 3 bits for 3 to 10; 19 with bits 5
    // gives 16 zeros.
    unsigned N = (Sym & 1) ? 11 + FIn->Read(7) : 3 + FIn->Read(3);
    N = std::min(N + I, kTablesSize);
    uint8_t V = 0;
    // 16 and 17 repeat the previous length, 18 and 19 write zeros; a repeat at index 0 has nothing
    // to copy.
    if (Sym < 18) {
      if (I == 0) return Fail("invalid code table");
      V = Lengths[I - 1];
    }
    while (I < N) Lengths[I++] = V;
  }
  if (FIn->Overrun()) return Fail("the data ends inside a code table");
  FTablesRead = true;
  if (!FMain.Build(Lengths, kMainSize) || !FDist.Build(Lengths + kMainSize, kDistSize) ||
      !FAlign.Build(Lengths + kMainSize + kDistSize, kAlignSize) ||
      !FLen.Build(Lengths + kMainSize + kDistSize + kAlignSize, kLenSize))
    return Fail("invalid code table");
  // Saved only after all four codes built, so the next deltas refer to a valid set.
  std::memcpy(FLevels, Lengths, kTablesSize);
  FTablesOk = true;
  return true;
}

// Low five flag bits give the order, 0x20 starts a new model followed by a memory byte, 0x40 is
// followed by a new escape symbol; without 0x20 only the range decoder restarts.
bool TRar29Decoder::InitPpm() {
  const unsigned Flags = FIn->Read(7);
  const bool Reset = Flags & 0x20;
  unsigned MaxMB = 0;
  if (Reset)
    MaxMB = FIn->Read(8);
  else if (!FPpmOk || !FPpmd.Allocated())
    return Fail("PPMd block continues a model that does not exist");
  if (Flags & 0x40) FEscChar = int(FIn->Read(8));
  // The range decoder's input follows the header bytes, so those are read first.
  FRc.Init();
  if (Reset) {
    FPpmOk = false;
    unsigned Order = (Flags & 0x1F) + 1;
    // Example: flag value 16 gives 17, spread to 19; 31 gives 32, spread to 64.
    if (Order > 16) Order = 16 + (Order - 16) * 3;
    if (Order == 1) {
      FPpmd.Free();
      return Fail("invalid PPMd order");
    }
    // MaxMB 0 to 255 gives 1 to 256 MiB, which fits in 32 bits.
    const uint32_t Memory = (MaxMB + 1) << 20;
    if (Memory > kRarPpmdMemoryLimit) {
      FailEntry(errUnsupported, "PPMd model memory above the 128 MiB limit");
      return false;
    }
    if (!FPpmd.Allocate(Memory)) {
      FailEntry(errUnsupported, "no memory for the PPMd model");
      return false;
    }
    FPpmd.Init(Order);
    FPpmOk = true;
  }
  return !FIn->Overrun() || Fail("the data ends inside a PPMd header");
}

// Returns to Decode only for a table switch, the end of the entry or a failure.
TRar29Decoder::TStep TRar29Decoder::DecodePpm() {
  for (;;) {
    if (NearUnwritten()) {
      if (!WriteBuffered()) return stFailed;
      if (FOut->Written > uint64_t(FSize)) return stFileEnd;
    }
    if (FIn->Overrun()) return stFileEnd;
    int C = FPpmd.DecodeSymbol(FRc);
    if (C < 0) {
      FPpmOk = false;
      Fail("damaged PPMd data");
      return stFailed;
    }
    if (C == FEscChar) {
      const int Next = FPpmd.DecodeSymbol(FRc);
      if (Next < 0) {
        FPpmOk = false;
        Fail("damaged PPMd data");
        return stFailed;
      }
      switch (Next) {
      // The new header can switch to LZ or start another PPMd block; Decode picks the mode.
      case 0: return ReadTables() ? stContinue : stFailed;
      case 2: return stFileEnd;
      case 3:
        if (!ReadFilterPpm()) return stFailed;
        continue;
      case 4:
      case 5: {
        // Code 5: distance 1, length 4 plus a symbol (4 to 259); code 4: three symbols form a
        // distance plus 2, length 32 plus a symbol. Symbols 0, 1, 0 give distance 258.
        uint32_t Dist = 1, Len = 4;
        if (Next == 4) {
          Dist = 0;
          for (int I = 0; I < 3; ++I) {
            const int B = FPpmd.DecodeSymbol(FRc);
            if (B < 0) {
              Fail("damaged PPMd data");
              return stFailed;
            }
            Dist = Dist << 8 | uint32_t(B);
          }
          Dist += 2;
          Len = 32;
        }
        const int B = FPpmd.DecodeSymbol(FRc);
        if (B < 0) {
          Fail("damaged PPMd data");
          return stFailed;
        }
        if (!FWindow.Copy(Dist, Len + uint32_t(B))) {
          Fail("a match reaches before the start of the data");
          return stFailed;
        }
        continue;
      }
      default: break; // 1: the escape byte itself
      }
    }
    // Also reached for any escape code not handled above, which writes the escape symbol itself.
    FWindow.Put(uint8_t(C));
  }
}

// Repeat distances and length live in locals and are written back on every exit, so the next block
// or solid entry continues from them.
TRar29Decoder::TStep TRar29Decoder::DecodeLz() {
  TRarBitReader& In = *FIn;
  uint32_t Rep0 = FReps[0], Rep1 = FReps[1], Rep2 = FReps[2], Rep3 = FReps[3];
  uint32_t Len = FLastLength;
  TStep Result = stContinue;
  for (;;) {
    if (NearUnwritten()) {
      if (!WriteBuffered()) {
        Result = stFailed;
        break;
      }
      if (FOut->Written > uint64_t(FSize)) {
        Result = stFileEnd;
        break;
      }
    }
    if (In.Overrun()) {
      Result = stFileEnd;
      break;
    }
    // 256 ends the entry or brings new tables, 257 a filter, 258 repeats the last match, 259 to
    // 262 reuse a recent distance, 263 to 270 short distances, 271 on a length slot and distance.
    int Sym = FMain.Decode(In);
    if (Sym < 256) {
      if (Sym < 0) {
        Fail("invalid code");
        Result = stFailed;
        break;
      }
      FWindow.Put(uint8_t(Sym));
      continue;
    }
    if (Sym == 256) {
      if (In.Read(1) == 0) {
        // End of this entry; the next one of a solid run reads new tables
        // when the bit after says so.
        FTablesRead = In.Read(1) == 0;
        Result = stFileEnd;
      } else {
        FTablesRead = false;
        // The new tables may switch to PPMd; Decode's loop picks the mode.
        Result = ReadTables() ? stContinue : stFailed;
      }
      break;
    }
    if (Sym == 257) {
      if (!ReadFilterLz()) {
        Result = stFailed;
        break;
      }
      continue;
    }
    // Reuses Rep0 and Len unchanged.
    if (Sym == 258) {
      if (Len == 0) {
        Fail("a repeat before any match");
        Result = stFailed;
        break;
      }
    } else if (Sym < 263) {
      // 260 to 262 move Rep1, Rep2 or Rep3 to the front: (a, b, c, d) with 261 becomes (c, a, b,
      // d).
      if (Sym != 259) {
        uint32_t Dist;
        if (Sym == 260) {
          Dist = Rep1;
        } else {
          if (Sym == 261) {
            Dist = Rep2;
          } else {
            Dist = Rep3;
            Rep3 = Rep2;
          }
          Rep2 = Rep1;
        }
        Rep1 = Rep0;
        Rep0 = Dist;
      }
      const int L = FLen.Decode(In);
      if (L < 0) {
        Fail("invalid code");
        Result = stFailed;
        break;
      }
      Len = 2 + unsigned(L);
      // Slots 0 to 7 give 2 to 9; slot 8 gives N = 1 and 10 to 11, slot 12 gives N = 2 and 18 to
      // 21.
      if (L >= 8) {
        const unsigned N = (unsigned(L) >> 2) - 1;
        Len = 2 + ((4 + (unsigned(L) & 3)) << N) + In.Read(N);
      }
    } else {
      // A new distance pushes all four back, dropping Rep3.
      Rep3 = Rep2;
      Rep2 = Rep1;
      Rep1 = Rep0;
      if (Sym < 271) {
        Sym -= 263;
        Rep0 = kRarShortBase[Sym] + In.Read(kRarShortBits[Sym]);
        Len = 2;
      } else {
        Sym -= 271;
        // Same slot scheme from 3: slot 0 gives 3, slot 8 gives 11 to 12.
        Len = 3 + unsigned(Sym);
        if (Sym >= 8) {
          const unsigned N = (unsigned(Sym) >> 2) - 1;
          Len = 3 + ((4 + (unsigned(Sym) & 3)) << N) + In.Read(N);
        }
        const int D = FDist.Decode(In);
        if (D < 0) {
          Fail("invalid code");
          Result = stFailed;
          break;
        }
        Rep0 = kRarDistStart.V[D];
        const unsigned Bits = kRarDistBits[D];
        if (D >= 10) {
          // The low four bits of long distances have their own code.
          if (Bits > 4) Rep0 += In.Read(Bits - 4) << 4;
          // While the count runs, the saved low bits are used without reading an align symbol.
          if (FPrevAlignCount > 0) {
            --FPrevAlignCount;
            Rep0 += FPrevAlign;
          } else {
            const int A = FAlign.Decode(In);
            if (A < 0) {
              Fail("invalid code");
              Result = stFailed;
              break;
            }
            if (A < 16) {
              Rep0 += unsigned(A);
              FPrevAlign = unsigned(A);
            } else {
              FPrevAlignCount = kAlignRepeats;
              Rep0 += FPrevAlign;
            }
          }
        } else {
          Rep0 += In.Read(Bits);
        }
        // Far distances copy more: Rep0 0x40000 with length 3 copies 5 bytes.
        Len += (Rep0 >= 0x2000 - 1) + (Rep0 >= 0x40000 - 1);
      }
    }
    if (!FWindow.Copy(Rep0 + 1, Len)) {
      Fail("a match reaches before the start of the data");
      Result = stFailed;
      break;
    }
  }
  // Every break lands here, so the locals are saved even on failure.
  FReps[0] = Rep0;
  FReps[1] = Rep1;
  FReps[2] = Rep2;
  FReps[3] = Rep3;
  FLastLength = Len;
  return Result;
}

// Low bits 0 to 5 give lengths 1 to 6, 6 adds a byte to 7, 7 reads 16 bits; low bits 6 and byte 10
// give 17.
bool TRar29Decoder::ReadFilterLz() {
  const uint8_t First = uint8_t(FIn->Read(8));
  uint32_t Length = (First & 7) + 1u;
  if (Length == 7)
    Length = FIn->Read(8) + 7;
  else if (Length == 8)
    Length = FIn->Read(16);
  for (uint32_t I = 0; I < Length; ++I) FFilterData[I] = uint8_t(FIn->Read(8));
  if (FIn->Overrun()) return Fail("the data ends inside a filter");
  return AddFilter(First, FFilterData, Length);
}

// Same layout as the LZ form, each byte decoded as a PPMd symbol, a 16-bit length high byte first.
bool TRar29Decoder::ReadFilterPpm() {
  int Symbols[3];
  const int First = FPpmd.DecodeSymbol(FRc);
  if (First < 0) return Fail("damaged PPMd data");
  uint32_t Length = (uint32_t(First) & 7) + 1;
  if (Length == 7) {
    Symbols[0] = FPpmd.DecodeSymbol(FRc);
    if (Symbols[0] < 0) return Fail("damaged PPMd data");
    Length = uint32_t(Symbols[0]) + 7;
  } else if (Length == 8) {
    Symbols[0] = FPpmd.DecodeSymbol(FRc);
    Symbols[1] = FPpmd.DecodeSymbol(FRc);
    if (Symbols[0] < 0 || Symbols[1] < 0) return Fail("damaged PPMd data");
    Length = uint32_t(Symbols[0]) << 8 | uint32_t(Symbols[1]);
  }
  for (uint32_t I = 0; I < Length; ++I) {
    const int B = FPpmd.DecodeSymbol(FRc);
    if (B < 0 || FIn->Overrun()) return Fail("damaged PPMd data");
    FFilterData[I] = uint8_t(B);
  }
  return AddFilter(uint8_t(First), FFilterData, Length);
}

// A filter record: which filter (new or one seen before), where its block
// starts relative to the current position, its length, register values,
// for a new filter its program, and global data the standard filters ignore.
bool TRar29Decoder::AddFilter(uint8_t First, const uint8_t* Data, uint32_t Length) {
  // Flags in First: 0x80 a filter number follows, 0x40 adds 258 to the start, 0x20 a new block
  // length follows, 0x10 a register mask follows.
  TMemBits In(Data, Length);
  size_t Index = FLastFilter;
  if (First & 0x80) {
    const uint32_t N = In.ReadNumber();
    // Number 0 clears every kind and waiting filter; N otherwise means kind N - 1.
    if (N == 0)
      ResetFilters(), Index = 0;
    else
      Index = N - 1;
  }
  // Index equal to the count defines a new kind; anything beyond is a gap.
  if (Index > FKinds.size() || Index > kMaxFilters) return Fail("invalid filter number");
  FLastFilter = Index;
  const bool IsNew = Index == FKinds.size();
  if (IsNew)
    FKinds.push_back({});
  else
    ++FKinds[Index].ExecCount;
  TFilterKind& Kind = FKinds[Index];

  // Run filters are swept out here, keeping the order of the rest.
  FPending.erase(std::remove_if(FPending.begin(), FPending.end(),
                                [](const TPendingFilter& F) { return F.Done; }),
                 FPending.end());
  if (FPending.size() >= kMaxFilters) return Fail("too many filters");
  TPendingFilter F;
  uint32_t Start = In.ReadNumber();
  if (First & 0x40) Start += 258;
  // Start counts from the current window position and wraps with it.
  F.Start = (Start + FWindow.Pos()) & TRarWindow::kMask;
  if (First & 0x20) Kind.Length = In.ReadNumber();
  F.Length = Kind.Length;
  // Start at or past the room before the write point lies beyond it once the window wraps: 0x100
  // bytes of room and Start 0x200 gives true.
  F.NextWindow = FWritePos != FWindow.Pos() &&
                 ((FWritePos - FWindow.Pos()) & TRarWindow::kMask) <= Start;
  F.R[3] = kRarFilterWorkSize;
  F.R[4] = F.Length;
  F.R[5] = Kind.ExecCount;
  if (First & 0x10) {
    const uint32_t Mask = In.Read(7);
    for (unsigned I = 0; I < 7; ++I)
      if (Mask & (1u << I)) F.R[I] = In.ReadNumber();
  }
  if (IsNew) {
    // Only a new kind carries a program: its bytes must XOR to zero, then its length and CRC name
    // the filter.
    const uint32_t CodeSize = In.ReadNumber();
    if (CodeSize == 0 || CodeSize >= kMaxFilterData) return Fail("invalid filter program");
    std::vector<uint8_t> Code(CodeSize);
    uint8_t Xor = 0;
    for (uint32_t I = 0; I < CodeSize; ++I) Xor ^= Code[I] = uint8_t(In.Read(8));
    if (Xor != 0) return Fail("damaged filter program");
    Kind.Type = IdentifyRarFilter(Code.data(), CodeSize);
    if (Kind.Type == TRarFilter::Unknown) {
      FailEntry(errUnsupported,
                "a filter program other than the standard E8, E8E9, Itanium, delta, RGB and audio "
                "filters");
      return false;
    }
  }
  if (In.Overrun()) return Fail("invalid filter record");
  if (F.Length >= kRarFilterWorkSize) return Fail("filter block longer than the filter memory");
  F.Type = Kind.Type;
  FPending.push_back(F);
  return true;
}

// Marked done before running, so a block is never filtered twice. FOut->Written is the block's
// offset in the entry, since WriteBuffered writes everything before the block first.
bool TRar29Decoder::RunFilterAt(size_t Index, uint32_t& OutPos, uint32_t& OutLength) {
  TPendingFilter& F = FPending[Index];
  F.Done = true;
  if (!RunRarFilter(F.Type, FFilterMem.get(), F.Length, F.R, uint32_t(FOut->Written), OutPos,
                    OutLength))
    return Fail("invalid filter parameters");
  return true;
}

// Writes window bytes up to each waiting block, filters a complete block and writes its output in
// its place; at the first incomplete block FWritePos stays at its start, otherwise it moves to
// Pos.
bool TRar29Decoder::WriteBuffered() {
  const uint8_t* W = FWindow.Data();
  const uint32_t Pos = FWindow.Pos();
  uint32_t Border = FWritePos;
  uint32_t Ahead = (Pos - Border) & TRarWindow::kMask;
  for (size_t I = 0; I < FPending.size(); ++I) {
    TPendingFilter& F = FPending[I];
    if (F.Done) continue;
    // The block begins after the window wraps; clearing the flag lets a later pass take it by
    // position.
    if (F.NextWindow) {
      F.NextWindow = false;
      continue;
    }
    const uint32_t Start = F.Start, Length = F.Length;
    // A start outside Border to Pos is not decoded yet: Border 100, Pos 200, Start 250 gives 150
    // >= 100.
    if (((Start - Border) & TRarWindow::kMask) >= Ahead) continue;
    if (Border != Start) {
      FOut->WriteArea(W, Border, Start);
      Border = Start;
      Ahead = (Pos - Border) & TRarWindow::kMask;
    }
    if (Length > Ahead) {
      // The block is not complete yet: wait for it.
      for (size_t J = I; J < FPending.size(); ++J) FPending[J].NextWindow = false;
      FWritePos = Border;
      return true;
    }
    const uint32_t End = (Start + Length) & TRarWindow::kMask;
    if (!FFilterMem) FFilterMem.reset(new uint8_t[kRarFilterMemory]);
    uint8_t* Mem = FFilterMem.get();
    // A block crossing the window end is copied in two parts; End 0 means it ends exactly there.
    if (Start < End || End == 0) {
      std::memcpy(Mem, W + Start, Length);
    } else {
      const uint32_t Tail = TRarWindow::kSize - Start;
      std::memcpy(Mem, W + Start, Tail);
      std::memcpy(Mem + Tail, W, End);
    }
    uint32_t OutPos = 0, OutLength = 0;
    if (!RunFilterAt(I, OutPos, OutLength)) return false;
    // Further filters on the same block take this one's output.
    while (I + 1 < FPending.size()) {
      const TPendingFilter& Next = FPending[I + 1];
      if (Next.Done || Next.Start != Start || Next.Length != OutLength || Next.NextWindow) break;
      std::memmove(Mem, Mem + OutPos, OutLength);
      if (!RunFilterAt(++I, OutPos, OutLength)) return false;
    }
    // Writing resumes after the block.
    FOut->Write(Mem + OutPos, OutLength);
    Border = End;
    Ahead = (Pos - Border) & TRarWindow::kMask;
  }
  FWritePos = Pos;
  FOut->WriteArea(W, Border, Pos);
  return true;
}
} // namespace

std::unique_ptr<TRarDecoder> MakeRar29Decoder() { return std::make_unique<TRar29Decoder>(); }
