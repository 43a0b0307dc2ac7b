// Inflate against zlib as the oracle for valid streams, against a small
// bit-at-a-time model of the decoder's rules for damaged ones, and against
// hand-made streams for the edges.
#include "extract/Decompress.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

namespace {

using TBytesVec = std::vector<uint8_t>;

struct TInflated {
  TKivError Code;
  TBytesVec Out;
};

// Runs the method 8 decoder through the driver, as extraction does.
TInflated RunInflate(const TBytesVec& Stream, int32_t Declared, uint32_t Crc, bool CheckCrc) {
  TEntryFacts Facts;
  Facts.Method = 8;
  Facts.CompressedSize = int32_t(Stream.size());
  Facts.UncompressedSize = Declared;
  Facts.Crc = Crc;
  Facts.CheckCrc = CheckCrc;
  TInflated R;
  R.Code = DecodeBuffer(Facts, Stream.data(), Stream.size(), R.Out);
  return R;
}

uint32_t ZCrc(const TBytesVec& B) {
  return uint32_t(crc32(0, B.data(), uInt(B.size())));
}

TBytesVec FromHex(const std::string& Hex) {
  TBytesVec B;
  // Two hex digits make one byte and single spaces are skipped, so "01 ff" gives {0x01, 0xff}; the
  // condition I + 1 < size drops a lone trailing digit.
  for (size_t I = 0; I + 1 < Hex.size();) {
    if (Hex[I] == ' ') {
      ++I;
      continue;
    }
    B.push_back(uint8_t(std::stoi(Hex.substr(I, 2), nullptr, 16)));
    I += 2;
  }
  return B;
}

std::string AsText(const TBytesVec& B) {
  return std::string(B.begin(), B.end());
}

// Raw deflate by zlib; Flushes gives the sizes of pieces ended by Flush.
struct TDeflateParams {
  // The defaults are zlib's usual settings: level 6, the default strategy, a 32 KiB window and
  // memory level 8.
  int Level = 6;
  int Strategy = Z_DEFAULT_STRATEGY;
  int WindowBits = 15;
  int MemLevel = 8;
};
// Piece 0 compresses everything in one call; a nonzero Piece feeds that many bytes per call, ends
// each call with Flush and ends the last one with Z_FINISH. A dictionary is set before any input
// is given.
TBytesVec Deflate(const TBytesVec& Data, const TDeflateParams& P, size_t Piece = 0,
                  int Flush = Z_NO_FLUSH, const TBytesVec* Dictionary = nullptr) {
  z_stream Z{};
  // Negative window bits make zlib write raw deflate with no zlib header or trailer, which is the
  // form a ZIP entry holds.
  EXPECT_EQ(deflateInit2(&Z, P.Level, Z_DEFLATED, -P.WindowBits, P.MemLevel, P.Strategy), Z_OK);
  if (Dictionary) deflateSetDictionary(&Z, Dictionary->data(), uInt(Dictionary->size()));
  // deflateBound does not count flush markers, so 8 bytes are added per piece; for example, 3000
  // bytes in pieces of 1 get 24000 more.
  TBytesVec Out(deflateBound(&Z, uLong(Data.size())) + 64 + (Piece ? Data.size() / Piece * 8 : 0));
  Z.next_out = Out.data();
  Z.avail_out = uInt(Out.size());
  size_t Pos = 0;
  // A do-while, so empty data still gets one deflate call with Z_FINISH (Pos == size == 0) and the
  // result is a valid final block.
  do {
    const size_t N = Piece ? std::min(Piece, Data.size() - Pos) : Data.size() - Pos;
    Z.next_in = const_cast<uint8_t*>(Data.data() + Pos);
    Z.avail_in = uInt(N);
    Pos += N;
    const int R = deflate(&Z, Pos == Data.size() ? Z_FINISH : Flush);
    EXPECT_TRUE(R == Z_OK || R == Z_STREAM_END);
  } while (Pos < Data.size());
  // total_out is the count of bytes zlib wrote, so this trims the buffer to the stream.
  Out.resize(Z.total_out);
  deflateEnd(&Z);
  return Out;
}

// Deterministic data of several kinds.
struct TGen {
  std::mt19937 Rng;
  explicit TGen(uint32_t Seed) : Rng(Seed) {}
  // Modulo of the 32-bit draw gives 0..N-1, so N must be nonzero.
  uint32_t Next(uint32_t N) { return uint32_t(Rng() % N); }
  TBytesVec Random(size_t N) {
    TBytesVec B(N);
    for (auto& X : B) X = uint8_t(Rng());
    return B;
  }
  TBytesVec Text(size_t N) {
    static const char* Words[] = {"the",     "archive", "entry",  "of",     "a",        "block",
                                  "deflate", "window",  "code",   "length", "distance", "and",
                                  "with",    "table",   "stream", "bytes",  "\n",       "is"};
    std::string S;
    while (S.size() < N) {
      const uint32_t R = Next(1000);
      // R * R / 1000 packs small R values together before the modulo; for example, R = 300 gives
      // 90, index 0, "the".
      S += Words[(R * R / 1000) % 18]; // skewed word use
      // About one separator in seven is a comma, and about one word in fifty is followed by a
      // number, so the text is not made only of the listed words.
      S += Next(7) ? " " : ", ";
      if (Next(50) == 0) S += std::to_string(Rng());
    }
    // The last word is cut so the result is exactly N bytes.
    S.resize(N);
    return TBytesVec(S.begin(), S.end());
  }
  // Byte frequencies halving from symbol to symbol: codes up to 15 bits.
  TBytesVec Skewed(size_t N) {
    TBytesVec B(N);
    for (auto& X : B) {
      // Setting the top bit keeps the loop finite. K counts trailing zero bits, so each value of K
      // is half as likely as the one before.
      uint32_t R = Rng() | 0x80000000u, K = 0;
      while (!(R & 1) && K < 30) R >>= 1, ++K;
      // K * 7 plus 0 or 1 puts two byte values at each level; for example, K = 2 gives 14 or 15. K
      // stops at 30, so the largest value, 211, fits a byte.
      X = uint8_t(K * 7 + Next(2));
    }
    return B;
  }
  // One random pattern of P bytes is repeated, which gives matches at distance P.
  TBytesVec Period(size_t N, size_t P) {
    TBytesVec Pat = Random(P), B(N);
    for (size_t I = 0; I < N; ++I) B[I] = Pat[I % P];
    return B;
  }
  // Text, random, runs and repeats far back in turn: different block kinds.
  TBytesVec Mixed(size_t N) {
    TBytesVec B;
    while (B.size() < N) {
      TBytesVec Part;
      switch (Next(5)) {
      case 0:
        Part = Text(1000 + Next(20000));
        break;
      case 1:
        Part = Random(500 + Next(8000));
        break;
      case 2:
        Part.assign(100 + Next(5000), uint8_t(Rng()));
        break;
      case 3:
        Part = Skewed(1000 + Next(10000));
        break;
      default:
        // The copy starts between 31769 and 32768 bytes before the current end, close to the
        // farthest distance the window allows. Before 40000 bytes exist, Part stays empty and the
        // loop draws again.
        if (B.size() > 40000) {
          const size_t From = B.size() - 32768 + Next(1000), Len = 200 + Next(3000);
          // The copy is clipped to the bytes already there, since From + Len may pass the end.
          Part.assign(B.begin() + long(From), B.begin() + long(std::min(From + Len, B.size())));
        }
      }
      B.insert(B.end(), Part.begin(), Part.end());
    }
    // This trims the last part, which may overshoot N.
    B.resize(N);
    return B;
  }
};

struct TDataSet {
  std::string Name;
  TBytesVec Data;
};

// The seed is fixed, so every run builds the same sets. Sizes 32767 to 32769 sit around one
// 32768-byte window, and the last set repeats 32000 random bytes so that matches reach 32000 back.
std::vector<TDataSet> DataSets() {
  TGen G(20240501);
  std::vector<TDataSet> S;
  S.push_back({"empty", {}});
  S.push_back({"one byte", {0x5a}});
  S.push_back({"tiny text", G.Text(37)});
  S.push_back({"random 1000", G.Random(1000)});
  S.push_back({"random 40000", G.Random(40000)});
  S.push_back({"one byte repeated", TBytesVec(70000, 0xAA)});
  S.push_back({"period 7", G.Period(40000, 7)});
  S.push_back({"period 300", G.Period(50000, 300)});
  S.push_back({"text 32767", G.Text(32767)});
  S.push_back({"text 32768", G.Text(32768)});
  S.push_back({"text 32769", G.Text(32769)});
  S.push_back({"text 100000", G.Text(100000)});
  S.push_back({"skewed", G.Skewed(60000)});
  S.push_back({"mixed", G.Mixed(150000)});
  TBytesVec Far = G.Random(32000);
  TBytesVec Twice = Far;
  for (int I = 0; I < 2; ++I) Twice.insert(Twice.end(), Far.begin(), Far.end());
  S.push_back({"random repeated 32000 back", Twice});
  return S;
}

const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};

