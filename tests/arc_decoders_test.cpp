/*
 * Tests the ARC and PAK decoders and the CRC-16 they check against. Archives written by an
 * installed arc are decoded back and checked against nomarch's listing when it is present. Fixture
 * archives are decoded against manifest hashes. Hand-built streams run through RunHandCases to pin
 * each method's edge cases, error wording and partial output. Output of the test crunch encoder
 * for methods 5 to 7 is decoded here, then confirmed by nomarch and arc.
 */
#include "extract/arc/ArcCodecs.h"
#include "extract/Crc16.h"
#include "tests/support/ArcTesting.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Sha256.h"
#include "tests/support/OldArchives.h"
#include "tests/support/legacy_encoders.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

namespace {
// Bytes drawn one by one from a skewed distribution of a few values: what
// Huffman codes shrink best.
std::string Skewed(size_t N, unsigned Seed) {
  std::mt19937 Rng(Seed);
  std::string S;
  while (S.size() < N) {
    // K counts leading 1 bits, capped at 7, so each letter is about half as likely as the one
    // before it: 'e' about half the time.
    unsigned K = 0;
    while (K < 7 && (Rng() & 1)) ++K;
    S += "etaoinsr"[K];
  }
  return S;
}

// Random bytes (the marker byte among them) with long runs between them:
// what run-length coding alone shrinks best.
std::string LongRuns(size_t N, unsigned Seed) {
  std::mt19937 Rng(Seed);
  std::string S;
  while (S.size() < N) {
    // 300 random bytes, then one run of 200 to 499 copies of a byte below 0x90.
    for (int I = 0; I < 300; ++I) S += char(Rng() & 0xFF);
    S.append(200 + Rng() % 300, char(Rng() % 0x90));
  }
  // The last run is cut so the result is exactly N bytes.
  S.resize(N);
  return S;
}

// Methods by member name, as `nomarch -lv` lists them.
std::map<std::string, int> NomarchMethods(const std::string& Path) {
  std::string Out;
  RunCommand("nomarch -lv " + ShellQuote(Path) + " 2>/dev/null", &Out);
  std::map<std::string, int> R;
  std::istringstream In(Out);
  for (std::string Line; std::getline(In, Line);) {
    std::istringstream F(Line);
    std::string Name;
    int Method;
    // Any line starting with a word and an integer counts, so header and total lines drop out
    // unless they happen to fit that shape.
    if (F >> Name >> Method) {
      // Upper-cased so the keys compare with member names as the archives hold them.
      for (char& C : Name) C = char(std::toupper(static_cast<unsigned char>(C)));
      R[Name] = Method;
    }
  }
  return R;
}
} // namespace

TEST(Crc16, KnownValuesAndSlicedAgreesWithBytewise) {
  const auto Check = Bytes("123456789");
  // One fixed check value first. Then random prefixes of several lengths, 0 and the lengths around
  // 4 and 8 included, are compared against the bitwise loop below.
  EXPECT_EQ(Crc16Update(0, Check.data(), Check.size()), 0xBB3D);
  const auto Data = RandomBytes(1000, 5);
  for (size_t Len : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 999u, 1000u}) {
    uint16_t Ref = 0;
    for (size_t I = 0; I < Len; ++I) {
      Ref ^= Data[I];
      // One bit at a time: the plainest form, and the reference the table-driven code must match.
      for (int K = 0; K < 8; ++K) Ref = uint16_t(Ref & 1 ? (Ref >> 1) ^ 0xA001 : Ref >> 1);
    }
    // In two pieces, to show the value carries over.
    const uint16_t Half = Crc16Update(0, Data.data(), Len / 2);
    EXPECT_EQ(Crc16Update(Half, Data.data() + Len / 2, Len - Len / 2), Ref) << Len;
  }
}

