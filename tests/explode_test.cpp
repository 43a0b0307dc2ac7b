/*
 * Tests the decoder for imploded data, decoded as method 6, whose flags choose a 4K or 8K window
 * and two or three trees. Data goes through the test encoder and back, whole archives go through
 * the component and through outside tools, streams are written by hand over hand-made trees, and
 * damaged streams are fed in. Streams are built with TBitWriter: Put writes raw fields and
 * PutMsbFirst writes tree codes, and the helpers below compose tree descriptions, literals and
 * matches from these. DecodeAs is given the expected output, DecodeUnchecked only an output size,
 * and TScriptedDialogs lists the warning boxes.
 */
#include "tests/support/LegacyTesting.h"
#include "tests/support/legacy_encoders.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// The box for a tree that cannot be built and the box for a code with no symbol, met while
// decoding.
const std::string kAmbiguous = "Ambiguous Shannon-Fano decode tree encountered!";
const std::string kBadCode = "Bad Shannon-Fano code encountered in file!";

// The hand-made cases show how flags map to these fields: flag 2 goes with BigWindow and flag 4
// with LiteralTree.
struct TVariant {
  const char* Name;
  bool BigWindow, LiteralTree;
};
const TVariant kVariants[] = {{"4K, 2 trees", false, false},
                              {"8K, 2 trees", true, false},
                              {"4K, 3 trees", false, true},
                              {"8K, 3 trees", true, true}};

struct TDataCase {
  const char* Name;
  std::vector<uint8_t> Data;
};

// These cover empty input, a single literal, longest matches, ordinary text, random bytes, and
// distances beyond the window, which the first test checks through FarthestMatch.
std::vector<TDataCase> ImplodeCases() {
  return {
      {"empty", {}},
      {"one byte", {'x'}},
      {"runs (longest matches)", Runs(40000, 51)},
      {"text", TextLike(40000, 52)},
      {"random", RandomBytes(6000, 53)},
      {"program-like, larger than the window", BinaryLike(150000, 54)},
  };
}

// A tree description: the count of bytes less one, then the bytes.
void PutDescription(TBitWriter& W, const std::vector<uint8_t>& Bytes) {
  // The count is stored less one in 8 bits, so a description holds 1 to 256 bytes. In each byte,
  // the high nibble is the number of symbols less one and the low nibble their code length less
  // one: 0xF5 means 16 symbols of 6 bits.
  W.Put(unsigned(Bytes.size() - 1), 8);
  for (uint8_t B : Bytes) W.Put(B, 8);
}
std::vector<uint8_t> Repeat(uint8_t B, size_t N) {
  return std::vector<uint8_t>(N, B);
}

// 64 symbols of length 6: symbol s has code 63 - s. 256 symbols of length 8:
// code 255 - s. (Within a length the highest symbol gets the lowest code.)
void PutUniformTrees(TBitWriter& W, bool LiteralTree) {
  // 16 bytes of 0xF7 give 256 literal codes of 8 bits, and 4 bytes of 0xF5 give 64 codes of 6
  // bits.
  if (LiteralTree) PutDescription(W, Repeat(0xF7, 16));
  PutDescription(W, Repeat(0xF5, 4)); // lengths
  PutDescription(W, Repeat(0xF5, 4)); // distances
}
void PutLiteral(TBitWriter& W, bool LiteralTree, uint8_t B) {
  // A 1 flag bit marks a literal. With a literal tree the byte goes out as its code, 255 - B, and
  // without one as 8 raw bits.
  W.Put(1, 1);
  if (LiteralTree)
    W.PutMsbFirst(255u - B, 8);
  else
    W.Put(B, 8);
}
// A match over uniform trees: Distance 1..8192, length code 0..63.
void PutMatch(TBitWriter& W, bool BigWindow, unsigned Distance, unsigned LengthCode,
              unsigned Extra = 0) {
  // A 0 flag bit comes first. Then come the low 6 or 7 bits of distance - 1 as raw bits, the rest
  // of it as a distance code, and the length code; code 63 takes 8 more bits. In the 4K window,
  // distance 4096 gives D = 4095, low bits 63, high part 63 and code 0.
  const unsigned LowBits = BigWindow ? 7 : 6, D = Distance - 1;
  W.Put(0, 1);
  W.Put(D & ((1u << LowBits) - 1), LowBits);
  W.PutMsbFirst(63u - (D >> LowBits), 6);
  W.PutMsbFirst(63u - LengthCode, 6);
  if (LengthCode == 63) W.Put(Extra, 8);
}
} // namespace

