/*
 * Tests the decoder for reduced entries (methods 2 to 5 for factors 1 to 4) against the test
 * encoder Reduce, both by decoding packed data directly and by extracting built archives.
 * Hand-built streams pin down the DLE copy coding, the order and indexing of follower sets, and
 * the empty case. Damaged inputs must end in errBadBlock, keeping the output written before the
 * failure and staying short of the declared size.
 */
#include "tests/support/LegacyTesting.h"
#include "tests/support/legacy_encoders.h"

#include <gtest/gtest.h>

namespace {
struct TDataCase {
  const char* Name;
  std::vector<uint8_t> Data;
};

std::vector<TDataCase> ReduceCases() {
  auto WithDle = TextLike(9000, 21);
  // Puts byte 144 at every 37th position so that literal 144s must be escaped and decoded back.
  for (size_t I = 0; I < WithDle.size(); I += 37) WithDle[I] = 144;
  return {
      {"empty", {}},
      {"one byte", {'x'}},
      {"one DLE byte", {144}},
      {"runs", Runs(20000, 22)},
      {"text", TextLike(30000, 23)},
      {"text with DLE bytes", WithDle},
      {"random", RandomBytes(6000, 24)},
      {"program-like, larger than the window", BinaryLike(100000, 25)},
  };
}

// Bytes without 144, so that they pass the DLE stage as they are.
std::vector<uint8_t> Plain(size_t N, uint32_t Seed) {
  auto B = RandomBytes(N, Seed);
  for (auto& X : B)
    if (X == 144) X = 143;
  return B;
}

// Output followed by a copy of Length bytes from Distance back, byte by byte
// (zeros before the start).
std::vector<uint8_t> WithCopy(std::vector<uint8_t> Out, size_t Distance, size_t Length) {
  for (size_t I = 0; I < Length; ++I) {
    const size_t At = Out.size();
    // Copying one byte at a time lets a copy longer than its distance repeat the bytes it has just
    // written. For example, with two bytes present, distance 3 and length 2 give a 0 and then
    // Out[0].
    Out.push_back(At >= Distance ? Out[At - Distance] : 0);
  }
  return Out;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> A, const std::vector<uint8_t>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}
} // namespace

TEST(Unreduce, RoundTripsVariedDataWithEveryFactor) {
  for (int Factor = 1; Factor <= 4; ++Factor)
    for (const auto& C : ReduceCases()) {
      SCOPED_TRACE(std::string(C.Name) + ", factor " + std::to_string(Factor));
      // The method number is the factor plus one.
      const TDecoded R = DecodeAs(uint16_t(Factor + 1), 0, Reduce(C.Data, Factor), C.Data);
      EXPECT_EQ(R.Result, errNone) << R.Detail;
      EXPECT_TRUE(R.Out == C.Data);
    }
}

TEST(Unreduce, ExtractsReducedEntriesThroughTheComponent) {
  std::vector<TZipEntrySpec> Entries;
  const auto Cases = ReduceCases();
  for (int Factor = 1; Factor <= 4; ++Factor)
    for (size_t I = 0; I < Cases.size(); ++I)
      Entries.push_back(LegacyEntry("R" + std::to_string(Factor) + "-" + std::to_string(I) + ".BIN",
                                    uint16_t(Factor + 1), 0, Reduce(Cases[I].Data, Factor),
                                    Cases[I].Data));
  // Every factor and case goes into one archive, so the entry names encode both numbers for lookup
  // below.
  const auto Got = ExtractAll(BuildZip(Entries));
  ASSERT_EQ(Got.size(), Entries.size());
  for (int Factor = 1; Factor <= 4; ++Factor)
    for (size_t I = 0; I < Cases.size(); ++I) {
      SCOPED_TRACE(std::string(Cases[I].Name) + ", factor " + std::to_string(Factor));
      const auto& E = Got.at("R" + std::to_string(Factor) + "-" + std::to_string(I) + ".BIN");
      EXPECT_EQ(E.Result, errNone) << E.Detail;
      EXPECT_TRUE(E.Bytes == Cases[I].Data);
    }
}

