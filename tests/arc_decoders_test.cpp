#include "extract/arc/ArcCodecs.h"
#include "extract/common/Crc16.h"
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
std::vector<uint8_t> Text(const std::string& S) {
  return {S.begin(), S.end()};
}

// Bytes drawn one by one from a skewed distribution of a few values: what
// Huffman codes shrink best.
std::string Skewed(size_t N, unsigned Seed) {
  std::mt19937 Rng(Seed);
  std::string S;
  while (S.size() < N) {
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
    for (int I = 0; I < 300; ++I) S += char(Rng() & 0xFF);
    S.append(200 + Rng() % 300, char(Rng() % 0x90));
  }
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
    if (F >> Name >> Method) {
      for (char& C : Name) C = char(std::toupper(static_cast<unsigned char>(C)));
      R[Name] = Method;
    }
  }
  return R;
}
} // namespace

TEST(Crc16, KnownValuesAndSlicedAgreesWithBytewise) {
  const auto Check = Text("123456789");
  EXPECT_EQ(Crc16Update(0, Check.data(), Check.size()), 0xBB3D);
  const auto Data = RandomBytes(1000, 5);
  for (size_t Len : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 999u, 1000u}) {
    uint16_t Ref = 0;
    for (size_t I = 0; I < Len; ++I) {
      Ref ^= Data[I];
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
  for (const auto& [Name, Body] : Files) MakeFile(Dir, Name, Body, "200101011200.00");
  std::string Names;
  for (const auto& F : Files) Names += " " + F.first;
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
    fs::remove(Arc);
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && arc " + C.Command +
                         " T.ARC" + Names + " >/dev/null 2>&1"),
              0);
    const auto Members = ArcMembers(ReadFileBytes(Arc));
    ASSERT_EQ(Members.size(), Files.size());
    const auto PeerMethods = HaveTool("nomarch") ? NomarchMethods(Arc) : std::map<std::string, int>{};
    for (const auto& M : Members) {
      SCOPED_TRACE(M.Name);
      if (C.Expected.count(M.Name)) {
        EXPECT_EQ(M.Method, C.Expected.at(M.Name));
      }
      if (!PeerMethods.empty()) {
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
  size_t Hashed = 0;
  for (const auto& F : Fixtures) {
    SCOPED_TRACE(F.Name());
    const auto Members = ArcMembers(ReadFileBytes(F.Path));
    const auto& Entries = F.Manifest["entries"];
    for (const auto& E : Entries) {
      if (!E.contains("sha256")) continue;
      const std::string Name = E["name"].get<std::string>();
      SCOPED_TRACE(Name);
      const TArcMember* M = nullptr;
      for (const auto& X : Members)
        if (X.Name == Name) M = &X;
      ASSERT_NE(M, nullptr);
      std::vector<uint8_t> Out;
      std::string Detail;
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
    if (C.Result == errNone) {
      EXPECT_EQ(Out.size(), M->Unpacked);
    } else {
      EXPECT_FALSE(Detail.empty());
    }
  }
}