// Data over 100000 bytes must use a match farther than 2048 or 4096 bytes back. Text must use the
// shortest match possible: length code 0, meaning 2 bytes with two trees and 3 with three.
TEST(Explode, RoundTripsVariedDataWithEveryWindowAndTreeCount) {
  for (const auto& V : kVariants)
    for (const auto& C : ImplodeCases()) {
      SCOPED_TRACE(std::string(C.Name) + ", " + V.Name);
      TImplodeStats Stats;
      const auto Packed = Implode(C.Data, V.BigWindow, V.LiteralTree, &Stats);
      if (C.Data.size() > 100000) {
        EXPECT_GT(Stats.FarthestMatch, V.BigWindow ? 4096u : 2048u);
      }
      if (std::string(C.Name) == "text") {
        EXPECT_EQ(Stats.ShortestMatch, V.LiteralTree ? 3u : 2u);
      }
      const TDecoded R = DecodeAs(6, ImplodeFlags(V.BigWindow, V.LiteralTree), Packed, C.Data);
      EXPECT_EQ(R.Result, errNone) << R.Detail;
      EXPECT_TRUE(R.Out == C.Data);
    }
}

TEST(Explode, LongestMatchesRoundTrip) {
  for (const auto& V : kVariants) {
    SCOPED_TRACE(V.Name);
    const auto Data = Runs(40000, 55);
    TImplodeStats Stats;
    const auto Packed = Implode(Data, V.BigWindow, V.LiteralTree, &Stats);
    // The minimum length of 2 or 3 is added, giving 320 or 321.
    EXPECT_EQ(Stats.LongestMatch, V.LiteralTree ? 321u : 320u); // length code 63 + 255
    const TDecoded R = DecodeAs(6, ImplodeFlags(V.BigWindow, V.LiteralTree), Packed, Data);
    EXPECT_EQ(R.Result, errNone) << R.Detail;
    EXPECT_TRUE(R.Out == Data);
  }
}

// The 24 entries (4 variants times 6 cases) go into one archive as E0.BIN to E23.BIN. Each one is
// extracted through the component and checked by name.
TEST(Explode, ExtractsImplodedEntriesThroughTheComponent) {
  std::vector<TZipEntrySpec> Entries;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Expected;
  for (const auto& V : kVariants)
    for (const auto& C : ImplodeCases()) {
      const std::string Name = "E" + std::to_string(Entries.size()) + ".BIN";
      Entries.push_back(LegacyEntry(Name, 6, ImplodeFlags(V.BigWindow, V.LiteralTree),
                                    Implode(C.Data, V.BigWindow, V.LiteralTree), C.Data));
      Expected.push_back({Name, C.Data});
    }
  const auto Got = ExtractAll(BuildZip(Entries));
  ASSERT_EQ(Got.size(), Entries.size());
  for (const auto& [Name, Data] : Expected) {
    SCOPED_TRACE(Name);
    EXPECT_EQ(Got.at(Name).Result, errNone) << Got.at(Name).Detail;
    EXPECT_TRUE(Got.at(Name).Bytes == Data);
  }
}