// arc 5.21 picks stored, packed, squeezed or crunched per file (squashed with
// q); the inputs are shaped so that each method wins once.
TEST(ArcDecoders, RoundTripsEveryMethodArcWrites) {
  SKIP_WITHOUT_TOOL("arc");
  TScratchDir Dir;
  const std::map<std::string, std::string> Files = {
      {"A_STORED.BIN", Noise(5000, 1)},
      {"B_PACKED.BIN", LongRuns(40000, 2)},
      {"C_SQUEEZ.TXT", Skewed(6000, 3)},
      {"D_CRUNCH.TXT", Words(70000, 4)},
      {"E_MIXED.BIN", Words(150000, 5) + Noise(60000, 6) + Words(150000, 7)},
      {"F_TINY.TXT", "x"},
  };
  // One fixed timestamp for every input file.
  for (const auto& [Name, Body] : Files) MakeFile(Dir, Name, Body, "200101011200.00");
  std::string Names;
  for (const auto& F : Files) Names += " " + F.first;
  // Expected methods are given for some members only: 2 stored, 3 packed, 4 squeezed, 8 crunched,
  // 9 squashed with aq. Members not listed are still decoded and compared.
  struct {
    const char* Command;
    std::map<std::string, int> Expected; // method by member
  } Cases[] = {
      {"a",
       {{"A_STORED.BIN", 2},
        {"B_PACKED.BIN", 3},
        {"C_SQUEEZ.TXT", 4},
        {"D_CRUNCH.TXT", 8},
        {"E_MIXED.BIN", 8},
        {"F_TINY.TXT", 2}}},
      {"aq", {{"D_CRUNCH.TXT", 9}, {"E_MIXED.BIN", 9}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Command);
    const std::string Arc = Dir / "T.ARC";
    // Removed first so each command builds a new archive instead of adding to the last one.
    fs::remove(Arc);
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && arc " + C.Command +
                         " T.ARC" + Names + " >/dev/null 2>&1"),
              0);
    const auto Members = ArcMembers(ReadFileBytes(Arc));
    ASSERT_EQ(Members.size(), Files.size());
    // An empty map turns off the cross-check when nomarch is missing.
    const auto PeerMethods = HaveTool("nomarch") ? NomarchMethods(Arc) : std::map<std::string, int>{};
    for (const auto& M : Members) {
      SCOPED_TRACE(M.Name);
      if (C.Expected.count(M.Name)) {
        EXPECT_EQ(M.Method, C.Expected.at(M.Name));
      }
      if (!PeerMethods.empty()) {
        // at throws if nomarch listed no such member, which fails the test.
        EXPECT_EQ(PeerMethods.at(M.Name), M.Method);
      }
      const auto& Body = Files.at(M.Name);
      const std::vector<uint8_t> Original(Body.begin(), Body.end());
      const TDecoded R = DecodeArcAs(M.Method, M.Data, Original);
      EXPECT_EQ(R.Result, errNone) << R.Detail;
      EXPECT_TRUE(R.Out == Original);
    }
  }
}

// Each member of every ARC and PAK fixture, decoded from its own bytes: the
// SHA-256 the manifest gives where two peers agree, else at least the CRC-16.
TEST(ArcDecoders, FixtureMembersDecodeToTheirManifestHashes) {
  SKIP_WITHOUT_FIXTURES();
  const auto Fixtures = FixturesOfFormat("arc/pak");
  ASSERT_FALSE(Fixtures.empty());
  // Counts hashed members, so a manifest that hashes too few of them cannot pass unnoticed.
  size_t Hashed = 0;
  for (const auto& F : Fixtures) {
    SCOPED_TRACE(F.Name());
    const auto Members = ArcMembers(ReadFileBytes(F.Path));
    const auto& Entries = F.Manifest["entries"];
    for (const auto& E : Entries) {
      // Entries without a SHA-256 are skipped here.
      if (!E.contains("sha256")) continue;
      const std::string Name = E["name"].get<std::string>();
      SCOPED_TRACE(Name);
      const TArcMember* M = nullptr;
      for (const auto& X : Members)
        if (X.Name == Name) M = &X;
      ASSERT_NE(M, nullptr);
      std::vector<uint8_t> Out;
      std::string Detail;
      // The member's stored CRC-16 goes to the decoder along with its data.
      const uint16_t Crc = M->Crc;
      EXPECT_EQ(DecodeArcBuffer(M->Method, M->Data.data(), M->Data.size(), M->Unpacked, Out,
                                &Detail, &Crc),
                errNone)
          << Detail;
      EXPECT_EQ(Sha256Hex(Out), E["sha256"].get<std::string>());
      ++Hashed;
    }
  }
  EXPECT_GE(Hashed, 20u);
}

