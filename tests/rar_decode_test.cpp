// RAR decoders on the fixtures' packed data, entry after entry in archive
// order as a solid run needs them.
#include "extract/rar/solid.h"
#include "tests/support/Fixtures.h"
#include "tests/support/RarBlocks.h"
#include "tests/support/OldArchives.h"
#include "tests/support/RarWriter.h"
#include "extract/Crc32.h"
#include "tests/support/Sha256.h"

#include <gtest/gtest.h>

namespace {
struct TDecoded {
  TKivError Result;
  std::string Detail;
  std::vector<uint8_t> Bytes;
};

// Decodes every file entry of the archive in order through one solid run.
std::vector<TDecoded> DecodeAll(const std::vector<uint8_t>& Archive,
                                const std::vector<TRarFileBlock>& Blocks) {
  // One TSolidRun serves every block in archive order, so a solid entry decodes from the state the
  // entries before it left behind. A fresh run per entry would make such an entry fail, as the
  // solid test's last case shows for a solid entry with nothing before it.
  std::vector<TDecoded> Out;
  TSolidRun Run;
  for (const TRarFileBlock& B : Blocks) {
    TDecoded D{};
    // A directory is not decoded but still gets a record, so Out stays index-aligned with Blocks;
    // the caller indexes both with the same I.
    if (!B.IsDirectory()) {
      // The packed size is clamped to the bytes left after DataOffset, so a header that claims
      // more than the file holds cannot make the decoder read past Archive. For example,
      // PackedSize 5000 with 3000 bytes left passes 3000.
      const size_t Size = size_t(
          std::min<int64_t>(B.Facts.PackedSize, int64_t(Archive.size() - B.DataOffset)));
      D.Result = DecodeRarBuffer(Run, B.Facts, Archive.data() + B.DataOffset, Size, D.Bytes,
                                 &D.Detail);
    }
    Out.push_back(std::move(D));
  }
  return Out;
}
} // namespace

// Every RAR fixture goes through DecodeAll, and each file entry is compared with the SHA-256 in
// its manifest. Entries whose block carries flag 0x04 are only expected to fail.
TEST(RarDecode, EveryFixtureEntryMatchesItsManifest) {
  const auto Fixtures = FixturesOfFormat("rar");
  if (Fixtures.empty()) GTEST_SKIP() << "no fixtures";
  int Checked = 0;
  for (const TFixture& F : Fixtures) {
    const std::vector<uint8_t> Archive = ReadFileBytes(F.Path);
    const auto Blocks = RarFileBlocks(Archive);
    if (Blocks.empty()) continue; // RAR 5
    const auto& Entries = F.Manifest["entries"];
    ASSERT_EQ(Blocks.size(), Entries.size()) << F.Name();
    const auto Decoded = DecodeAll(Archive, Blocks);
    for (size_t I = 0; I < Blocks.size(); ++I) {
      if (Blocks[I].IsDirectory() || !Entries[I].contains("sha256")) continue;
      const std::string Where = F.Name() + " " + Blocks[I].Name;
      // Flag 0x04 is the one the extract tests set for an encrypted entry. DecodeRarBuffer is
      // given no password, so a success here would mean wrong bytes.
      if (Blocks[I].Flags & 0x04) {
        EXPECT_NE(Decoded[I].Result, errNone) << Where;
        continue;
      }
      EXPECT_EQ(Decoded[I].Result, errNone) << Where << ": " << Decoded[I].Detail;
      EXPECT_EQ(Sha256Hex(Decoded[I].Bytes), Entries[I]["sha256"].get<std::string>()) << Where;
      ++Checked;
    }
  }
  // Requiring more than 20 hashed entries keeps the test from passing when every fixture is
  // skipped, for example because all of them are RAR 5.
  EXPECT_GT(Checked, 20);
}