// Byte streams in DLE form, as the follower stage hands them on.
TEST(Unreduce, DleStatesAndCopies) {
  const auto P40 = Plain(40, 31), P300 = Plain(300, 32), P2000 = Plain(2000, 33),
             P3000 = Plain(3000, 34), P5000 = Plain(5000, 35);
  struct TCase {
    const char* Name;
    int Factor;
    std::vector<uint8_t> Stream;
    std::vector<uint8_t> Output;
  } Cases[] = {
      {"144,0 is a literal 144", 1, {'x', 144, 0, 'y'}, {'x', 144, 'y'}},
      {"factor 1: 144,0x85,0x10 copies 8 bytes from 273 back", 1, Concat(P300, {144, 0x85, 0x10}),
       WithCopy(P300, 273, 8)},
      {"factor 1: 144,0x7F,10,0x20 copies 140 bytes from 33 back", 1,
       Concat(P40, {144, 0x7F, 10, 0x20}), WithCopy(P40, 33, 140)},
      {"factor 2: longest copy, 321 bytes from 1024 back", 2, Concat(P2000, {144, 0xFF, 255, 0xFF}),
       WithCopy(P2000, 1024, 321)},
      {"factor 3: longest copy, 289 bytes from 2048 back", 3, Concat(P3000, {144, 0xFF, 255, 0xFF}),
       WithCopy(P3000, 2048, 289)},
      {"factor 4: 144,0xF7,0xFF copies 10 bytes from 4096 back", 5 - 1,
       Concat(P5000, {144, 0xF7, 0xFF}), WithCopy(P5000, 4096, 10)},
      {"a copy before the first byte gives zeros", 2, {144, 0x01, 0x05, 'z'}, {0, 0, 0, 0, 'z'}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // ReduceDleStream passes the DLE stream through the follower stage only, so the bytes reach
    // the DLE decoder as written.
    const TDecoded R = DecodeAs(uint16_t(C.Factor + 1), 0, ReduceDleStream(C.Stream), C.Output);
    EXPECT_EQ(R.Result, errNone) << R.Detail;
    EXPECT_TRUE(R.Out == C.Output);
  }
}

TEST(Unreduce, FollowerSetsAreReadFrom255DownAndIndexedByTheirSize) {
  std::vector<std::vector<uint8_t>> Sets(256);
  Sets[0] = {'A'};                                         // 1 entry: 1-bit index
  Sets['A'] = Bytes("abcdefghijklmnopqrstuvwxyz012345");   // 32 entries: 5 bits
  Sets['Z'] = Bytes("!?.");                                // 3 entries: 2 bits
  TBitWriter W;
  // Sets are written from byte 255 down to 0, each as a 6-bit count followed by its bytes. The
  // index width is the fewest bits that can number the set: 1 entry needs 1 bit, 32 need 5, and 3
  // need 2.
  for (int X = 255; X >= 0; --X) {
    W.Put(unsigned(Sets[size_t(X)].size()), 6);
    for (uint8_t B : Sets[size_t(X)]) W.Put(B, 8);
  }
  // A flag bit of 0 selects an index into the set that follows the previous byte; the byte before
  // the first one counts as 0.
  W.Put(0, 1), W.Put(0, 1);   // after 0: index 0 -> 'A'
  W.Put(0, 1), W.Put(31, 5);  // after 'A': index 31 -> '5'
  W.Put('Z', 8);              // after '5' (empty set): a literal, no flag bit
  W.Put(1, 1), W.Put('#', 8); // after 'Z': flag 1, a literal
  W.Put('Z', 8);              // after '#' (empty set)
  W.Put(0, 1), W.Put(3, 2);   // after 'Z': index 3, past the set: 0
  const std::vector<uint8_t> Expected = {'A', '5', 'Z', '#', 'Z', 0};
  const TDecoded R = DecodeAs(2, 0, W.Finish(), Expected);
  EXPECT_EQ(R.Result, errNone) << R.Detail;
  EXPECT_TRUE(R.Out == Expected);
}

TEST(Unreduce, ZeroByteEntriesWriteNothing) {
  for (int Factor = 1; Factor <= 4; ++Factor) {
    const auto Packed = Reduce({}, Factor);
    // 256 counts of 6 bits each, and no set bytes: 1536 bits make 192 bytes.
    EXPECT_EQ(Packed.size(), 192u); // 256 empty follower sets
    const TDecoded R = DecodeAs(uint16_t(Factor + 1), 0, Packed, {});
    EXPECT_EQ(R.Result, errNone) << R.Detail;
    EXPECT_TRUE(R.Out.empty());
  }
}

TEST(Unreduce, DamagedDataFailsWithBadBlock) {
  const auto Text = TextLike(5000, 41);
  const auto Good = Reduce(Text, 2);
  TBitWriter Oversized;
  // Sets hold at most 32 bytes, so a count of 33 must be refused at once.
  Oversized.Put(33, 6); // the set of byte 255
  for (int I = 0; I < 40; ++I) Oversized.Put(uint32_t(I), 8);
  TBitWriter LaterOversized;
  // Byte 255 down to 101 get empty sets, then byte 100 claims 63, which is the largest count 6
  // bits can hold.
  for (int X = 255; X > 100; --X) LaterOversized.Put(0, 6);
  LaterOversized.Put(63, 6);
  for (int I = 0; I < 70; ++I) LaterOversized.Put(7, 8);
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Packed;
    int32_t Declared;
    // Written is the prefix that must appear before the failure. The checks below also require the
    // output to stay short of Declared.
    std::vector<uint8_t> Written; // at least these bytes, before the failure
  } Cases[] = {
      {"no data at all", {}, 10, {}},
      {"follower set of 33 bytes", Oversized.Finish(), 10, {}},
      {"follower set of 63 bytes further on", LaterOversized.Finish(), 10, {}},
      {"data ends inside the follower sets", {Good.begin(), Good.begin() + 40}, 5000, {}},
      {"data ends before the declared size", Good, 5300, Text},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Method 3 is factor 2, the factor that Good was reduced with.
    const TDecoded R = DecodeUnchecked(3, 0, C.Packed, C.Declared);
    EXPECT_EQ(R.Result, errBadBlock);
    ASSERT_GE(R.Out.size(), C.Written.size());
    EXPECT_TRUE(std::equal(C.Written.begin(), C.Written.end(), R.Out.begin()));
    EXPECT_LT(R.Out.size(), size_t(C.Declared));
  }
}