// Members no two peers agree on, with what this decoder makes of them.
TEST(ArcDecoders, FixtureMembersOnlyOnePeerDecodes) {
  SKIP_WITHOUT_FIXTURES();
  struct {
    const char* Fixture;
    const char* Member;
    TKivError Result;
  } Cases[] = {
      // Only unar decodes this crushed member; its CRC-16 matches.
      {"public/libxmp_depack_arc_pak10.pak", "TESTFILE", errNone},
      // Squeezed zeros followed by their last run once more.
      {"made/arc_squashed_first_is_pak.arc", "ZEROS.BIN", errNone},
      // Listing fixtures holding bytes that are no valid stream.
      {"made/pak_hand_methods_10_11.pak", "CRUSHED.TXT", errBadBlock},
      {"made/pak_hand_methods_10_11.pak", "DISTILL.TXT", errBadBlock},
      {"made/pak_hand_methods_10_11.pak", "SQUASH.TXT", errBadBlock},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Fixture) + " " + C.Member);
    const auto Members = ArcMembers(ReadFileBytes(FixturePath(C.Fixture)));
    const TArcMember* M = nullptr;
    for (const auto& X : Members)
      if (X.Name == C.Member) M = &X;
    ASSERT_NE(M, nullptr);
    std::vector<uint8_t> Out;
    std::string Detail;
    const uint16_t Crc = M->Crc;
    EXPECT_EQ(DecodeArcBuffer(M->Method, M->Data.data(), M->Data.size(), M->Unpacked, Out, &Detail,
                              &Crc),
              C.Result)
        << Detail;
    // A decode that succeeds must reach the declared size; one that fails must say why in Detail.
    if (C.Result == errNone) {
      EXPECT_EQ(Out.size(), M->Unpacked);
    } else {
      EXPECT_FALSE(Detail.empty());
    }
  }
}

namespace {
// One hand-built stream: the method, the input, the declared output size, and the bytes expected
// out even when the decode fails. When it should fail, a phrase the error text must contain is
// given as well.
struct THandCase {
  const char* Name;
  uint8_t Method;
  std::vector<uint8_t> Input;
  int64_t Declared; // -1: the expected output's size
  std::string Output;
  const char* Error = nullptr; // words of the failure
};

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> Parts) {
  std::vector<uint8_t> R;
  for (const auto& P : Parts) R.insert(R.end(), P.begin(), P.end());
  return R;
}

// Bits one at a time, in reading order.
std::vector<std::pair<uint32_t, unsigned>> BitString(const std::string& S) {
  std::vector<std::pair<uint32_t, unsigned>> R;
  // Each '0' or '1' character becomes a one-bit code with that value.
  for (char C : S) R.push_back({uint32_t(C - '0'), 1});
  return R;
}

// A squeeze tree and its code bits (least significant first).
std::vector<uint8_t> Squeezed(const std::vector<std::pair<int, int>>& Nodes,
                              const std::vector<std::pair<uint32_t, unsigned>>& Bits) {
  TBytes B;
  // Header: the node count, then each node's two children as 16-bit values. Negative children,
  // which are leaves and the end mark, wrap to their 16-bit two's-complement form.
  B.u16(unsigned(Nodes.size()));
  for (const auto& [L, R] : Nodes) B.u16(unsigned(L) & 0xFFFF).u16(unsigned(R) & 0xFFFF);
  return Cat({B.bytes(), PackCodes(Bits)});
}

// Distill: a tree of four leaves ('a' 00, 'b' 01, end 10, match of 3 11)
// with 9-bit entries, then Bits in reading order.
std::vector<uint8_t> Distilled(const std::string& Bits, std::vector<uint32_t> Entries = {},
                               unsigned Width = 9) {
  if (Entries.empty()) Entries = {6 + 'a', 6 + 'b', 6 + 256, 6 + 257, 0, 2};
  // The entry count goes first in 16 bits, then Width in 8 bits, then each entry in Width bits,
  // then the data bits.
  std::vector<std::pair<uint32_t, unsigned>> Codes = {{uint32_t(Entries.size()), 16}, {Width, 8}};
  for (uint32_t E : Entries) Codes.push_back({E, Width});
  for (const auto& B : BitString(Bits)) Codes.push_back(B);
  return PackCodes(Codes);
}