namespace {
// These are the facts of a hand-built version 29 entry. The CRC check is off because the streams
// carry no real CRC; the tests compare the bytes themselves.
TRarEntryFacts Facts29(int64_t Size, bool Solid = false) {
  TRarEntryFacts F;
  F.Version = 29;
  F.Method = 0x33;
  F.UnpackedSize = Size;
  F.Solid = Solid;
  F.CheckCrc = false;
  return F;
}

// PackedSize is set to the stream's whole length. Solid asks the decoder to continue from what
// earlier calls on the same Run left behind.
TDecoded Decode29(TSolidRun& Run, const std::vector<uint8_t>& Stream, int64_t Size,
                  bool Solid = false) {
  TDecoded D{};
  TRarEntryFacts F = Facts29(Size, Solid);
  F.PackedSize = int64_t(Stream.size());
  D.Result = DecodeRarBuffer(Run, F, Stream.data(), Stream.size(), D.Bytes, &D.Detail);
  return D;
}

// A fresh run means the stream is decoded with no history before it.
TDecoded Decode29(const std::vector<uint8_t>& Stream, int64_t Size) {
  TSolidRun Run;
  return Decode29(Run, Stream, Size);
}

// A new filter applied from the current position: Length bytes, program
// identified by its fingerprint, registers R (mask bit i sets R[i]).
std::vector<uint8_t> FilterRecord(uint32_t Length, const std::vector<uint8_t>& Program,
                                  const std::vector<std::pair<unsigned, uint32_t>>& Registers = {},
                                  uint32_t Number = 0) {
  TRarFilterRecord R;
  // A filter number, when given, is written first. FilterFlags marks it with 0x80, as the chained
  // test does with number 2.
  if (Number) R.Number(Number);
  R.Number(0); // block start, from the current position
  R.Number(Length);
  if (!Registers.empty()) {
    uint32_t Mask = 0;
    for (auto [I, V] : Registers) Mask |= 1u << I;
    R.Bits(Mask, 7);
    for (unsigned I = 0; I < 7; ++I)
      for (auto [J, V] : Registers)
        if (J == I) R.Number(V);
  }
  R.Number(uint32_t(Program.size()));
  R.Bytes(Program);
  return R.Finish();
}
// Bit 0x20 is always set, 0x10 announces registers and 0x80 a leading filter number. So
// FilterFlags(true) is 0x30 and FilterFlags(false, true) is 0xA0.
uint8_t FilterFlags(bool Registers, bool Numbered = false) {
  return uint8_t((Numbered ? 0x80 : 0) | 0x20 | (Registers ? 0x10 : 0));
}

// Each standard program is built once and kept in a function-local static, so every test uses the
// same bytes.
const std::vector<uint8_t>& E8Program() {
  static const auto P = ProgramWithFingerprint(53, 0xAD576887);
  return P;
}
const std::vector<uint8_t>& E8E9Program() {
  static const auto P = ProgramWithFingerprint(57, 0x3CD7E57E);
  return P;
}
const std::vector<uint8_t>& DeltaProgram() {
  static const auto P = ProgramWithFingerprint(29, 0x0E06077D);
  return P;
}

// No bounds check is done: the caller must keep I + 3 inside V. PutLe32 has the same precondition.
uint32_t Le32At(const std::vector<uint8_t>& V, size_t I) {
  return uint32_t(V[I]) | uint32_t(V[I + 1]) << 8 | uint32_t(V[I + 2]) << 16 |
         uint32_t(V[I + 3]) << 24;
}
void PutLe32(std::vector<uint8_t>& V, size_t I, uint32_t X) {
  for (int K = 0; K < 4; ++K) V[I + K] = uint8_t(X >> (8 * K));
}

// Bytes that, through the delta filter of N channels, give Out.
std::vector<uint8_t> DeltaEncode(const std::vector<uint8_t>& Out, unsigned N) {
  // The output is channel-major: first every byte of channel 0 (positions 0, N, 2N…), then channel
  // 1, and so on. Each byte is the previous one minus the current one, starting from 0. Example:
  // Out {10, 20, 30, 40} with N = 2 gives {246, 236, 236, 236}.
  std::vector<uint8_t> Src;
  for (unsigned C = 0; C < N; ++C) {
    uint8_t Prev = 0;
    for (size_t I = C; I < Out.size(); I += N) {
      Src.push_back(uint8_t(Prev - Out[I]));
      Prev = Out[I];
    }
  }
  return Src;
}

// This is a linear congruential sequence that keeps bits 16 to 23 of each state, so the same seed
// always gives the same bytes; seed 7 starts with 108.
std::vector<uint8_t> Pseudorandom(size_t N, uint32_t Seed) {
  std::vector<uint8_t> V(N);
  for (auto& X : V) {
    Seed = Seed * 1103515245u + 12345u;
    X = uint8_t(Seed >> 16);
  }
  return V;
}
} // namespace

