/*
 * Tests the decoder for shrunk entries (method 1) on data shrunk by the test encoder under several
 * clearing options, both decoded directly and extracted from a built archive, and checks the
 * encoder's own statistics. Hand-packed code streams cover a code used as it is defined, widening
 * and partial clears. Damaged streams must fail with the expected error and exactly the output
 * written before the failure. The same archive also goes to unzip and 7z, where installed, to
 * check the encoder against other decoders.
 */
#include "tests/support/LegacyTesting.h"
#include "tests/support/legacy_encoders.h"

#include <gtest/gtest.h>

namespace {
struct TShrinkCase {
  const char* Name;
  std::vector<uint8_t> Data;
  TShrinkOptions Options;
  bool ExpectClears = false;
  bool ExpectFullTable = false;
  // The flags are positional in the case lists below: ExpectClears, ExpectFullTable, FillsTable
  // and UnzipRefuses, in that order.
  bool FillsTable = false; // codes reach 13 bits
  // Info-ZIP unzip takes a full table without a clear as invalid data; 7-Zip
  // and this decoder go on without defining new strings.
  bool UnzipRefuses = false;
};

std::vector<TShrinkCase> ShrinkCases() {
  TShrinkOptions NoClears;
  NoClears.ClearWhenFull = false;
  TShrinkOptions Often;
  // ClearEvery = 700 asks for extra partial clears, which the "frequent partial clears" case
  // expects.
  Often.ClearEvery = 700;
  return {
      {"one byte", {'x'}},
      {"two bytes", Bytes("ab")},
      {"aaa (a code used as it is defined)", Bytes("aaaaaaaaaaaaaaaaaaaaaaaaaa")},
      {"runs", Runs(30000, 1)},
      {"text", TextLike(20000, 2)},
      {"random", RandomBytes(5000, 3)},
      {"program-like", BinaryLike(60000, 4), {}, true, false, true},
      {"text filling the table, partial clears", TextLike(400000, 5), {}, true, false, true},
      {"random filling the table, partial clears", RandomBytes(40000, 6), {}, true, false, true},
      {"frequent partial clears", BinaryLike(120000, 7), Often, true},
      {"full table, never cleared", RandomBytes(40000, 8), NoClears, false, true, true, true},
  };
}

// Each case shrunk as the entry F<index>.BIN.
std::vector<TZipEntrySpec> ShrunkEntries(const std::vector<TShrinkCase>& Cases) {
  std::vector<TZipEntrySpec> Entries;
  for (size_t I = 0; I < Cases.size(); ++I)
    Entries.push_back(LegacyEntry("F" + std::to_string(I) + ".BIN", 1, 0,
                                  Shrink(Cases[I].Data, Cases[I].Options), Cases[I].Data));
  return Entries;
}
} // namespace

TEST(Unshrink, RoundTripsVariedData) {
  for (const auto& C : ShrinkCases()) {
    SCOPED_TRACE(C.Name);
    TShrinkStats Stats;
    const auto Packed = Shrink(C.Data, C.Options, &Stats);
    EXPECT_EQ(Stats.PartialClears > 0, C.ExpectClears);
    if (C.ExpectFullTable) {
      // With no clears, the table keeps filling until more than 8000 codes are in use.
      EXPECT_GT(Stats.Codes, 8000u);
    }
    if (C.FillsTable) {
      // Four widenings take the code size from 9 bits through 10, 11 and 12 to 13.
      EXPECT_EQ(Stats.SizeIncreases, 4u); // up to 13 bits
    }
    const TDecoded R = DecodeAs(1, 0, Packed, C.Data);
    EXPECT_EQ(R.Result, errNone) << R.Detail;
    EXPECT_TRUE(R.Out == C.Data);
  }
}

TEST(Unshrink, ExtractsShrunkEntriesThroughTheComponent) {
  const auto Cases = ShrinkCases();
  const std::vector<TZipEntrySpec> Entries = ShrunkEntries(Cases);
  const auto Got = ExtractAll(BuildZip(Entries));
  ASSERT_EQ(Got.size(), Cases.size());
  for (size_t I = 0; I < Cases.size(); ++I) {
    SCOPED_TRACE(Cases[I].Name);
    const auto& E = Got.at("F" + std::to_string(I) + ".BIN");
    EXPECT_EQ(E.Result, errNone) << E.Detail;
    EXPECT_TRUE(E.Bytes == Cases[I].Data);
  }
}