// The first 256 slots crunching gives single bytes, and the slot of the
// string "aa" once "a" is known.
std::set<uint32_t> ByteSlots() {
  std::set<uint32_t> R;
  for (int B = 0; B < 256; ++B) {
    const auto P = CrunchForTest({uint8_t(B)}, false);
    // A single byte crunches to one 12-bit code, read from the first byte and the high nibble of
    // the second.
    R.insert(uint32_t(P[0]) << 4 | P[1] >> 4);
  }
  return R;
}
uint32_t Code12(const std::vector<uint8_t>& P, size_t I) {
  const size_t Bit = I * 12;
  const uint32_t W = uint32_t(P[Bit / 8]) << 8 | (Bit / 8 + 1 < P.size() ? P[Bit / 8 + 1] : 0);
  return Bit % 8 ? W & 0xFFF : W >> 4;
}

std::vector<uint32_t> Repeat(uint32_t Code, size_t N) {
  return std::vector<uint32_t>(N, Code);
}
std::vector<uint32_t> Join(std::vector<uint32_t> A, const std::vector<uint32_t>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// Decodes each case with DecodeArcUnchecked at the declared size, then checks the result, the
// error wording and the bytes produced. Output is compared even on failure, so each case also
// fixes how much is written before the error.
void RunHandCases(const std::vector<THandCase>& Cases) {
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const int64_t Declared = C.Declared >= 0 ? C.Declared : int64_t(C.Output.size());
    const TDecoded R = DecodeArcUnchecked(C.Method, C.Input, Declared);
    if (C.Error) {
      EXPECT_EQ(R.Result, errBadBlock);
      EXPECT_NE(R.Detail.find(C.Error), std::string::npos) << R.Detail;
    } else {
      EXPECT_EQ(R.Result, errNone) << R.Detail;
    }
    const std::string Out(R.Out.begin(), R.Out.end());
    // On a mismatch, reports the size and the last 12 bytes rather than the whole output.
    EXPECT_TRUE(Out == C.Output) << Out.size() << " bytes, ending "
                                 << Out.substr(Out.size() > 12 ? Out.size() - 12 : 0);
  }
}
} // namespace

TEST(ArcDecoders, RunLengthEdges) {
  // Built with an explicit length so the string holds both bytes.
  const std::string A90("A\x90", 2);
  // A byte, 0x90 and a count give that many copies of the byte in all, and a count of 0 is a
  // literal 0x90.
  RunHandCases({
      {"plain bytes", 3, Bytes("abc"), -1, "abc"},
      {"a run", 3, {'A', 0x90, 5}, -1, "AAAAA"},
      {"a count of 1 adds nothing", 3, {'A', 0x90, 1, 'B'}, -1, "AB"},
      {"0x90 0x00 is a literal 0x90", 3, {'A', 0x90, 0}, -1, A90},
      // arc and nomarch repeat the byte before the literal, unar the 0x90.
      {"a run right after the literal", 3, {'A', 0x90, 0, 0x90, 4}, -1, A90 + "AAA"},
      {"a run before any byte repeats 0", 3, {0x90, 3, 'x'}, -1, std::string(2, '\0') + "x"},
      {"a run of 255", 3, {'z', 0x90, 255}, -1, std::string(255, 'z')},
      {"marker at the very end", 3, {'A', 0x90}, 1, "A", "marker without its count"},
      {"run beyond the declared size", 3, {'A', 0x90, 200}, 10, std::string(10, 'A'),
       "more data than the declared size"},
      {"stored beyond the declared size", 2, Bytes("abcdef"), 4, "abcd",
       "more data than the declared size"},
      {"old stored", 1, Bytes("abcdef"), -1, "abcdef"},
  });
}