// Empty data is left out. Each installed tool pipes each entry to stdout, and the test is skipped
// only when no tool ran.
TEST(Explode, EncoderOutputDecodesWithPeers) {
  std::vector<TZipEntrySpec> Entries;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Expected;
  for (const auto& V : kVariants)
    for (const auto& C : ImplodeCases()) {
      if (C.Data.empty()) continue;
      const std::string Name = "E" + std::to_string(Entries.size()) + ".BIN";
      Entries.push_back(LegacyEntry(Name, 6, ImplodeFlags(V.BigWindow, V.LiteralTree),
                                    Implode(C.Data, V.BigWindow, V.LiteralTree), C.Data));
      Expected.push_back({Name + " (" + V.Name + ", " + C.Name + ")", C.Data});
    }
  TScratchDir Dir;
  WriteFileBytes(Dir / "i.zip", BuildZip(Entries));
  int PeersRun = 0;
  for (const std::string Peer : {"unzip -p", "7z x -so"}) {
    if (!HaveTool(Peer.substr(0, Peer.find(' ')))) continue;
    ++PeersRun;
    for (const auto& [Label, Data] : Expected) {
      SCOPED_TRACE(Peer + ": " + Label);
      std::string Out;
      // The label's first word is the entry name given to the tool.
      RunCommand(Peer + " " + ShellQuote(Dir / "i.zip") + " " + Label.substr(0, Label.find(' ')) +
                     " 2>/dev/null",
                 &Out);
      EXPECT_TRUE(Out == std::string(Data.begin(), Data.end()));
    }
  }
  if (PeersRun == 0) GTEST_SKIP() << "neither unzip nor 7z installed";
}

// Streams written bit by bit over hand-made trees.
TEST(Explode, HandMadeStreams) {
  // 8200 random bytes, longer than the 8K window, so the farthest distances land on data that is
  // really there.
  const auto Far = RandomBytes(8200, 61);
  struct TCase {
    const char* Name;
    uint16_t Flags;
    std::function<void(TBitWriter&)> Write;
    std::vector<uint8_t> Output;
  } Cases[] = {
      {"64 lengths of 6 bits: symbol 63 has code 0, symbol 0 code 63", 0,
       [](TBitWriter& W) {
         // Lengths 65, 64 and 2 from distance 1 repeat the 'A', for 1 + 65 + 64 + 2 bytes.
         PutUniformTrees(W, false);
         PutLiteral(W, false, 'A');
         PutMatch(W, false, 1, 63, 0); // 63 + 0 + 2
         PutMatch(W, false, 1, 62);    // 62 + 2
         PutMatch(W, false, 1, 0);     // 0 + 2
       },
       std::vector<uint8_t>(1 + 65 + 64 + 2, 'A')},
      {"description byte 0xF3: 16 symbols of 4 bits", 0,
       [](TBitWriter& W) {
         PutDescription(W, {0xF3}); // lengths 0..15, code 15 - s
         PutDescription(W, {0xF3}); // distances 0..15
         PutLiteral(W, false, 'B');
         PutLiteral(W, false, 'C');
         // A match of distance 2 and length 5 after "BC" overlaps its own output, giving BCBCBCB.
         W.Put(0, 1);
         W.Put(1, 6);              // low distance bits: distance 2
         W.PutMsbFirst(15, 4);     // distance symbol 0
         W.PutMsbFirst(15 - 3, 4); // length symbol 3: 3 + 2
       },
       Bytes("BCBCBCB")},
      {"distance field 0 copies the previous byte", 6,
       [](TBitWriter& W) {
         PutUniformTrees(W, true);
         PutLiteral(W, true, 'Q');
         PutMatch(W, true, 1, 1); // 1 + 3
       },
       Bytes("QQQQQ")},
      {"length code 63 with extra 255 and three trees: 321", 6,
       [](TBitWriter& W) {
         PutUniformTrees(W, true);
         PutLiteral(W, true, 'L');
         PutMatch(W, true, 1, 63, 255);
       },
       std::vector<uint8_t>(322, 'L')},
      {"length code 63 with extra 255 and two trees: 320", 2,
       [](TBitWriter& W) {
         PutUniformTrees(W, false);
         PutLiteral(W, false, 'L');
         PutMatch(W, true, 1, 63, 255);
       },
       std::vector<uint8_t>(321, 'L')},
      {"8K window: distance 8192", 6,
       [&](TBitWriter& W) {
         PutUniformTrees(W, true);
         for (uint8_t B : Far) PutLiteral(W, true, B);
         // Distance 8192 from position 8200 starts at Far[8], and length code 0 plus 3 copies
         // Far[8] to Far[10].
         PutMatch(W, true, 8192, 0);
       },
       [&] {
         auto O = Far;
         O.insert(O.end(), Far.begin() + 8, Far.begin() + 11);
         return O;
       }()},
      {"4K window: distance 4096", 0,
       [&](TBitWriter& W) {
         PutUniformTrees(W, false);
         for (uint8_t B : Far) PutLiteral(W, false, B);
         // The copy starts at 8200 - 4096 = 4104, and length code 1 plus 2 copies three bytes.
         PutMatch(W, false, 4096, 1);
       },
       [&] {
         auto O = Far;
         O.insert(O.end(), Far.begin() + (8200 - 4096), Far.begin() + (8200 - 4096 + 3));
         return O;
       }()},
      {"a match at the start copies zeros",
       0,
       [](TBitWriter& W) {
         PutUniformTrees(W, false);
         // Distance 5 before any output reads zeros, and length code 2 plus 2 gives four of them.
         PutMatch(W, false, 5, 2);
         PutLiteral(W, false, 'z');
       },
       {0, 0, 0, 0, 'z'}},
      {"unused codes in a tree are fine while not met", 0,
       [](TBitWriter& W) {
         // Trees with a single code each are accepted. The single codes give distance 1 and length
         // 0 + 2, so 'u' is repeated twice.
         PutDescription(W, {0x01}); // length symbol 0 only, code 00
         PutDescription(W, {0x00}); // distance symbol 0 only, code 0
         PutLiteral(W, false, 'u');
         W.Put(0, 1);
         W.Put(0, 6);
         W.PutMsbFirst(0, 1);
         W.PutMsbFirst(0, 2);
       },
       Bytes("uuu")},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TScriptedDialogs Dialogs;
    TBitWriter W;
    C.Write(W);
    const TDecoded R = DecodeAs(6, C.Flags, W.Finish(), C.Output);
    EXPECT_EQ(R.Result, errNone) << R.Detail;
    EXPECT_TRUE(R.Out == C.Output);
    // None of these valid streams may show a box.
    EXPECT_TRUE(Dialogs.Shown().empty());
  }
}