TEST(RarDecode, LzStreamsGiveTheirBytes) {
  // More than 0x40000 bytes of history are needed so that the match at distance 0x40000 below has
  // a source.
  const std::vector<uint8_t> Far = Pseudorandom(0x40010, 7);
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Stream;
    std::vector<uint8_t> Expected;
  };
  std::vector<TCase> Cases;
  {
    TRar29Writer W;
    W.Literals(Bytes("hello"));
    W.EndOfEntry();
    Cases.push_back({"literals", W.Finish(), Bytes("hello")});
  }
  {
    TRar29Writer W;
    W.Literals(Bytes("ab"));
    // After "ab", each copied byte is one just written two places back, so the 7 copied bytes
    // continue the pattern.
    W.Match(2, 7); // overlapping copy
    W.EndOfEntry();
    Cases.push_back({"overlapping match", W.Finish(), Bytes("ababababa")});
  }
  {
    // Distances from 0x2000 and from 0x40000 carry longer lengths.
    TRar29Writer W;
    W.Literals(Far);
    W.Match(0x2000, 10);
    W.Match(0x40000, 20);
    W.EndOfEntry();
    std::vector<uint8_t> E = Far;
    // The expected bytes are appended one at a time, so a source that overlaps the copy behaves as
    // it does in the decoder.
    for (int I = 0; I < 10; ++I) E.push_back(E[E.size() - 0x2000]);
    for (int I = 0; I < 20; ++I) E.push_back(E[E.size() - 0x40000]);
    Cases.push_back({"long distances", W.Finish(), E});
  }
  {
    // New tables in the middle of an entry.
    TRar29Writer W;
    W.Literals(Bytes("one"));
    W.Bits(256, 9);
    W.Bits(1, 1);
    W.Tables();
    // The expected output has nothing between "one" and "two", so the bits written before Tables()
    // must produce no bytes.
    W.Literals(Bytes("two"));
    W.EndOfEntry();
    Cases.push_back({"tables mid-entry", W.Finish(), Bytes("onetwo")});
  }
  for (const TCase& C : Cases) {
    const TDecoded D = Decode29(C.Stream, int64_t(C.Expected.size()));
    EXPECT_EQ(D.Result, errNone) << C.Name << ": " << D.Detail;
    EXPECT_EQ(D.Bytes, C.Expected) << C.Name;
  }
}