TEST(ArcDecoders, SqueezeEdges) {
  // Byte C is stored as -(C + 1), so leaves run from -1 to -256 and -257 ends the data.
  const int End = -257;
  const auto Leaf = [](char C) { return -(int(uint8_t(C)) + 1); };
  // Bit 0 takes a node's left child and bit 1 its right, starting from node 0. In "nodes in a
  // loop", 352 zero bits cycle between nodes 0 and 1 without ever reaching a leaf.
  RunHandCases({
      {"a tree of one symbol", 4, Squeezed({{Leaf('x'), End}}, BitString("000001")), -1, "xxxxx"},
      {"an empty tree ends at once", 4, Squeezed({}, {}), -1, ""},
      {"two levels", 4,
       Squeezed({{1, Leaf('a')}, {Leaf('b'), End}}, BitString("1" "00" "1" "01")), -1, "aba"},
      {"runs pass the run-length stage", 4,
       Squeezed({{1, Leaf('q')}, {Leaf('\x90'), 2}, {Leaf('\x04'), End}}, BitString("1" "00" "010" "011")),
       -1, "qqqq"},
      {"stops at the declared size", 4, Squeezed({{Leaf('x'), End}}, BitString("0000000")), 3, "xxx"},
      {"data cut inside a code ends it", 4,
       Squeezed({{1, Leaf('a')}, {Leaf('b'), End}}, BitString("11111110")), 9, "aaaaaaa"},
      {"a child outside the tree", 4, Squeezed({{1, End}}, BitString("1")), 1, "",
       "points outside itself"},
      {"a leaf beyond the alphabet", 4, Squeezed({{-300, End}}, BitString("1")), 1, "",
       "names no byte"},
      {"more than 256 nodes", 4, Cat({{1, 1}, std::vector<uint8_t>(257 * 4, 0)}), 1, "",
       "more than 256 nodes"},
      {"cut inside the tree", 4, {2, 0, 1, 0, 0xFF}, 1, "", "ends inside its tree"},
      {"nodes in a loop", 4, Squeezed({{1, End}, {0, 0}}, {{0, 32}, {0, 32}, {0, 32}, {0, 32}, {0, 32}, {0, 32}, {0, 32}, {0, 32}, {0, 32}, {0, 32}, {0, 32}}),
       1, "", "longer than its tree"},
  });
}

TEST(ArcDecoders, CrunchEdges) {
  const auto Slots = ByteSlots();
  // Also confirms that single bytes take 256 distinct codes.
  ASSERT_EQ(Slots.size(), 256u);
  // "aaaa" is sent as a, "aa", a: the second code names the string it defines.
  const auto KwK = CrunchForTest(Bytes("aaaa"), false);
  // The second code names a slot the decoder has not filled yet, and it lies outside the
  // single-byte codes.
  const uint32_t Aa = Code12(KwK, 1);
  EXPECT_EQ(Slots.count(Aa), 0u);
  uint32_t Free = 0;
  while (Slots.count(Free) || Free == Aa) ++Free;
  const uint32_t A = Code12(KwK, 0);
  // Method 5 crunches bytes as they are, 6 and 7 crunch the run-length-coded form, and 7 uses the
  // other hash.
  RunHandCases({
      {"a code used as it is defined", 5, KwK, -1, "aaaa"},
      {"the same, faster hash", 7, CrunchForTest(Rle90ForTest(Bytes("abababababab")), true), -1,
       "abababababab"},
      {"runs after the table", 6, CrunchForTest(Rle90ForTest(Bytes("xyyyyyyyyyyz")), false), -1,
       "xyyyyyyyyyyz"},
      {"a code never defined", 5, PackCodesMsb({{A, 12}, {Free, 12}}), 5, "a",
       "code not yet defined"},
      {"a first code never defined", 5, PackCodesMsb({{Free, 12}}), 5, "", "code not yet defined"},
      {"half a byte at the end is padding", 5, PackCodesMsb({{A, 12}, {A, 12}, {A, 12}}), -1,
       "aaa"},
  });
}

TEST(ArcDecoders, LzwEdges) {
  // 3839 strings fill 9 to 12 bits; method 9 then reads 13-bit codes.
  const auto Fill = Repeat('x', 3840);
  const std::string Xs(3840, 'x');
  // Method 9 reads 13-bit groups with no header. Method 8 gives its width in a first byte and
  // sends its output through the run-length stage. Code 256 clears the table, so strings start at
  // 257: 'a', 257, 'b' decodes as a, aa, b.
  RunHandCases({
      {"a code used as it is defined", 9, PackLzwGroups({'a', 257, 'b'}, 13), -1, "aaab"},
      {"strings of strings", 9, PackLzwGroups({'a', 'b', 257, 259, 'c'}, 13), -1, "abababac"},
      {"method 8 names its width and runs follow", 8,
       Cat({{12}, PackLzwGroups({'a', 0x90, 6, 'b'}, 12)}), -1, "aaaaaab"},
      // The rest of the group after 256 holds codes that would fail if read.
      {"a table clear skips the rest of its group", 8,
       Cat({{12}, PackLzwGroups({'a', 'b', 256, 'c', 'c', 257, 'd'}, 12)}), -1, "abccccd"},
      {"the 13-bit switch", 9, PackLzwGroups(Join(Fill, {4000, 'y', 4097}), 13), -1,
       Xs + "xx" + "y" + "xxy"},
      {"12 bits stay 12 in method 8", 8, Cat({{12}, PackLzwGroups(Join(Fill, {4000, 'y'}), 12)}),
       -1, Xs + "xx" + "y"},
      {"a code beyond the next string", 9, PackLzwGroups({'a', 300}, 13), 5, "a",
       "code not yet defined"},
      {"a string code first", 9, PackLzwGroups({257}, 13), 5, "", "starts with a string code"},
      {"another width in method 8's header", 8, Cat({{13}, PackLzwGroups({'a'}, 13)}), 1, "",
       "another code width"},
      {"no data at all", 9, {}, 0, ""},
  });
}