// An empty entry still carries its tree descriptions, and decoding them gives no bytes and no
// error.
TEST(Explode, ZeroByteEntriesDecodeNoSymbol) {
  for (const auto& V : kVariants) {
    SCOPED_TRACE(V.Name);
    const auto Packed = Implode({}, V.BigWindow, V.LiteralTree);
    EXPECT_GT(Packed.size(), 0u); // the trees are still there
    const TDecoded R = DecodeAs(6, ImplodeFlags(V.BigWindow, V.LiteralTree), Packed, {});
    EXPECT_EQ(R.Result, errNone) << R.Detail;
    EXPECT_TRUE(R.Out.empty());
  }
}

// Each damaged stream must give errBadBlock, keep exactly the bytes decoded before the failure,
// and show at most the listed OK-only warning. A tree that cannot be built warns kAmbiguous, a
// code with no symbol warns kBadCode, and running out of data warns nothing.
TEST(Explode, DamagedDataFailsWithBadBlockAndAtMostOneWarning) {
  const auto Text = TextLike(3000, 62);
  const auto Good = Implode(Text, true, true);
  struct TCase {
    const char* Name;
    uint16_t Flags;
    std::function<void(TBitWriter&)> Write;
    std::string Written; // output before the failure
    std::vector<std::string> Boxes;
  } Cases[] = {
      {"no data at all", 0, [](TBitWriter&) {}, "", {}},
      {"two symbols with the same code",
       0,
       [](TBitWriter& W) {
         PutDescription(W, {0x20}); // three lengths of 1 bit: codes 0, 1, 0
         PutDescription(W, {0x00});
         PutLiteral(W, false, 'n');
       },
       "",
       {kAmbiguous}},
      {"length tree of 80 symbols",
       0,
       [](TBitWriter& W) {
         // 5 × 16 = 80 length symbols, more than the 64 that a length tree has.
         PutDescription(W, Repeat(0xF5, 5));
         PutDescription(W, Repeat(0xF5, 4));
       },
       "",
       {kAmbiguous}},
      {"literal tree of 272 symbols",
       4,
       [](TBitWriter& W) {
         // 17 × 16 = 272 literal symbols, more than 256.
         PutDescription(W, Repeat(0xF7, 17));
         PutDescription(W, Repeat(0xF5, 4));
         PutDescription(W, Repeat(0xF5, 4));
       },
       "",
       {kAmbiguous}},
      {"lengths needing more inner nodes than the tree has",
       0,
       [](TBitWriter& W) {
         PutDescription(W, Repeat(0xFF, 4)); // 64 codes of 16 bits
         PutDescription(W, Repeat(0xF5, 4));
       },
       "",
       {kAmbiguous}},
      {"data ends inside the trees",
       6,
       [&](TBitWriter& W) {
         // The first 20 bytes of a real stream cut it off inside the trees.
         for (size_t I = 0; I < 20; ++I) W.Put(Good[I], 8);
       },
       "",
       {}},
      {"unused code met while decoding",
       0,
       [](TBitWriter& W) {
         PutDescription(W, {0x01}); // length symbol 0 only, code 00
         PutDescription(W, {0x00}); // distance symbol 0 only, code 0
         PutLiteral(W, false, 'A');
         // The match flag, the raw distance bits and the distance code all decode; the length code
         // is what fails.
         W.Put(0, 1);
         W.Put(0, 6);
         W.PutMsbFirst(0, 1);
         W.PutMsbFirst(3, 2); // no such length code
         // These valid literals after the bad code must not reach the output.
         for (int I = 0; I < 20; ++I) PutLiteral(W, false, 'B');
       },
       "A",
       {kBadCode}},
      {"unused code deep in a long code",
       0,
       [](TBitWriter& W) {
         PutDescription(W, {0x00});
         PutDescription(W, {0x1B}); // two distance codes of 12 bits
         PutLiteral(W, false, 'D');
         W.Put(0, 1);
         W.Put(0, 6);
         W.PutMsbFirst(1, 11); // 10 zero bits, then a 1: no such branch
         for (int I = 0; I < 20; ++I) PutLiteral(W, false, 'B');
       },
       "D",
       {kBadCode}},
      {"data ends inside a long code",
       0,
       [](TBitWriter& W) {
         PutDescription(W, {0x00});
         PutDescription(W, {0x1B});
         PutLiteral(W, false, 'E');
         W.Put(0, 1);
         W.Put(0, 6);
         // Only 4 of the 12 bits of the distance code arrive before the data ends.
         W.PutMsbFirst(0, 4);
       },
       "E",
       {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TScriptedDialogs Dialogs;
    TBitWriter W;
    C.Write(W);
    // 1000 bytes is more than any of these streams yields, so running out counts as damage.
    const TDecoded R = DecodeUnchecked(6, C.Flags, W.Finish(), 1000);
    EXPECT_EQ(R.Result, errBadBlock) << R.Detail;
    EXPECT_EQ(std::string(R.Out.begin(), R.Out.end()), C.Written);
    EXPECT_EQ(Dialogs.Texts(), C.Boxes);
    for (const auto& S : Dialogs.Shown()) {
      EXPECT_EQ(S.Type, mtWarning);
      EXPECT_EQ(S.Buttons, mbOK);
    }
  }
  // Cut short after the trees: what was decoded stays, then errBadBlock.
  TScriptedDialogs Dialogs;
  // 100 bytes more than the good stream holds: all of Text comes out first, then the error, with
  // no box.
  const TDecoded R = DecodeUnchecked(6, 6, Good, int32_t(Text.size() + 100));
  EXPECT_EQ(R.Result, errBadBlock);
  ASSERT_GE(R.Out.size(), Text.size());
  EXPECT_TRUE(std::equal(Text.begin(), Text.end(), R.Out.begin()));
  EXPECT_TRUE(Dialogs.Shown().empty());
}