TEST(RarDecode, DamagedOrUnsupportedStreamsFailWithWords) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Stream;
    int64_t Size;
    TKivError Error;
    const char* Words;
  };
  std::vector<TCase> Cases;
  {
    TRar29Writer W;
    W.Literal('a');
    W.Match(5, 3);
    // Only one byte exists when the match reaches 5 back. The size 4 is the literal plus the 3
    // copied bytes.
    Cases.push_back({"match before the first byte", W.Finish(), 4, errBadBlock, "before the start"});
  }
  {
    TRar29Writer W;
    W.Bits(258, 9);
    Cases.push_back({"repeat before any match", W.Finish(), 4, errBadBlock, "repeat"});
  }
  {
    // The main code is incomplete (299 of 512 nine-bit codes): an unused code.
    TRar29Writer W;
    W.Literal('a');
    W.Bits(400, 9);
    Cases.push_back({"unused code of an incomplete table", W.Finish(), 4, errBadBlock,
                     "invalid code"});
  }
  {
    TRar29Writer W;
    W.Literals(Bytes("abc"));
    std::vector<uint8_t> S = W.Finish();
    S.resize(S.size() - 8); // no slack: the data ends after the literals
    Cases.push_back({"data ends early", S, 10, errBadBlock, "ends before"});
  }
  {
    std::vector<uint8_t> S = TRar29Writer().Finish();
    // Finish of an empty writer yields the table block, and cutting it to 60 bytes leaves the
    // tables unfinished.
    S.resize(60); // inside the table block
    Cases.push_back({"data ends inside the tables", S, 10, errBadBlock, "table"});
  }
  {
    // Every level symbol one bit long: more codes than bit patterns.
    TRar29Writer W(false);
    W.Bits(0, 2);
    for (int I = 0; I < 20; ++I) W.Bits(1, 4);
    Cases.push_back({"oversubscribed table", W.Finish(), 10, errBadBlock, "code table"});
  }
  {
    TRar29Writer W;
    // This program has a valid form, but its fingerprint matches none of the three standard
    // filters.
    W.Filter(FilterFlags(false), FilterRecord(16, ProgramWithFingerprint(40, 0x12345678)));
    W.Literals(std::vector<uint8_t>(16, 'x'));
    Cases.push_back({"program other than the standard filters", W.Finish(), 16, errUnsupported,
                     "standard"});
  }
  {
    std::vector<uint8_t> P = E8Program();
    P[3] ^= 1; // its bytes no longer XOR to zero
    TRar29Writer W;
    W.Filter(FilterFlags(false), FilterRecord(16, P));
    Cases.push_back({"damaged filter program", W.Finish(), 16, errBadBlock, "filter program"});
  }
  {
    TRar29Writer W;
    W.Filter(FilterFlags(false), FilterRecord(0x3C000, E8Program()));
    Cases.push_back({"filter block longer than the filter memory", W.Finish(), 16, errBadBlock,
                     "filter memory"});
  }
  // PPMd block headers: flag bit, 7 bits of order and flags, memory in MiB less one.
  Cases.push_back({"PPMd memory above the limit", {0xA5, 0xFF, 0, 0, 0, 0, 0, 0}, 4,
                   errUnsupported, "PPMd model memory"});
  // This header differs from the one above only in bit 0x20, and no earlier block in this fresh
  // run has set up a model.
  Cases.push_back({"PPMd block without a model", {0x85, 0, 0, 0, 0, 0, 0, 0}, 4, errBadBlock,
                   "PPMd"});
  Cases.push_back({"PPMd order 1", {0xA0, 0x00, 0, 0, 0, 0, 0, 0}, 4, errBadBlock, "order"});
  for (const TCase& C : Cases) {
    const TDecoded D = Decode29(C.Stream, C.Size);
    EXPECT_EQ(D.Result, C.Error) << C.Name << ": " << D.Detail;
    EXPECT_NE(D.Detail.find(C.Words), std::string::npos) << C.Name << ": " << D.Detail;
    // Whatever the failure, the decoder never hands back more than the declared size.
    EXPECT_LE(D.Bytes.size(), size_t(C.Size)) << C.Name;
  }
}