TEST(ArcDecoders, CrushEdges) {
  // A flag bit 0 comes before an 8-bit literal and 1 before a string code. String code 0 ends the
  // data, and the code width grows with the strings defined, from 1 bit here up to 3.
  RunHandCases({
      {"literals, a string and the end", 10,
       PackCodes({{0, 1}, {'A', 8}, {0, 1}, {'B', 8}, {1, 1}, {1, 1}, {1, 1}, {0, 2}}), -1, "ABAB"},
      {"a code used as it is defined", 10,
       PackCodes({{0, 1}, {'A', 8}, {1, 1}, {1, 1}, {1, 1}, {0, 1}}), -1, "AAA"},
      {"runs follow", 10,
       PackCodes({{0, 1}, {'A', 8}, {0, 1}, {0x90, 8}, {0, 1}, {4, 8}, {1, 1}, {0, 2}}), -1,
       "AAAA"},
      {"the end at once", 10, PackCodes({{1, 1}, {0, 1}}), -1, ""},
      {"a string code first", 10, PackCodes({{1, 1}, {1, 1}}), 3, "", "code not yet defined"},
      // Five literals define four strings; 3-bit codes could name seven.
      {"a code beyond the next string", 10,
       PackCodes({{0, 1}, {'A', 8}, {0, 1}, {'B', 8}, {0, 1}, {'C', 8}, {0, 1}, {'D', 8}, {0, 1},
                  {'E', 8}, {1, 1}, {7, 3}}),
       9, "ABCDE", "code not yet defined"},
      {"cut before the end code", 10, PackCodes({{0, 1}, {'A', 8}}), 1, "A",
       "ends before its end code"},
  });
}

TEST(ArcDecoders, DistillEdges) {
  RunHandCases({
      {"literals and the end", 11, Distilled("00" "01" "00" "10"), -1, "aba"},
      // At 2 bytes out a distance has no extra bits: symbol 1 is distance 2.
      {"an overlapping match", 11, Distilled("00" "01" "11" "0100" "10"), -1, "ababa"},
      // From 4 bytes out one extra bit: symbol 0 and bit 1 are distance 2.
      {"a match with an extra bit", 11, Distilled("00" "01" "00" "01" "11" "000" "1" "10"), -1,
       "abababa"},
      {"a distance before the first byte reads zeros", 11, Distilled("00" "11" "0100" "10"), -1,
       std::string("a\0a\0", 4)},
      {"too few entries", 11, Distilled("10", {6 + 256}), 1, "", "impossible size"},
      {"too many entries", 11, Distilled("10", std::vector<uint32_t>(700, 6 + 256)), 1, "",
       "impossible size"},
      {"an entry names the last position", 11, Distilled("10", {5, 6 + 'b', 6 + 256, 6 + 257, 0, 2}),
       1, "", "points outside itself"},
      {"entries wider than 16 bits", 11, Distilled("10", {}, 17), 1, "", "wider than 16 bits"},
      // The tree takes 78 bits: these cuts fall on the byte boundary.
      {"cut inside a match", 11, Distilled("00" "01" "11" "11"), 5, "ab", "inside a match"},
      {"cut before the end code", 11, Distilled("00" "01" "00" "01" "00"), 9, "ababa",
       "ends before its end code"},
  });
}

