// Deflate64 (ZIP method 9): archives 7-Zip writes, checked against unzip where
// it is there, and hand-made streams for what 7-Zip's encoder never emits
// (matches longer than 258 bytes).
#include "tests/support/LegacyTesting.h"
#include "tests/support/legacy_encoders.h"

#include <gtest/gtest.h>

namespace {

using TBytesVec = std::vector<uint8_t>;

TBytesVec Words(size_t N, uint32_t Seed) {
  static const char* const W[] = {"deflate", "sixty", "four", "window", "of", "the", "\n", "match"};
  return WordsOf(W, N, Seed);
}

// A random block repeated: every repeat lies Period bytes back.
TBytesVec Repeated(size_t N, size_t Period, uint32_t Seed) {
  const TBytesVec P = RandomBytes(Period, Seed);
  TBytesVec B(N);
  for (size_t I = 0; I < N; ++I) B[I] = P[I % Period];
  return B;
}

// LSB-first bit writer with Huffman codes sent most significant bit first.
struct TBitWriter {
  TBytesVec Out;
  uint32_t Acc = 0, N = 0;
  void Bits(uint32_t V, uint32_t Count) {
    for (uint32_t I = 0; I < Count; ++I) {
      Acc |= ((V >> I) & 1) << N;
      if (++N == 8) Out.push_back(uint8_t(Acc)), Acc = 0, N = 0;
    }
  }
  void Code(uint32_t C, uint32_t Len) {
    for (uint32_t I = Len; I-- > 0;) Bits((C >> I) & 1, 1);
  }
  // The fixed literal/length code.
  void Fixed(uint32_t Sym) {
    if (Sym < 144)
      Code(0x30 + Sym, 8);
    else if (Sym < 256)
      Code(0x190 + Sym - 144, 9);
    else if (Sym < 280)
      Code(Sym - 256, 7);
    else
      Code(0xC0 + Sym - 280, 8);
  }
  TBytesVec Done() {
    if (N) Out.push_back(uint8_t(Acc));
    return Out;
  }
};

TEST(Deflate64, DecodesWhat7ZipWrites) {
  SKIP_WITHOUT_TOOL("7z");
  TScratchDir Dir;
  // Repeats 40,000 and 60,000 bytes back need the distance codes 30 and 31.
  const std::vector<std::pair<std::string, TBytesVec>> Files = {
      {"words.txt", Words(300000, 1)},
      {"random.bin", RandomBytes(70000, 2)},
      {"far40k.bin", Repeated(200000, 40000, 3)},
      {"far60k.bin", Repeated(250000, 60000, 4)},
      {"zeros.bin", TBytesVec(300000, 0)},
      {"one.txt", {'x'}},
      {"empty.txt", {}}};
  fs::create_directories(Dir.Path() / "src");
  for (const auto& [Name, Bytes] : Files) WriteFileBytes(Dir / ("src/" + Name), Bytes);
  ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir / "src") +
                       " && 7z a -tzip -mm=Deflate64 -mx=9 ../a.zip . >/dev/null"),
            0);
  if (HaveTool("unzip")) { // the peer agrees on what the archive holds
    ASSERT_EQ(RunCommand("unzip -tq " + ShellQuote(Dir / "a.zip") + " >/dev/null"), 0);
  }
  const auto Got = ExtractAllFrom(Dir / "a.zip", Dir / "out");
  ASSERT_EQ(Got.size(), Files.size());
  for (const auto& [Name, Bytes] : Files) {
    const auto It = Got.find(Name);
    ASSERT_NE(It, Got.end()) << Name;
    EXPECT_EQ(It->second.Result, errNone) << Name << ": " << It->second.Detail;
    EXPECT_TRUE(It->second.Bytes == Bytes) << Name;
  }
}

// Streams by hand: {name, stream, expected output or error}.
struct THandCase {
  const char* Name;
  TBytesVec Stream;
  TBytesVec Expected;
  TKivError Error = errNone;
};