// An E8 block that starts before the end of the 4 MiB window and ends after
// it wraps: the block is gathered from both ends of the window.
TEST(RarDecode, FilterBlockAcrossTheWindowWrap) {
  for (const bool WithE9 : {false, true}) {
    constexpr uint32_t kWindow = 1u << 22;
    // The block starts 100 bytes before the 4 MiB wrap and runs 300 bytes, so 100 of its bytes
    // come from the window's end and 200 from its start.
    constexpr uint32_t kBlockStart = kWindow - 100, kBlockLength = 300;
    TRar29Writer W;
    std::vector<uint8_t> Expected{'x'};
    W.Literal('x');
    // The output is filled with 'x' up to the block's start, using distance-1 matches of at most
    // 258 bytes. Literals cover the last one or two bytes, because no match shorter than 3 is
    // written.
    while (Expected.size() < kBlockStart) {
      const uint32_t N = std::min<uint32_t>(258, kBlockStart - uint32_t(Expected.size()));
      if (N < 3) {
        W.Literal('x');
        Expected.push_back('x');
        continue;
      }
      W.Match(1, N);
      Expected.insert(Expected.end(), N, 'x');
    }
    W.Filter(FilterFlags(false), FilterRecord(kBlockLength, WithE9 ? E8E9Program() : E8Program()));
    std::vector<uint8_t> Block = Pseudorandom(kBlockLength, 3);
    // Every E8 and E9 byte in the noise is cleared, so only the three placed calls get
    // transformed.
    for (auto& X : Block)
      if ((X & 0xFE) == 0xE8) X = 0; // only the calls placed below
    // A call whose target straddles the wrap (100 bytes in), one before it
    // (a JMP for E8E9), one after.
    const size_t Calls[] = {97, 60, 140};
    const uint32_t Targets[] = {0x00123456, 0x00000010, 0x00ABCDEF};
    for (int K = 0; K < 3; ++K) {
      Block[Calls[K]] = K == 1 ? 0xE9 : 0xE8; // E8 alone leaves JMP (E9) be
      PutLe32(Block, Calls[K] + 1, Targets[K]);
    }
    W.Literals(Block);
    W.EndOfEntry();
    std::vector<uint8_t> Out = Block;
    for (int K = 0; K < 3; ++K) {
      // With the E8-only program, the E9 at 60 is left as stored.
      if (K == 1 && !WithE9) continue;
      // Stored targets are absolute; the filter makes them relative again.
      const uint32_t Offset = kBlockStart + uint32_t(Calls[K]) + 1;
      PutLe32(Out, Calls[K] + 1, Targets[K] - Offset);
    }
    Expected.insert(Expected.end(), Out.begin(), Out.end());
    const TDecoded D = Decode29(W.Finish(), int64_t(Expected.size()));
    ASSERT_EQ(D.Result, errNone) << D.Detail;
    ASSERT_EQ(D.Bytes.size(), Expected.size());
    EXPECT_TRUE(D.Bytes == Expected) << (WithE9 ? "E8E9" : "E8");
    // This checks the straddling call directly, in case a gathering fault is hidden elsewhere in
    // the comparison.
    EXPECT_EQ(Le32At(D.Bytes, kBlockStart + Calls[0] + 1), Targets[0] - (kBlockStart + 98));
  }
}

TEST(RarDecode, DeltaFilterAndAFilterChainedOnTheSameBlock) {
  std::vector<uint8_t> Pixels(600);
  for (size_t I = 0; I < Pixels.size(); ++I) Pixels[I] = uint8_t(I * (I % 3 + 1));
  // Three interleaved channels are encoded; register 0 below tells the delta filter N = 3.
  const std::vector<uint8_t> Src = DeltaEncode(Pixels, 3);
  {
    TRar29Writer W;
    W.Literals(Bytes("head"));
    W.Filter(FilterFlags(true), FilterRecord(600, DeltaProgram(), {{0, 3}}));
    W.Literals(Src);
    W.Literals(Bytes("tail"));
    W.EndOfEntry();
    // 608 is 4 + 600 + 4. The filter covers only the 600 bytes after "head", so "tail" comes out
    // as written.
    const TDecoded D = Decode29(W.Finish(), 608);
    ASSERT_EQ(D.Result, errNone) << D.Detail;
    std::vector<uint8_t> E = Bytes("head");
    E.insert(E.end(), Pixels.begin(), Pixels.end());
    E.insert(E.end(), {'t', 'a', 'i', 'l'});
    EXPECT_TRUE(D.Bytes == E);
  }
  {
    // Delta, then E8 on the delta filter's output: an E8 call in the pixels
    // comes out relative to the block's position.
    std::vector<uint8_t> Data(600, 1);
    Data[10] = 0xE8;
    // The call opcode is at offset 10, and its address 0x1000 sits in bytes 11 to 14.
    PutLe32(Data, 11, 0x1000);
    const std::vector<uint8_t> Src2 = DeltaEncode(Data, 2);
    TRar29Writer W;
    W.Filter(FilterFlags(true), FilterRecord(600, DeltaProgram(), {{0, 2}}));
    // The numbered E8 record covers the same 600 bytes, so it runs on the delta filter's output
    // rather than on the raw literals.
    W.Filter(FilterFlags(false, true), FilterRecord(600, E8Program(), {}, 2));
    W.Literals(Src2);
    W.EndOfEntry();
    const TDecoded D = Decode29(W.Finish(), 600);
    ASSERT_EQ(D.Result, errNone) << D.Detail;
    std::vector<uint8_t> E = Data;
    // The block starts at output position 0, so the address bytes are at offset 11, which the E8
    // filter subtracts.
    PutLe32(E, 11, 0x1000 - 11);
    EXPECT_TRUE(D.Bytes == E);
  }
}