// An ASSERT failure returns only from this helper, and the calling loop goes on with the next
// stream. The true size and CRC are passed, so success needs every byte right.
void ExpectDecodes(const TBytesVec& Data, const TBytesVec& Stream, const std::string& What) {
  const TInflated R = RunInflate(Stream, int32_t(Data.size()), ZCrc(Data), true);
  ASSERT_EQ(R.Code, errNone) << What;
  ASSERT_TRUE(R.Out == Data) << What << ": " << R.Out.size() << " bytes of " << Data.size();
}

TEST(Inflate, DecodesWhatZlibDeflateMakes) {
  int Streams = 0;
  for (const TDataSet& S : DataSets()) {
    // K runs across all level and strategy pairs and cycles window bits 9..15 and memory level
    // 1..9; for example, K = 0 gives 9 and 1, and K = 8 gives 10 and 9.
    int K = 0;
    for (int Level = 0; Level <= 9; ++Level)
      for (int Strategy : kStrategies) {
        const TDeflateParams P{Level, Strategy, 9 + K % 7, 1 + K % 9};
        ++K;
        ExpectDecodes(S.Data, Deflate(S.Data, P),
                      S.Name + " level " + std::to_string(Level) + " strategy " +
                          std::to_string(Strategy) + " window bits " +
                          std::to_string(P.WindowBits));
        ++Streams;
      }
    for (int WindowBits = 9; WindowBits <= 15; ++WindowBits) {
      ExpectDecodes(S.Data, Deflate(S.Data, {6, Z_DEFAULT_STRATEGY, WindowBits, 9}),
                    S.Name + " window bits " + std::to_string(WindowBits));
      ++Streams;
    }
  }
  // 15 data sets times 57 streams (50 level and strategy pairs plus 7 window sizes) give 855.
  EXPECT_GT(Streams, 800);
}

// Long streams cross the driver's input pieces at many places, inside every
// kind of block; each goes through both symbol loops (with BMI2, where the
// processor has it, and without).
TEST(Inflate, LongStreamsAcrossInputPiecesOnBothSymbolLoops) {
  TGen G(23);
  const struct {
    const char* Name;
    TBytesVec Data;
    TDeflateParams P;
  } Cases[] = {
      {"text level 1", G.Text(1500000), {1}},
      {"text level 9", G.Text(2000000), {9}},
      {"random, Huffman only", G.Random(400000), {6, Z_HUFFMAN_ONLY}},
      {"skewed, fixed codes", G.Skewed(500000), {6, Z_FIXED}},
      {"mixed", G.Mixed(1200000), {6}},
      {"mixed, stored", G.Mixed(300000), {0}},
  };
  for (const auto& C : Cases) {
    const TBytesVec Stream = Deflate(C.Data, C.P);
    ASSERT_GT(Stream.size(), 256u * 1024) << C.Name << " " << Stream.size(); // several input pieces
    for (const bool Plain : {false, true}) {
      // Each stream is decoded twice: first with the default symbol loop, then with the plain one.
      InflateUsePlainCode(Plain);
      ExpectDecodes(C.Data, Stream, std::string(C.Name) + (Plain ? ", plain" : ""));
    }
    // The default is set back so that later cases and tests do not run on the plain loop.
    InflateUsePlainCode(false);
  }
}

TEST(Inflate, DecodesTinyStreamsOfEveryKind) {
  TGen G(7);
  // 1500 streams of 0 to 299 bytes; the periodic data uses periods 1 to 5. Parameters cycle with
  // I, so every level, strategy, window size and memory level occurs.
  for (int I = 0; I < 1500; ++I) {
    const size_t N = G.Next(300);
    const TBytesVec Data = I % 3 == 0   ? G.Random(N)
                           : I % 3 == 1 ? G.Text(N)
                                        : G.Period(N, 1 + N % 5);
    const TDeflateParams P{int(I % 10), kStrategies[I % 5], 9 + I % 7, 1 + I % 9};
    ExpectDecodes(Data, Deflate(Data, P), "tiny stream " + std::to_string(I));
  }
}