std::vector<THandCase> HandCases() {
  std::vector<THandCase> Cases;
  // 'a', then symbol 285 with all 16 extra bits set (65,538 bytes) at distance 1.
  {
    TBitWriter B;
    B.Bits(1, 1), B.Bits(1, 2); // last, fixed
    B.Fixed('a');
    B.Fixed(285), B.Bits(0xFFFF, 16);
    B.Code(0, 5); // distance code 0: 1
    B.Fixed(256);
    Cases.push_back({"longest match", B.Done(), TBytesVec(65539, 'a')});
  }
  // 70,000 stored bytes, then 300 bytes from 65,536 back (code 31, extra 16383)
  // and 3 + 297 bytes from 40,000 back (code 30): both cross the window end.
  {
    const TBytesVec Head = RandomBytes(70000, 5);
    TBitWriter B;
    TBytesVec Expected = Head;
    size_t At = 0;
    while (At < Head.size()) { // stored blocks of at most 65,535 bytes
      const size_t N = std::min<size_t>(65535, Head.size() - At);
      B.Bits(0, 1), B.Bits(0, 2), B.Bits(0, 5);
      B.Bits(uint32_t(N), 16), B.Bits(uint32_t(~N & 0xFFFF), 16);
      for (size_t I = 0; I < N; ++I) B.Bits(Head[At + I], 8);
      At += N;
    }
    B.Bits(1, 1), B.Bits(1, 2);
    for (const uint32_t Dist : {65536u, 40000u}) {
      B.Fixed(285), B.Bits(297, 16);
      const uint32_t Code = Dist > 49152 ? 31 : 30;
      B.Code(Code, 5), B.Bits(Dist - (Code == 31 ? 49153 : 32769), 14);
      for (int I = 0; I < 300; ++I) Expected.push_back(Expected[Expected.size() - Dist]);
    }
    B.Fixed(256);
    Cases.push_back({"distance codes 30 and 31", B.Done(), Expected});
  }
  // A distance past the output so far is refused, not read from the window.
  {
    TBitWriter B;
    B.Bits(1, 1), B.Bits(1, 2);
    B.Fixed('a'), B.Fixed(257);
    B.Code(30, 5), B.Bits(0, 14);
    B.Fixed(256);
    Cases.push_back({"distance before the first byte", B.Done(), {}, errBadBlock});
  }
  // Cut inside the 16 extra bits of symbol 285.
  {
    TBitWriter B;
    B.Bits(1, 1), B.Bits(1, 2);
    B.Fixed('a'), B.Fixed(285), B.Bits(0x5, 3);
    Cases.push_back({"cut inside the long length", B.Done(), {}, errBadBlock});
  }
  return Cases;
}

TEST(Deflate64, HandMadeStreams) {
  for (const THandCase& C : HandCases()) {
    SCOPED_TRACE(C.Name);
    if (C.Error == errNone) {
      const TDecoded R = DecodeAs(9, 0, C.Stream, C.Expected);
      EXPECT_EQ(R.Result, errNone) << R.Detail;
      EXPECT_TRUE(R.Out == C.Expected);
    } else {
      const TDecoded R = DecodeUnchecked(9, 0, C.Stream, 100000);
      EXPECT_EQ(R.Result, C.Error);
      EXPECT_TRUE(R.Out == C.Expected) << R.Out.size();
    }
  }
}

// Method 8 keeps its own limits: symbol 285 is 258 bytes, distance 30 invalid.
TEST(Deflate64, Method8KeepsItsTables) {
  TBitWriter B;
  B.Bits(1, 1), B.Bits(1, 2);
  B.Fixed('a'), B.Fixed(285);
  B.Code(0, 5);
  B.Fixed(256);
  const TBytesVec S = B.Done();
  EXPECT_TRUE(DecodeAs(8, 0, S, TBytesVec(259, 'a')).Out == TBytesVec(259, 'a'));
  TBitWriter F;
  F.Bits(1, 1), F.Bits(1, 2);
  F.Fixed('a'), F.Fixed(257), F.Code(30, 5), F.Fixed(256);
  EXPECT_EQ(DecodeUnchecked(8, 0, F.Done(), 10).Result, errBadBlock);
}

} // namespace