TEST(RarDecode, SolidEntriesShareTheWindowAndFailAfterAFailedOne) {
  {
    TSolidRun Run;
    TRar29Writer First;
    First.Literals(Bytes("abcdef"));
    First.EndOfEntry(false);
    TRar29Writer Second(false); // same tables
    Second.Match(6, 6);
    Second.EndOfEntry(true);
    TRar29Writer Third(true); // new tables announced
    Third.Match(12, 3);
    Third.EndOfEntry();
    // The first entry is not solid, so it starts the run's window from nothing.
    EXPECT_EQ(Decode29(Run, First.Finish(), 6).Bytes, Bytes("abcdef"));
    // Match(6, 6) reaches entirely into the first entry's bytes, so "abcdef" can come out only if
    // the window carried over.
    const TDecoded D2 = Decode29(Run, Second.Finish(), 6, true);
    EXPECT_EQ(D2.Result, errNone) << D2.Detail;
    EXPECT_EQ(D2.Bytes, Bytes("abcdef"));
    // With 12 bytes of history, distance 12 points at the 'a' that starts the first entry.
    const TDecoded D3 = Decode29(Run, Third.Finish(), 3, true);
    EXPECT_EQ(D3.Result, errNone) << D3.Detail;
    EXPECT_EQ(D3.Bytes, Bytes("abc"));
  }
  {
    TSolidRun Run;
    TRar29Writer Bad;
    Bad.Match(3, 3);
    EXPECT_EQ(Decode29(Run, Bad.Finish(), 3).Result, errBadBlock);
    TRar29Writer Next(false);
    Next.Literals(Bytes("xyz"));
    Next.EndOfEntry();
    // This entry's own stream is sound, yet it must fail with no bytes, because its window would
    // lack what the failed entry should have added.
    const TDecoded D = Decode29(Run, Next.Finish(), 3, true);
    EXPECT_EQ(D.Result, errBadBlock);
    EXPECT_NE(D.Detail.find("predecessor"), std::string::npos) << D.Detail;
    EXPECT_TRUE(D.Bytes.empty());
  }
  {
    TSolidRun Run; // a solid entry with nothing before it
    TRar29Writer W(false);
    W.Literal('a');
    EXPECT_EQ(Decode29(Run, W.Finish(), 1, true).Result, errBadBlock);
  }
}