TEST(Inflate, DecodesFlushedAndReparameterisedMultiBlockStreams) {
  TGen G(11);
  const TBytesVec Data = G.Mixed(200000);
  // Sync, full and partial flushes and Z_BLOCK leave empty stored and fixed
  // blocks and block ends in odd places.
  for (int Flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK})
    for (size_t Piece : {size_t(1), size_t(777), size_t(33000)}) {
      // With a flush after every byte, only the first 3000 bytes are used, since each flush costs
      // a deflate call and extra output bytes.
      const TBytesVec Small(Data.begin(), Data.begin() + (Piece == 1 ? 3000 : long(Data.size())));
      ExpectDecodes(Small, Deflate(Small, {6, Z_DEFAULT_STRATEGY, 15, 8}, Piece, Flush),
                    "flush " + std::to_string(Flush) + " every " + std::to_string(Piece));
    }
  // Level and strategy changed between pieces.
  z_stream Z{};
  ASSERT_EQ(deflateInit2(&Z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The output gets twice the input plus slack; the loop checks only that deflate never returns
  // Z_STREAM_ERROR.
  TBytesVec Out(Data.size() * 2 + 1024);
  Z.next_out = Out.data();
  Z.avail_out = uInt(Out.size());
  for (size_t Pos = 0, I = 0; Pos < Data.size(); ++I) {
    // Pieces grow by 1234 bytes each (9000, 10234, 11468 and so on) until the data runs out.
    const size_t N = std::min<size_t>(9000 + I * 1234, Data.size() - Pos);
    // Level cycles 0..9 and strategy runs through the five with I, so neighbouring pieces are
    // compressed with different settings in one stream.
    deflateParams(&Z, int(I % 10), kStrategies[I % 5]);
    Z.next_in = const_cast<uint8_t*>(Data.data() + Pos);
    Z.avail_in = uInt(N);
    Pos += N;
    ASSERT_NE(deflate(&Z, Pos == Data.size() ? Z_FINISH : Z_NO_FLUSH), Z_STREAM_ERROR);
  }
  Out.resize(Z.total_out);
  deflateEnd(&Z);
  ExpectDecodes(Data, Out, "changing parameters");
}

// A-Z from Offset on, N bytes.
std::string Alphabet(size_t Offset, size_t N) {
  std::string S(N, ' ');
  // For example, Alphabet(25, 3) gives "ZAB".
  for (size_t I = 0; I < N; ++I) S[I] = char('A' + (Offset + I) % 26);
  return S;
}

// One hand-made stream: its hex bytes, the code the decoder must end with, and the exact bytes it
// must have written, also on failure.
struct THandMade {
  const char* What;
  const char* Hex;
  TKivError Code;
  std::string Expected;
};

TEST(Inflate, HandMadeStreams) {
  const THandMade Cases[] = {
      {"one stored block of length 0", "01 00 00 ff ff", errNone, ""},
      {"one stored block", "01 03 00 fc ff 61 62 63", errNone, "abc"},
      {"stored length check fails: the window before it is dropped too",
       "00 02 00 fd ff 61 62 01 01 00 00 00 63", errBadBlock, ""},
      {"block type 3 after a stored block keeps that block's bytes", "00 02 00 fd ff 61 62 07",
       errBadBlock, "ab"},
      {"block type 3", "07", errBadBlock, ""},
      {"three fixed blocks, a match reaching into the previous block", "4a 04 28 09 08 00 4b 06 00",
       errNone, "abbbbc"},
      {"length 258 at distance 1", "4b 1c 05 00", errNone, std::string(259, 'a')},
      {"distance 32768 after exactly one window",
       "73 4c 1a 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 "
       "a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c "
       "82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a "
       "46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 "
       "05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 "
       "8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 "
       "0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 01 f0 "
       "fe 7f 00",
       errNone, "A" + std::string(32767, 'b') + "Abb"},
      {"exactly 32768 bytes",
       "73 4c 1a 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 "
       "a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c "
       "82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a "
       "46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 "
       "05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 "
       "8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 "
       "0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 c1 28 18 05 a3 60 14 8c 82 51 30 0a 46 01 00",
       errNone, "A" + std::string(32767, 'b')},
      {"a match at distance 30001 crossing the window end",
       "73 74 72 76 71 75 73 f7 f0 f4 f2 f6 f1 f5 f3 0f 08 0c 0a 0e 09 0d 0b 8f 88 8c 1a 95 19 95 "
       "19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 "
       "19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 "
       "19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 "
       "19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 "
       "19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 "
       "19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 "
       "19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 "
       "19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 19 95 "
       "19 95 19 95 19 95 19 95 a1 5c 66 f4 c2 d4 2a 00",
       errNone, Alphabet(0, 32600) + Alphabet(25, 258) + "z"},
      {"distance one past the first byte of the entry", "00 02 00 fd ff 61 62 03 22 00",
       errBadBlock, "ab"},
      {"distance reaching exactly the first byte", "00 02 00 fd ff 61 62 03 42 00", errNone,
       "ababa"},
      {"single distance code of length 1",
       "15 c0 01 08 00 00 00 82 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 0a 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 80 5e 2e",
       errNone, "aaaaa"},
      {"two distance codes of length 2: incomplete",
       "00 02 00 fd ff 61 62 15 81 01 04 00 00 00 82 00 00 00 00 00 00 00 00 00 00 00 00 14 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 e8 8b 00",
       errIncompleteCodeSet, "ab"},
      {"all distance lengths 0, literals only",
       "15 80 01 04 00 00 00 82 00 00 00 00 00 00 00 00 00 00 00 00 14 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 e8 61",
       errNone, "ab"},
      {"all distance lengths 0, then a length symbol",
       "00 02 00 fd ff 78 79 15 80 01 04 00 00 00 82 00 00 00 00 00 00 00 00 00 00 00 00 14 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 e8 b1 00",
       errIncompleteCodeSet, "xy"},
      {"code-length repeat 16 as the first symbol repeats 0",
       "15 c0 07 08 00 00 00 83 a0 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 40 9b 18",
       errNone, "ab"},
      {"18 run past the last length",
       "00 02 00 fd ff 61 62 15 80 01 09 00 00 00 82 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 50 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ac 01 04",
       errIncompleteCodeSet, "ab"},
      {"17 run past the last length",
       "00 02 00 fd ff 61 62 15 80 21 08 00 00 00 82 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 50 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ac 41",
       errIncompleteCodeSet, "ab"},
      {"17 run from literal/length into distance lengths",
       "25 c1 31 08 00 00 00 83 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 0a 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 80 b6 43 9c 00",
       errNone, "ababa"},
      {"bytes after the last block are ignored", "01 00 00 ff ff de ad be ef", errNone, ""},
      {"fixed block with symbol 286", "00 02 00 fd ff 78 79 4b 1c 03", errBadBlock, "xy"},
      {"fixed block with symbol 287", "00 02 00 fd ff 78 79 4b 1c 07", errBadBlock, "xy"},
      {"fixed block with distance code 30", "00 02 00 fd ff 78 79 4b 04 3e", errBadBlock, "xy"},
      {"287 lengths, symbol 286 decoded",
       "00 02 00 fd ff 78 79 f5 c0 01 08 00 00 00 82 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 0a 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 06 00 00 00 00 00 00 58 1e",
       errIncompleteCodeSet, "xy"},
      {"288 lengths, 286 and 287 never decoded",
       "fd c0 01 08 00 00 00 82 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 0a 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 80 06 00 00 00 00 00 00 60 71 02",
       errNone, "abbbb"},
      {"32 distance lengths, 30 and 31 never decoded",
       "15 df 01 08 00 00 00 82 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 0a 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 80 5e 00 00 00 00 00 00 00 90 09",
       errNone, "aaaa"},
      {"31 distance lengths, distance code 30 decoded",
       "00 02 00 fd ff 78 79 15 de 01 08 00 00 00 82 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 0a 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 5e 00 00 00 00 00 00 00 64 01",
       errIncompleteCodeSet, "xy"},
      {"over-subscribed literal/length code",
       "00 02 00 fd ff 78 79 05 c0 01 04 00 00 00 00 10 00 00 00 00 00 00 00 00 00 00 00 00 03 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 01",
       errIncompleteCodeSet, "xy"},
      {"incomplete literal/length code",
       "00 02 00 fd ff 78 79 05 c0 01 04 00 00 00 80 20 00 00 00 00 00 00 00 00 00 00 00 00 0f 00 "
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0e",
       errIncompleteCodeSet, "xy"},
      {"over-subscribed code-length code", "00 02 00 fd ff 78 79 15 e0 01 04 00 00 00 40 10 00",
       errIncompleteCodeSet, "xy"},
      {"incomplete code-length code", "00 02 00 fd ff 78 79 15 e0 01 08 00 00 00 00 20 00",
       errIncompleteCodeSet, "xy"},
      {"code-length code without codes", "00 02 00 fd ff 78 79 05 00 00 00", errIncompleteCodeSet,
       "xy"},
      {"one-bit code-length code, its unused code decoded", "00 02 00 fd ff 78 79 05 00 80 c0 3f",
       errIncompleteCodeSet, "xy"},
      {"literal/length code without codes", "00 02 00 fd ff 78 79 05 00 80 e4 7f 1b",
       errIncompleteCodeSet, "xy"},
      {"input ends where zero fill would read as end of block",
       "00 02 00 fd ff 78 79 9b 30 61 c2 84 09", errBadBlock, "xy"},
      {"end of block in the last byte's high bits", "9b 30 61 c2 84 09 13 00", errNone,
       std::string(6, '\x90')},

  };
  for (const THandMade& C : Cases) {
    const TBytesVec Stream = FromHex(C.Hex);
    // A generous declared size and no CRC check: only the decoder speaks.
    const TInflated R = RunInflate(Stream, 1 << 20, 0, false);
    // Size and content are checked separately, so a failure shows which of the two differs.
    EXPECT_EQ(R.Code, C.Code) << C.What;
    EXPECT_EQ(R.Out.size(), C.Expected.size()) << C.What;
    EXPECT_TRUE(AsText(R.Out) == C.Expected) << C.What;
    // Only successful cases are run again with the true size and CRC; failing cases are judged by
    // the decoder's own result alone.
    if (C.Code == errNone) {
      // The same with the entry's true size and CRC.
      const TBytesVec Want(C.Expected.begin(), C.Expected.end());
      EXPECT_EQ(RunInflate(Stream, int32_t(Want.size()), ZCrc(Want), true).Code, errNone) << C.What;
    }
  }
}

// What a stream cut after Cut bytes leaves, told by zlib: every symbol whose
// bits are all there is decoded (T bytes), whole windows are written, and the
// close step writes the window up to where the failing block began (B), as
// the window stands.
TBytesVec ExpectedAfterCut(const TBytesVec& Data, const TBytesVec& Stream, size_t Cut) {
  z_stream Z{};
  // Raw inflate with the full 32 KiB window.
  EXPECT_EQ(inflateInit2(&Z, -15), Z_OK);
  // One byte more than the data, so zlib never stops for lack of output space before the cut input
  // runs out.
  TBytesVec Out(Data.size() + 1);
  Z.next_in = const_cast<uint8_t*>(Stream.data());
  Z.avail_in = uInt(Cut);
  Z.next_out = Out.data();
  Z.avail_out = uInt(Out.size());
  size_t BlockStart = 0;
  for (;;) {
    // Z_BLOCK makes inflate return at block boundaries. Bit 128 of data_type is set right after an
    // end-of-block code, so BlockStart ends as the output count where the last, unfinished block
    // began.
    const int R = inflate(&Z, Z_BLOCK);
    if (Z.data_type & 128) BlockStart = Z.total_out;
    // A cut stream never completes; the loop ends when inflate stops returning Z_OK because the
    // input is used up.
    EXPECT_NE(R, Z_STREAM_END);
    if (R != Z_OK) break;
  }
  const size_t T = Z.total_out;
  inflateEnd(&Z);
  // Worked example: T = 70000 and BlockStart = 60000 give Full = 65536 and Start = 27232. The
  // first 4464 bytes come from the new window data (Data[65536 + I]) and the rest from the
  // previous window still in the buffer (Data[32768 + I]).
  const size_t Full = T / 32768 * 32768, Start = BlockStart % 32768;
  TBytesVec E(Data.begin(), Data.begin() + long(Full));
  for (size_t I = 0; I < Start; ++I)
    E.push_back(I < T - Full ? Data[Full + I] : Data[Full - 32768 + I]);
  if (E.size() > Data.size()) E.resize(Data.size()); // the declared-size limit
  return E;
}

TEST(Inflate, StreamCutShortFailsWithBadBlockKeepingTheWindowBeforeTheBlock) {
  TGen G(3);
  struct TCut {
    std::string Name;
    TBytesVec Data;
    TDeflateParams P;
  };
  const TBytesVec Mixed = G.Mixed(120000);
  const TCut Sets[] = {
      {"fixed", G.Text(900), {6, Z_FIXED}},
      {"dynamic", G.Text(2000), {9}},
      {"stored", G.Random(70000), {0}},
      {"mixed", Mixed, {6}},
      {"mixed, many blocks", Mixed, {1, Z_DEFAULT_STRATEGY, 15, 1}},
      {"run", TBytesVec(80000, 'r'), {6, Z_RLE}},
  };
  for (const TCut& S : Sets) {
    const TBytesVec Stream = Deflate(S.Data, S.P);
    std::vector<size_t> Cuts;
    // Short streams are cut at every length. Longer ones are cut at about 150 even steps plus each
    // of the last 20 lengths, where the final block ends.
    if (Stream.size() <= 1200) {
      for (size_t C = 0; C < Stream.size(); ++C) Cuts.push_back(C);
    } else {
      for (size_t C = 0; C < Stream.size(); C += Stream.size() / 150 + 1) Cuts.push_back(C);
      for (size_t C = Stream.size() - 20; C < Stream.size(); ++C) Cuts.push_back(C);
    }
    for (size_t Cut : Cuts) {
      const TBytesVec Short(Stream.begin(), Stream.begin() + long(Cut));
      // Declared size and CRC stay those of the whole data, so the cut alone decides the outcome.
      const TInflated R = RunInflate(Short, int32_t(S.Data.size()), ZCrc(S.Data), true);
      ASSERT_EQ(R.Code, errBadBlock) << S.Name << " cut at " << Cut;
      ASSERT_TRUE(R.Out == ExpectedAfterCut(S.Data, Stream, Cut))
          << S.Name << " cut at " << Cut << " of " << Stream.size() << ": " << R.Out.size()
          << " bytes";
    }
  }
}

// The decoder's rules, bit by bit and without tables: output through the
// window with the declared-size limit, the error codes of each block kind,
// and what the close step writes after a failure.
class TReferenceInflate {
public:
  // In is held by reference, so its bytes must outlive the model. Declared is the output limit,
  // and Crc is compared only after a successful decode.
  TReferenceInflate(const TBytesVec& In, int64_t Declared, uint32_t Crc)
      : FIn(In), FLimit(Declared), FCrc(Crc) {}

  TKivError Run() {
    bool Last = false;
    do {
      // This is the window position at the block's start. A failed block's window bytes are
      // dropped back to here, or all of them when the failure sets DropWindow.
      const uint32_t Start = FW;
      const TFailure F = Block(Last);
      if (F.Code != errNone) {
        Fail(F.Code);
        FW = F.DropWindow ? 0 : Start;
        break;
      }
    } while (!Last);
    Emit(FWin, FW); // the driver's close step
    // Size and CRC are judged only when decoding succeeded; output of the wrong length or with a
    // wrong CRC both give errBadBlock.
    if (FErr == errNone && (int64_t(Out.size()) != FLimit || ZCrc(Out) != FCrc)) Fail(errBadBlock);
    return FErr;
  }
  TBytesVec Out;

private:
  // DropWindow marks failures after which the close step writes nothing from the window: a
  // stored-length mismatch or a refused write.
  struct TFailure {
    TKivError Code = errNone;
    bool DropWindow = false;
  };
  // Count holds the number of codes per length, Symbols lists symbols by length and then by value
  // (canonical order), and Max is the longest length in use.
  struct THuff {
    int Count[16] = {};
    std::vector<int> Symbols;
    int Max = 0;
  };
  // Decode's results: a symbol was found, a bit pattern matched no code, or the input ended first.
  enum { kOk, kInvalid, kEnded };

  const TBytesVec& FIn;
  // Bit position in In; bits are taken least significant first within each byte.
  size_t FBit = 0;
  // Circular output window. FW is the next slot, and FFull is set after the first wrap; from then
  // on any distance up to 32768 is in reach.
  uint8_t FWin[32768] = {};
  uint32_t FW = 0;
  bool FFull = false;
  int64_t FLimit;
  uint32_t FCrc;
  TKivError FErr = errNone;

  // Only the first error is kept; later ones are ignored.
  void Fail(TKivError E) {
    if (FErr == errNone) FErr = E;
  }
  // Reads N bits, with the first bit read becoming bit 0 of V. It returns false once the input
  // runs out, with V holding only the bits read so far.
  bool Bits(int N, uint32_t& V) {
    V = 0;
    for (int I = 0; I < N; ++I, ++FBit) {
      if (FBit >= FIn.size() * 8) return false;
      V |= uint32_t((FIn[FBit >> 3] >> (FBit & 7)) & 1) << I;
    }
    return true;
  }
  // Past the limit, only the bytes up to the limit are written and errBadBlock is recorded; for
  // example, with 32768 bytes out, a limit of 40000 and 32768 bytes pending, 7232 are written.
  bool Emit(const uint8_t* P, size_t N) {
    if (int64_t(Out.size() + N) > FLimit) {
      Out.insert(Out.end(), P, P + (FLimit - int64_t(Out.size())));
      Fail(errBadBlock);
      return false;
    }
    Out.insert(Out.end(), P, P + N);
    return true;
  }
  // Every 32768 bytes the full window is written out and filling starts over at slot 0.
  bool Put(uint8_t B) {
    FWin[FW++] = B;
    if (FW < 32768) return true;
    FW = 0;
    FFull = true;
    return Emit(FWin, 32768);
  }
  // 0 accepted, 1 incomplete (unless a single one-bit code), 2 over-subscribed.
  static int Build(const uint16_t* L, int N, THuff& H) {
    for (int I = 0; I < N; ++I) ++H.Count[L[I]];
    // Symbols with length 0 get no code.
    H.Count[0] = 0;
    for (int Len = 1; Len <= 15; ++Len)
      for (int I = 0; I < N; ++I)
        if (L[I] == Len) H.Symbols.push_back(I), H.Max = Len;
    // Left counts the codes still free at each length. Lengths {1, 2, 2} give 1 and then 0, so the
    // code is accepted; {1, 1, 1} go below zero (over-subscribed); {2, 2} leave 2 free
    // (incomplete).
    int Left = 1;
    for (int Len = 1; Len <= H.Max; ++Len)
      if ((Left = Left * 2 - H.Count[Len]) < 0) return 2;
    return Left && H.Max != 1 ? 1 : 0;
  }
  // Reads one bit at a time and appends it to Code. First is the first code of the current length,
  // so Code - First below Count[Len] selects Symbols[Index + Code - First]. Past Max bits, no code
  // matched.
  int Decode(const THuff& H, int& Symbol) {
    int Code = 0, First = 0, Index = 0;
    for (int Len = 1; Len <= H.Max; ++Len) {
      uint32_t B;
      if (!Bits(1, B)) return kEnded;
      Code |= int(B);
      if (Code - First < H.Count[Len]) {
        Symbol = H.Symbols[size_t(Index + Code - First)];
        return kOk;
      }
      Index += H.Count[Len];
      First = (First + H.Count[Len]) << 1;
      Code <<= 1;
    }
    return kInvalid;
  }
  // Invalid is the error for undefined symbols or unmatched bit patterns: errBadBlock for fixed
  // blocks and errIncompleteCodeSet for dynamic ones. Input that ends inside a symbol always gives
  // errBadBlock.
  TFailure Codes(const THuff& Lit, const THuff& Dist, TKivError Invalid) {
    // Length symbol S stands for LB[S - 257] plus LE[S - 257] extra bits; for example, symbol 265
    // gives 11 plus one bit, so length 11 or 12.
    static const uint16_t LB[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t LE[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const uint16_t DB[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                  33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                  1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    for (;;) {
      int S;
      uint32_t E;
      int R = Decode(Lit, S);
      if (R != kOk) return {R == kEnded ? errBadBlock : Invalid};
      if (S < 256) {
        // Put fails only after Emit hit the limit, which has already recorded errBadBlock, so Fail
        // discards this errFWrite. DropWindow keeps the close step from writing again.
        if (!Put(uint8_t(S))) return {errFWrite, true};
        continue;
      }
      if (S == 256) return {};
      // Symbols 286 and 287 can have codes (in fixed blocks, or in dynamic blocks with 287 or 288
      // lengths) but stand for nothing.
      if (S >= 286) return {Invalid};
      if (!Bits(LE[S - 257], E)) return {errBadBlock};
      const uint32_t Len = LB[S - 257] + E;
      R = Decode(Dist, S);
      if (R != kOk) return {R == kEnded ? errBadBlock : Invalid};
      // The same holds for distance codes 30 and 31.
      if (S >= 30) return {Invalid};
      // Distance codes below 4 take no extra bits; from 4 on they take S / 2 - 1. For example,
      // code 4 is 5 plus one bit, so distance 5 or 6.
      if (!Bits(S < 4 ? 0 : S / 2 - 1, E)) return {errBadBlock};
      const uint32_t D = DB[S] + E;
      // Before the first wrap, a distance beyond FW would point before the entry's first byte, so
      // it fails rather than copying old window bytes.
      if (!FFull && D > FW) return {errBadBlock};
      // Bytes are copied one at a time, so an overlapping copy with D < Len repeats the bytes just
      // written. The unsigned subtraction and the mask wrap around the window.
      for (uint32_t I = 0; I < Len; ++I)
        if (!Put(FWin[(FW - D) & 32767])) return {errFWrite, true};
    }
  }
  TFailure Block(bool& Last) {
    uint32_t V;
    if (!Bits(1, V)) return {errBadBlock};
    Last = V;
    if (!Bits(2, V)) return {errBadBlock};
    if (V == 0) {
      // A stored block starts at the next byte boundary, so the rest of the current byte is
      // skipped.
      FBit = (FBit + 7) / 8 * 8;
      uint32_t N, NC;
      if (!Bits(16, N) || !Bits(16, NC)) return {errBadBlock};
      // A length whose complement check fails drops the whole window, as the hand-made stored case
      // expects.
      if (N != (~NC & 0xFFFF)) return {errBadBlock, true};
      for (uint32_t I = 0; I < N; ++I) {
        if (!Bits(8, V)) return {errBadBlock};
        if (!Put(uint8_t(V))) return {errFWrite, true};
      }
      return {};
    }
    if (V == 1) {
      uint16_t L[288];
      std::fill(L, L + 144, 8);
      std::fill(L + 144, L + 256, 9);
      std::fill(L + 256, L + 280, 7);
      std::fill(L + 280, L + 288, 8);
      THuff Lit, Dist;
      // Build's result is not checked here because the lengths are fixed. The 30 five-bit distance
      // codes leave two patterns unused, and Decode reports those as kInvalid.
      Build(L, 288, Lit);
      std::fill(L, L + 30, 5);
      Build(L, 30, Dist);
      return Codes(Lit, Dist, errBadBlock);
    }
    if (V == 3) return {errBadBlock};
    uint32_t NL, ND, NB;
    if (!Bits(5, NL) || !Bits(5, ND) || !Bits(4, NB)) return {errBadBlock};
    // NL is 257..288, ND 1..32 and NB 4..19. L holds up to 320 lengths, literal/length lengths
    // first and distance lengths after them, and one run may cross from the first group into the
    // second.
    NL += 257, ND += 1, NB += 4;
    static const uint8_t Order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
    uint16_t L[320] = {};
    for (uint32_t J = 0; J < NB; ++J) {
      if (!Bits(3, V)) return {errBadBlock};
      // Code-length lengths arrive in the fixed Order; those not sent stay 0.
      L[Order[J]] = uint16_t(V);
    }
    THuff CL;
    // The code-length code must be complete (or a single one-bit code) and must have at least one
    // code.
    if (Build(L, 19, CL) != 0 || CL.Max == 0) return {errIncompleteCodeSet};
    uint32_t I = 0, Prev = 0;
    while (I < NL + ND) {
      int S;
      const int R = Decode(CL, S);
      if (R != kOk) return {R == kEnded ? errBadBlock : errIncompleteCodeSet};
      if (S < 16) {
        L[I++] = uint16_t(Prev = uint32_t(S));
        continue;
      }
      uint32_t Run;
      // 16 repeats the previous length 3..6 times, 17 writes 3..10 zeros and 18 writes 11..138
      // zeros. Prev starts at 0, so a leading 16 repeats 0.
      if (!Bits(S == 16 ? 2 : S == 17 ? 3 : 7, Run)) return {errBadBlock};
      Run += S == 18 ? 11 : 3;
      if (S != 16) Prev = 0;
      // A run past NL + ND fails instead of being cut short.
      if (I + Run > NL + ND) return {errIncompleteCodeSet};
      while (Run--) L[I++] = uint16_t(Prev);
    }
    THuff Lit, Dist;
    // The distance lengths start right after the NL literal/length lengths, at L + NL.
    if (Build(L, int(NL), Lit) != 0 || Lit.Max == 0) return {errIncompleteCodeSet};
    if (Build(L + NL, int(ND), Dist) != 0) return {errIncompleteCodeSet};
    return Codes(Lit, Dist, errIncompleteCodeSet);
  }
};

TEST(Inflate, ReferenceModelAgreesWithZlibOnValidStreams) {
  // The model below judges damaged streams; first it must decode good ones.
  TGen G(5);
  // Mixed data gives several kinds of block in one stream.
  const TBytesVec Data = G.Mixed(70000);
  for (int Strategy : kStrategies) {
    const TBytesVec Stream = Deflate(Data, {6, Strategy});
    TReferenceInflate Ref(Stream, int64_t(Data.size()), ZCrc(Data));
    EXPECT_EQ(Ref.Run(), errNone);
    EXPECT_TRUE(Ref.Out == Data);
  }
}

TEST(Inflate, DamagedStreamsEndAsTheRulesSay) {
  TGen G(9);
  struct TSet {
    std::string Name;
    TBytesVec Data;
    TDeflateParams P;
  };
  // Small streams whose output still crosses window ends.
  const TSet Sets[] = {
      {"dynamic", G.Period(70000, 2500), {9}},
      {"dynamic text", G.Text(4000), {6}},
      {"fixed", G.Period(40000, 100), {6, Z_FIXED}},
      {"stored", G.Random(1500), {0}},
      {"huffman only", G.Skewed(3000), {6, Z_HUFFMAN_ONLY}},
      {"run", TBytesVec(66000, 'q'), {6, Z_RLE}},
  };
  std::map<TKivError, int> Seen;
  for (const TSet& S : Sets) {
    const TBytesVec Stream = Deflate(S.Data, S.P);
    for (int Trial = 0; Trial < 250; ++Trial) {
      TBytesVec Bad = Stream;
      // Mostly the first bytes, where the code tables are.
      const size_t Span = Trial % 2 ? std::min<size_t>(Bad.size(), 60) : Bad.size();
      // One to three bits are flipped; on odd trials only within the first 60 bytes.
      for (uint32_t Flips = 1 + G.Next(3); Flips-- > 0;) {
        const size_t Bit = G.Next(uint32_t(Span * 8));
        Bad[Bit / 8] ^= uint8_t(1 << (Bit % 8));
      }
      // The original data's size and CRC are declared, so a flip that decodes to different bytes
      // still fails the CRC check.
      const TInflated R = RunInflate(Bad, int32_t(S.Data.size()), ZCrc(S.Data), true);
      TReferenceInflate Ref(Bad, int64_t(S.Data.size()), ZCrc(S.Data));
      const TKivError Want = Ref.Run();
      ++Seen[R.Code];
      // The decoder must match the model in both the result code and the bytes written.
      ASSERT_EQ(R.Code, Want) << S.Name << " trial " << Trial;
      ASSERT_TRUE(R.Out == Ref.Out) << S.Name << " trial " << Trial << ": " << R.Out.size()
                                    << " bytes, model " << Ref.Out.size();
      // Where zlib accepts the stream the bytes are zlib's (up to the size limit).
      z_stream Z{};
      inflateInit2(&Z, -15);
      // This leaves room for damaged streams that decode to more than the data. If zlib still runs
      // out of space, it does not reach stream end and no comparison is made.
      TBytesVec ZOut(S.Data.size() * 4 + 100000);
      Z.next_in = Bad.data();
      Z.avail_in = uInt(Bad.size());
      Z.next_out = ZOut.data();
      Z.avail_out = uInt(ZOut.size());
      const int ZR = inflate(&Z, Z_FINISH);
      ZOut.resize(Z.total_out);
      inflateEnd(&Z);
      if (ZR == Z_STREAM_END) {
        const bool Intact = ZOut == S.Data;
        if (ZOut.size() > S.Data.size()) ZOut.resize(S.Data.size());
        EXPECT_TRUE(R.Out == ZOut) << S.Name << " trial " << Trial;
        // The decoder must succeed exactly when zlib's output equals the original data.
        EXPECT_EQ(R.Code == errNone, Intact) << S.Name << " trial " << Trial;
      }
    }
  }
  // The flips reached every kind of outcome.
  EXPECT_GT(Seen[errBadBlock], 100);
  EXPECT_GT(Seen[errIncompleteCodeSet], 50);
  EXPECT_GT(Seen[errNone], 0);
}

TEST(Inflate, ReferenceBeforeTheFirstByteFailsInsteadOfCopyingStaleBytes) {
  // A preset dictionary makes zlib refer to bytes before the entry's start.
  TGen G(13);
  const TBytesVec Dictionary = G.Text(20000);
  // Early starts with the first 2000 dictionary bytes, so matches into the dictionary come at
  // once; Late puts 100 such bytes after 3000 random ones.
  const TBytesVec Head(Dictionary.begin(), Dictionary.begin() + 2000);
  TBytesVec Early = Head, Late = G.Random(3000);
  const TBytesVec Tail = G.Random(300);
  Early.insert(Early.end(), Tail.begin(), Tail.end());
  Late.insert(Late.end(), Head.begin(), Head.begin() + 100);
  // Referred to at the first byte (the fast loop) and in the stream's last
  // bytes (the careful path).
  for (const TBytesVec& Data : {Early, Late}) {
    // Leave the dictionary at the end of the window, where a careless decoder
    // would find exactly the bytes it needs (and the CRC would pass).
    TBytesVec Prior = G.Random(32768 - Dictionary.size());
    Prior.insert(Prior.end(), Dictionary.begin(), Dictionary.end());
    // Prior is exactly 32768 bytes, so decoding it first fills one whole window that ends with the
    // dictionary.
    ExpectDecodes(Prior, Deflate(Prior, {6}), "the window's previous contents");
    // The stream is compressed against the dictionary, which is never given to the decoder.
    const TBytesVec Stream = Deflate(Data, {6}, 0, Z_NO_FLUSH, &Dictionary);
    const TInflated R = RunInflate(Stream, int32_t(Data.size()), ZCrc(Data), true);
    EXPECT_EQ(R.Code, errBadBlock) << Data.size();
    EXPECT_TRUE(R.Out.empty()) << Data.size(); // one block: nothing before it
  }
}

TEST(Inflate, OutputStopsAtTheDeclaredSize) {
  TGen G(17);
  const TBytesVec Data = G.Text(100000);
  const TBytesVec Stream = Deflate(Data, {6});
  struct TCase {
    int32_t Declared;
    uint32_t Crc;
    TKivError Code;
    size_t Written;
  } Cases[] = {
      {0, ZCrc(Data), errBadBlock, 0},
      {1000, ZCrc(Data), errBadBlock, 1000},         // inside the first window
      {40000, ZCrc(Data), errBadBlock, 40000},       // inside the second
      {65536, ZCrc(Data), errBadBlock, 65536},       // at a window end
      {100000, ZCrc(Data) ^ 1, errBadBlock, 100000}, // CRC mismatch
      {100001, ZCrc(Data), errBadBlock, 100000},     // shorter than declared
      {100000, ZCrc(Data), errNone, 100000},
  };
  // CheckCrc is not set in these facts; Detail collects the decoder's message so a failure can
  // show it.
  for (const TCase& C : Cases) {
    std::string Detail;
    TBytesVec Out;
    TEntryFacts Facts;
    Facts.Method = 8;
    Facts.CompressedSize = int32_t(Stream.size());
    Facts.UncompressedSize = C.Declared;
    Facts.Crc = C.Crc;
    EXPECT_EQ(DecodeBuffer(Facts, Stream.data(), Stream.size(), Out, &Detail), C.Code)
        << C.Declared << ": " << Detail;
    EXPECT_EQ(Out.size(), C.Written) << C.Declared;
    // std::equal over Out checks that what was written is a prefix of the data.
    EXPECT_TRUE(std::equal(Out.begin(), Out.end(), Data.begin())) << C.Declared;
  }
}

TEST(Inflate, NeverReadsPastTheCompressedSize) {
  // The entry's data followed by other bytes: the decoder must not take them,
  // so a stream whose compressed size is cut short ends with errBadBlock even
  // though the rest of the stream follows in memory.
  TGen G(19);
  const TBytesVec Data = G.Text(50000);
  const TBytesVec Stream = Deflate(Data, {6});
  TEntryFacts Facts;
  Facts.Method = 8;
  // The compressed size is one byte short, while the buffer passed still holds the whole stream.
  Facts.CompressedSize = int32_t(Stream.size() - 1);
  Facts.UncompressedSize = int32_t(Data.size());
  Facts.Crc = ZCrc(Data);
  TBytesVec Out;
  EXPECT_EQ(DecodeBuffer(Facts, Stream.data(), Stream.size(), Out), errBadBlock);
  Facts.CompressedSize = int32_t(Stream.size());
  Out.clear();
  EXPECT_EQ(DecodeBuffer(Facts, Stream.data(), Stream.size(), Out), errNone);
  EXPECT_TRUE(Out == Data);
}

TEST(Inflate, FailedWindowWriteEndsWithFWriteAndWritesNothingMore) {
  // /dev/full accepts opens but refuses every write for lack of space.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TScratchDir Dir;
  TScriptedDialogs Dialogs;
  TGen G(23);
  const TBytesVec Data = G.Text(100000); // three whole windows and a rest
  TZipEntrySpec E;
  E.Name = "full";
  E.Data = Deflate(Data, {6});
  E.Method = 8;
  E.Crc = ZCrc(Data);
  E.Unpacked = int64_t(Data.size());
  WriteFileBytes(Dir / "a.zip", BuildZip({E}));
  TKivZip Zip(nullptr);
  // Extracting into /dev makes the entry named "full" land on /dev/full, which already exists.
  Zip.SetExtractDir("/dev");
  Zip.SetFileSpec("*");
  Zip.SetSetDateTo(CurDate); // leave the device's times alone
  std::vector<TKivError> Errors;
  Zip.OnExtractErr = [&](TObject*&, const std::string&, const std::string&, TKivError Code,
                         bool& Action) {
    Errors.push_back(Code);
    // Answering the exists prompt with true lets extraction go on to the write.
    if (Code == errFExists) Action = true;
  };
  Zip.SetFileName(Dir / "a.zip");
  Zip.Extract("full", 0);
  EXPECT_EQ(Errors, (std::vector<TKivError>{errFExists, errFWrite}));
  // One refused write: neither the decoder nor the close step tries again.
  EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{"Disk Full"});
  // The date setting is set back for later tests.
  Zip.SetSetDateTo(OrigDate);
}

TEST(Inflate, ExtractsWhatInfoZipDeflates) {
  SKIP_WITHOUT_TOOL("zip");
  TScratchDir Dir;
  TGen G(29);
  const std::vector<std::pair<std::string, TBytesVec>> Files = {{"text.txt", G.Text(200000)},
                                                                {"random.bin", G.Random(50000)},
                                                                {"mixed.bin", G.Mixed(90000)},
                                                                {"tiny.txt", G.Text(5)},
                                                                {"empty.txt", {}}};
  fs::create_directories(Dir.Path() / "src");
  for (const auto& [Name, Bytes] : Files) WriteFileBytes(Dir / ("src/" + Name), Bytes);
  // zip packs every file in src at level 6 into a.zip in the parent directory.
  ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir / "src") + " && zip -q -6 ../a.zip *"), 0);
  TKivZip Zip(nullptr);
  Zip.SetExtractDir(Dir / "out");
  Zip.SetFileName(Dir / "a.zip");
  int Failures = 0;
  // Counts every error event; none may occur.
  Zip.OnExtractErr = [&](TObject*&, const std::string&, const std::string&, TKivError, bool&) {
    ++Failures;
  };
  EXPECT_EQ(Zip.Extract("*", 0), errNone);
  EXPECT_EQ(Failures, 0);
  for (const auto& [Name, Bytes] : Files)
    EXPECT_TRUE(ReadFileBytes(Dir / ("out/" + Name)) == Bytes) << Name;
}

} // namespace