// Streams of codes written by hand, each code with the width it is read at.
TEST(Unshrink, HandMadeCodeStreams) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<uint32_t, unsigned>> Codes;
    std::string Output;
    TKivError Result;
  } Cases[] = {
      {"a code used while it is being defined", {{97, 9}, {257, 9}}, "aaa", errNone},
      {"fewer bits left than a code are ignored", {{97, 9}, {98, 9}}, "ab", errNone},
      // 256,1 widens to 10 bits, a second 256,1 to 11; string codes read wide.
      {"256,1 widens the codes",
       {{97, 9}, {256, 9}, {1, 9}, {98, 10}, {257, 10}, {256, 10}, {1, 10}, {258, 11}},
       "ababba",
       errNone},
      // 257 "ab" is extended by 259 "abc", so the clear keeps it; 258 and
      // 259 are freed and 258 is the next code handed out (as "cd").
      {"partial clear frees leaves and hands out the lowest first",
       {{97, 9}, {98, 9}, {257, 9}, {99, 9}, {256, 9}, {2, 9}, {100, 9}, {258, 9}, {257, 9}},
       "ababcdcdab",
       errNone},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto Expected = Bytes(C.Output);
    const TDecoded R = DecodeAs(1, 0, PackCodes(C.Codes), Expected);
    EXPECT_EQ(R.Result, C.Result) << R.Detail;
    EXPECT_EQ(std::string(R.Out.begin(), R.Out.end()), C.Output);
  }
}

TEST(Unshrink, DamagedStreamsFailWithoutReadingOutsideTheTables) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<uint32_t, unsigned>> Codes;
    std::string Output; // written before the failure
    TKivError Result;
  } Cases[] = {
      {"no data at all (a 0-byte entry)", {}, "", errBadBlock},
      {"first code is not a byte", {{300, 9}}, "", errBadBlock},
      {"control code followed by 3", {{97, 9}, {256, 9}, {3, 9}}, "a", errBadBlock},
      {"control code at the end of the data", {{97, 9}, {256, 9}}, "a", errBadBlock},
      {"codes widened past 13 bits",
       {{97, 9},
        {256, 9},
        {1, 9},
        {256, 10},
        {1, 10},
        {256, 11},
        {1, 11},
        {256, 12},
        {1, 12},
        {256, 13},
        {1, 13},
        {98, 14}},
       "a",
       errBadBlock},
      // The clear frees 257, the previous code; 258 is then not defined, and
      // unwinding the previous code meets a free code.
      {"string chain runs into a free code",
       {{97, 9}, {98, 9}, {257, 9}, {256, 9}, {2, 9}, {258, 9}},
       "abab",
       errBadBlock},
      // After the clear 257 is redefined with itself as prefix: a loop.
      {"self-referencing code overflows the stack",
       {{97, 9}, {98, 9}, {257, 9}, {256, 9}, {2, 9}, {120, 9}, {257, 9}},
       "ababx",
       errStackOverflow},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // DecodeUnchecked takes a declared size of 1000 instead of checking output against expected
    // data, so each case stops only on its own error.
    const TDecoded R = DecodeUnchecked(1, 0, PackCodes(C.Codes), 1000);
    EXPECT_EQ(R.Result, C.Result) << R.Detail;
    EXPECT_EQ(std::string(R.Out.begin(), R.Out.end()), C.Output);
  }
}

TEST(Unshrink, EncoderOutputDecodesWithPeers) {
  const auto Cases = ShrinkCases();
  const std::vector<TZipEntrySpec> Entries = ShrunkEntries(Cases);
  TScratchDir Dir;
  WriteFileBytes(Dir / "s.zip", BuildZip(Entries));
  int PeersRun = 0;
  // Each peer writes the chosen entry to standard output: unzip -p, and 7z x -so.
  for (const char* Peer : {"unzip -p", "7z x -so"}) {
    const std::string Tool = std::string(Peer).substr(0, std::string(Peer).find(' '));
    if (!HaveTool(Tool)) continue;
    ++PeersRun;
    for (size_t I = 0; I < Cases.size(); ++I) {
      // unzip rejects the never-cleared full table, as the case's flag records, so only 7z checks
      // that case.
      if (Tool == "unzip" && Cases[I].UnzipRefuses) continue;
      SCOPED_TRACE(std::string(Peer) + ": " + Cases[I].Name);
      std::string Out;
      RunCommand(std::string(Peer) + " " + ShellQuote(Dir / "s.zip") + " F" + std::to_string(I) +
                     ".BIN 2>/dev/null",
                 &Out);
      EXPECT_TRUE(Out == std::string(Cases[I].Data.begin(), Cases[I].Data.end()));
    }
  }
  // The test is skipped, not passed, when neither tool could be run.
  if (PeersRun == 0) GTEST_SKIP() << "neither unzip nor 7z installed";
}