// Cut or flipped packed data of every compressed fixture entry: a clean
// error (CRC checked), never more than the declared size, never a crash.
TEST(RarDecode, DamagedFixtureDataFailsCleanly) {
  const auto Fixtures = FixturesOfFormat("rar");
  if (Fixtures.empty()) GTEST_SKIP() << "no fixtures";
  int Damaged = 0;
  for (const TFixture& F : Fixtures) {
    const std::vector<uint8_t> Archive = ReadFileBytes(F.Path);
    const auto Blocks = RarFileBlocks(Archive);
    for (size_t I = 0; I < Blocks.size(); ++I) {
      const TRarFileBlock& Bl = Blocks[I];
      // Solid entries are skipped because each variant decodes in a fresh run with no predecessor.
      // Entries under 16 bytes are skipped so the cuts and flip positions below stay apart and
      // inside the data.
      if (Bl.IsDirectory() || Bl.Facts.Method == 0x30 || Bl.Facts.Solid ||
          Bl.Facts.PackedSize < 16)
        continue;
      const std::vector<uint8_t> Packed(Archive.begin() + long(Bl.DataOffset),
                                        Archive.begin() + long(Bl.DataOffset + Bl.Facts.PackedSize));
      const std::string Sha = F.Manifest["entries"][I].value("sha256", "");
      std::vector<std::vector<uint8_t>> Variants;
      // The cuts are at one third, at two thirds and one byte short of the end.
      for (size_t Cut : {Packed.size() / 3, Packed.size() * 2 / 3, Packed.size() - 1})
        Variants.emplace_back(Packed.begin(), Packed.begin() + long(Cut));
      for (int K = 0; K < 8; ++K) {
        std::vector<uint8_t> V = Packed;
        // Eight flips are spread evenly, and the +1 keeps them off byte 0. With 16 bytes, K = 0
        // hits index 1 and K = 7 hits index 15. The masks cycle through 0x11, 0x22, 0x44 and 0x88.
        V[(V.size() * size_t(K)) / 8 + 1] ^= uint8_t(0x11 << (K % 4));
        Variants.push_back(V);
      }
      for (const auto& V : Variants) {
        TSolidRun Run;
        TRarEntryFacts Facts = Bl.Facts;
        Facts.PackedSize = int64_t(V.size());
        std::vector<uint8_t> Out;
        std::string Detail;
        const TKivError R = DecodeRarBuffer(Run, Facts, V.data(), V.size(), Out, &Detail);
        const std::string Where = F.Name() + " " + Bl.Name;
        EXPECT_LE(Out.size(), size_t(Facts.UnpackedSize)) << Where;
        // Success is allowed only when the bytes still hash to the manifest's value.
        if (R == errNone)
          EXPECT_EQ(Sha256Hex(Out), Sha) << Where; // the damage hit unused bits
        else
          EXPECT_FALSE(Detail.empty()) << Where;
        ++Damaged;
      }
    }
  }
  EXPECT_GT(Damaged, 100);
}

namespace {
// Whether unar, given Stream as the only entry of a RAR archive (unpack
// version Version, the CRC of Expected), extracts exactly Expected.
bool UnarAgrees(const std::vector<uint8_t>& Stream, uint8_t Version,
                const std::vector<uint8_t>& Expected) {
  // This builds a one-entry archive with the CRC of Expected, so unar checks the bytes itself. A
  // failing unar run, a missing output file or different bytes all give false.
  TRarArchive A;
  TRarBlock F;
  F.Name = "DATA.BIN";
  F.Data = Stream;
  F.Unpacked = int64_t(Expected.size());
  F.Method = '3';
  F.Version = Version;
  F.Crc = Crc32Update(0, Expected.data(), Expected.size());
  A.Blocks = {F};
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.rar", BuildRar(A));
  if (RunCommand("unar -q -f -D -o " + ShellQuote(Dir / "out") + " " + ShellQuote(Dir / "a.rar") +
                 " >/dev/null 2>&1") != 0)
    return false;
  return fs::exists(Dir / "out/DATA.BIN") && ReadFileBytes(Dir / "out/DATA.BIN") == Expected;
}

// A version 20 entry is decoded in its own fresh run with the CRC check off, mirroring Decode29.
TDecoded Decode20(const std::vector<uint8_t>& Stream, int64_t Size) {
  TSolidRun Run;
  TDecoded D{};
  TRarEntryFacts F;
  F.Version = 20;
  F.Method = 0x33;
  F.UnpackedSize = Size;
  F.PackedSize = int64_t(Stream.size());
  F.CheckCrc = false;
  D.Result = DecodeRarBuffer(Run, F, Stream.data(), Stream.size(), D.Bytes, &D.Detail);
  return D;
}
} // namespace