// Methods 5-7 from the test encoder, and method 1's shorter header: no
// archiver here writes them, so nomarch and arc, which read them, confirm
// the archives.
TEST(ArcDecoders, RoundTripsCrunchedAndOldStoredWithPeersAgreeing) {
  struct TData {
    const char* Name;
    std::vector<uint8_t> Bytes;
  };
  const std::vector<TData> Data = {
      {"TEXT.TXT", TextLike(60000, 1)}, // fills the table
      {"RUNS.BIN", Runs(20000, 2)},
      {"RANDOM.BIN", RandomBytes(6000, 3)},
      {"BINARY.BIN", BinaryLike(40000, 4)},
      {"AAAA.TXT", std::vector<uint8_t>(5000, 'a')},
      {"EMPTY.TXT", {}},
  };
  std::vector<TArcEntry> Entries;
  for (uint8_t Method : {5, 6, 7}) {
    for (const auto& D : Data) {
      SCOPED_TRACE(std::to_string(Method) + " " + D.Name);
      // Methods 6 and 7 crunch the run-length-coded bytes, and 5 the bytes as they are.
      const auto Packed =
          CrunchForTest(Method == 5 ? D.Bytes : Rle90ForTest(D.Bytes), Method == 7);
      const TDecoded R = DecodeArcAs(Method, Packed, D.Bytes);
      EXPECT_EQ(R.Result, errNone) << R.Detail;
      EXPECT_TRUE(R.Out == D.Bytes);
      // arc itself never crunched an empty file, and cannot read one back.
      if (D.Bytes.empty()) continue;
      TArcEntry E;
      E.Name = std::to_string(Method) + D.Name;
      E.Data = Packed;
      E.Unpacked = int64_t(D.Bytes.size());
      E.Method = Method;
      E.Crc = Crc16Of(D.Bytes);
      Entries.push_back(E);
    }
  }
  // Method 1: no unpacked size, so 25 bytes of header.
  const auto Old = Bytes("old stored data\r\n");
  TBytes A;
  // Header of 1 + 1 + 13 + 4 + 2 + 2 + 2 = 25 bytes: marker 0x1A, method 1, a name padded to 13
  // bytes, the packed size, two 16-bit fields and the CRC-16. The data follows, stored as is.
  A.u8(0x1A).u8(1).str(std::string("OLD.TXT") + std::string(6, '\0')).u32(uint32_t(Old.size()));
  A.u16(0x2A21).u16(0x6000).u16(Crc16Of(Old)).raw(Old);
  auto Archive = Cat({A.bytes(), BuildArc(Entries)});
  const auto Members = ArcMembers(Archive);
  // The hand-built member comes first, then every built entry.
  ASSERT_EQ(Members.size(), Entries.size() + 1);
  // Three methods times five non-empty inputs.
  EXPECT_EQ(Entries.size(), 15u);
  EXPECT_EQ(Members[0].Method, 1);
  const TDecoded R = DecodeArcAs(1, Members[0].Data, Old);
  EXPECT_EQ(R.Result, errNone) << R.Detail;
  EXPECT_TRUE(R.Out == Old);

  // Everything above runs without peers; the rest needs nomarch.
  if (!HaveTool("nomarch")) GTEST_SKIP() << "nomarch not installed";
  TScratchDir Dir;
  WriteFileBytes(Dir / "T.ARC", Archive);
  std::map<std::string, std::vector<uint8_t>> Expected = {{"OLD.TXT", Old}};
  // nomarch does not know method 7; arc tests it below.
  for (uint8_t Method : {5, 6})
    for (const auto& D : Data)
      if (!D.Bytes.empty()) Expected[std::to_string(Method) + D.Name] = D.Bytes;
  for (const auto& [Name, Bytes] : Expected) {
    SCOPED_TRACE(Name);
    std::string Lower = Name, Out;
    for (char& C : Lower) C = char(std::tolower(static_cast<unsigned char>(C)));
    // The member's bytes are captured from standard output, asked for by its lower-case name.
    RunCommand("nomarch -p " + ShellQuote(Dir / "T.ARC") + " " + Lower + " 2>/dev/null", &Out);
    EXPECT_TRUE(std::vector<uint8_t>(Out.begin(), Out.end()) == Bytes) << Out.size();
  }
  if (HaveTool("arc")) {
    std::string Out;
    // arc's own test pass covers the whole archive, methods 7 and 1 included, and must exit with
    // 0.
    EXPECT_EQ(RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && arc t T.ARC 2>&1", &Out), 0)
        << Out;
  }
}
