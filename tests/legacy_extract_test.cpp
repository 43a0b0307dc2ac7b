// The legacy methods end to end: real archives, declared sizes and CRCs, and
// write failures.
#include "tests/support/Fixtures.h"
#include "tests/support/LegacyTesting.h"
#include "tests/support/Sha256.h"
#include "tests/support/legacy_encoders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {
// Methods 1 to 6 cover shrink (1), the four reduce factors (2 to 5, as the table below uses 2 for
// factor 1 and 5 for factor 4) and implode (6); manifest entries without a method read as -1 and
// are left out.
bool IsLegacyMethod(int M) {
  return M >= 1 && M <= 6;
}
} // namespace

// Fixed digests check the hash helper itself, since later tests compare extracted bytes against
// manifest digests through it; the million-byte input runs through many blocks.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Sha256Hex(Bytes("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex(Bytes("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first padded block.
  EXPECT_EQ(Sha256Hex(Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Sha256Hex(std::vector<uint8_t>(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(LegacyExtraction, RealArchivesMatchThePeersSha256) {
  SKIP_WITHOUT_FIXTURES();
  // Counts are kept per method so the closing loop can require at least one checked entry for each
  // of methods 1 to 6; operator[] starts missing methods at zero.
  std::map<int, size_t> CheckedPerMethod;
  for (const auto& F : FixturesOfFormat("zip")) {
    std::vector<nlohmann::json> Legacy;
    if (!F.Manifest.contains("entries")) continue;
    for (const auto& E : F.Manifest["entries"])
      if (IsLegacyMethod(E.value("method", -1)) && E.contains("sha256")) Legacy.push_back(E);
    if (Legacy.empty()) continue;
    SCOPED_TRACE(F.Name());
    TScratchDir Dir;
    // Results are keyed by entry name, so each manifest entry is looked up by its ManifestName.
    const auto Got = ExtractAllFrom(F.Path, Dir / "out");
    for (const auto& E : Legacy) {
      const std::string Name = ManifestName(E);
      SCOPED_TRACE(Name);
      const auto It = Got.find(Name);
      ASSERT_NE(It, Got.end());
      EXPECT_EQ(It->second.Result, errNone) << It->second.Detail;
      EXPECT_EQ(Sha256Hex(It->second.Bytes), E["sha256"].get<std::string>());
      ++CheckedPerMethod[E["method"].get<int>()];
    }
  }
  // Shrink, the four reduce factors and both implode settings are all there.
  for (int M = 1; M <= 6; ++M) EXPECT_GT(CheckedPerMethod[M], 0u) << "method " << M;
}

// Each method gets four entries from the same packed bytes: one sound, one with a wrong CRC, one
// whose declared size is too small and one whose declared size is too large.
TEST(LegacyExtraction, DeclaredSizeAndCrcAreChecked) {
  const auto Data = TextLike(50000, 71);
  struct TMethod {
    const char* Name;
    uint16_t Method, Flags;
    std::vector<uint8_t> Packed;
  } Methods[] = {{"shrink", 1, 0, Shrink(Data)},
                 {"reduce 1", 2, 0, Reduce(Data, 1)},
                 {"reduce 4", 5, 0, Reduce(Data, 4)},
                 {"implode 4K/2", 6, 0, Implode(Data, false, false)},
                 {"implode 8K/3", 6, 6, Implode(Data, true, true)}};
  std::vector<TZipEntrySpec> Entries;
  for (const auto& M : Methods) {
    auto E = LegacyEntry(std::string(M.Name) + " sound.x", M.Method, M.Flags, M.Packed, Data);
    Entries.push_back(E);
    E.Name = std::string(M.Name) + " crc.x";
    // XOR with 1 flips the lowest bit, so the stored CRC always differs from the real one.
    E.Crc ^= 1;
    Entries.push_back(E);
    E = LegacyEntry(std::string(M.Name) + " shorter.x", M.Method, M.Flags, M.Packed, Data);
    E.Unpacked -= 1000;
    Entries.push_back(E);
    E.Name = std::string(M.Name) + " longer.x";
    // E still holds the shortened size, so with 50000 bytes of data this gives 49000 + 2000 =
    // 51000, which is 1000 more than the true size.
    E.Unpacked += 2000;
    Entries.push_back(E);
  }
  const auto Got = ExtractAll(BuildZip(Entries));
  ASSERT_EQ(Got.size(), Entries.size());
  for (const auto& M : Methods) {
    SCOPED_TRACE(M.Name);
    const std::string N = M.Name;
    EXPECT_EQ(Got.at(N + " sound.x").Result, errNone);
    EXPECT_EQ(Got.at(N + " crc.x").Result, errBadBlock);
    EXPECT_EQ(Got.at(N + " crc.x").Detail, "CRC mismatch");
    EXPECT_EQ(Got.at(N + " shorter.x").Result, errBadBlock);
    // Output may run at most 385 bytes past the declared size: 49000 + 385 = 49385 bytes.
    EXPECT_LE(Got.at(N + " shorter.x").Bytes.size(), Data.size() - 1000 + 385);
    EXPECT_EQ(Got.at(N + " longer.x").Result, errBadBlock);
  }
}

// A file-size limit makes every write past 100000 bytes fail, as a full disk
// would: each decoder stops at once, so one message per entry.
TEST(LegacyExtraction, WriteFailureStopsEachDecoderWithOneMessage) {
  // At 400000 bytes, every entry's output is larger than the 100000-byte limit set below.
  const auto Data = TextLike(400000, 72);
  const std::vector<TZipEntrySpec> Entries = {
      LegacyEntry("S.TXT", 1, 0, Shrink(Data), Data),
      LegacyEntry("R.TXT", 3, 0, Reduce(Data, 2), Data),
      LegacyEntry("I2.TXT", 6, 0, Implode(Data, false, false), Data),
      LegacyEntry("I3.TXT", 6, 6, Implode(Data, true, true), Data)};
  TScratchDir Dir;
  WriteFileBytes(Dir / "w.zip", BuildZip(Entries));

  TScriptedDialogs Dialogs;
  std::map<std::string, TExtractedEntry> Got;
  {
    rlimit Old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Old), 0);
    rlimit Limited = Old;
    Limited.rlim_cur = 100000;
    // SIGXFSZ is ignored before the limit is lowered, so a write past the limit fails with an
    // error instead of ending the test process.
    const auto OldSignal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Limited), 0);
    Got = ExtractAllFrom(Dir / "w.zip", Dir / "out");
    // The old limit and signal handler are restored right after extraction, so later file writes
    // are not capped.
    setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, OldSignal);
  }
  ASSERT_EQ(Got.size(), Entries.size());
  for (const auto& E : Entries) {
    SCOPED_TRACE(E.Name);
    EXPECT_EQ(Got.at(E.Name).Result, errFWrite);
    EXPECT_LE(Got.at(E.Name).Bytes.size(), 100000u);
  }
  // The scripted dialogs record each message shown, and there must be exactly one per failing
  // entry.
  EXPECT_EQ(Dialogs.Shown().size(), Entries.size());
}