// RAR 2.0 multimedia blocks: 1 to 4 interleaved channels through the
// adaptive predictor, a switch to more channels and to LZ mid-entry. No
// fixture has them; unar decodes the same streams as the oracle.
TEST(RarDecode, Rar20MultimediaAgreesWithUnar) {
  SKIP_WITHOUT_TOOL("unar");
  const std::vector<uint8_t> Noise = Pseudorandom(3000, 11);
  TRar20Writer W;
  size_t Count = 0;
  W.Tables(true, 2);
  // Masking with 0x1F keeps these values small, between 0 and 31.
  for (size_t I = 0; I < 1000; ++I, ++Count) W.Symbol(Noise[I] & 0x1F); // small errors
  W.Symbol(256);
  W.Tables(true, 4);
  for (size_t I = 1000; I < 2000; ++I, ++Count) W.Symbol(Noise[I]);
  W.Symbol(256);
  W.Tables(true, 1);
  // Subtracting 4 from a value mod 9 gives -4 to 4, stored as 252 to 255 or 0 to 4.
  for (size_t I = 2000; I < 2600; ++I, ++Count) W.Symbol(uint8_t(Noise[I] % 9 - 4));
  W.Symbol(256);
  W.Tables(false);
  W.Symbol('L');
  W.Symbol('Z');
  // After "LZ", distance 2 repeats the pair, adding 40 bytes; Count adds 42 for these and the two
  // literals. The total is 1000 + 1000 + 600 + 42 = 2642.
  W.Match(2, 40);
  Count += 42;
  const std::vector<uint8_t> Stream = W.Finish();
  const TDecoded D = Decode20(Stream, int64_t(Count));
  ASSERT_EQ(D.Result, errNone) << D.Detail;
  ASSERT_EQ(D.Bytes.size(), Count);
  // The decoder's own output is what unar must reproduce, so the two implementations are checked
  // against each other.
  EXPECT_TRUE(UnarAgrees(Stream, 20, D.Bytes));
}

// RAR 2.0 and 2.9 matches of every length slot and of distances around the
// bounds where lengths grow, against unar.
TEST(RarDecode, LzLengthsAndDistancesAgreeWithUnar) {
  SKIP_WITHOUT_TOOL("unar");
  // 0x41000 bytes exceed the largest distance, 0x40001, so every match has a source.
  const std::vector<uint8_t> Base = Pseudorandom(0x41000, 5);
  const uint32_t Distances[] = {1, 2, 0xFF, 0x100, 0x101, 0x1FFF, 0x2000, 0x2001, 0x3FFFF,
                                0x40000, 0x40001};
  for (const uint8_t Version : {uint8_t(20), uint8_t(29)}) {
    TRar20Writer W20;
    TRar29Writer W29;
    // Only the 2.0 writer is given its tables explicitly before the symbols.
    if (Version == 20) W20.Tables(false);
    size_t Count = 0;
    for (uint8_t B : Base) {
      Version == 20 ? W20.Symbol(B) : W29.Literal(B);
      ++Count;
    }
    uint32_t Length = 5;
    for (uint32_t Dist : Distances)
      for (int K = 0; K < 3; ++K, Length = Length * 7 % 250 + 5) {
        Version == 20 ? W20.Match(Dist, Length) : W29.Match(Dist, Length);
        Count += Length;
      }
    if (Version == 29) W29.EndOfEntry();
    const std::vector<uint8_t> Stream = Version == 20 ? W20.Finish() : W29.Finish();
    const TDecoded D = Version == 20 ? Decode20(Stream, int64_t(Count))
                                     : Decode29(Stream, int64_t(Count));
    ASSERT_EQ(D.Result, errNone) << D.Detail;
    ASSERT_EQ(D.Bytes.size(), Count);
    EXPECT_TRUE(UnarAgrees(Stream, Version, D.Bytes)) << int(Version);
  }
}
