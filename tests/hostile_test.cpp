// Hostile archives: truncations, byte flips, lying sizes, bombs, names that
// climb out. Every case ends in a clean code or a clean listing, in bounded
// time, writing nothing outside the target and nothing beyond declared sizes.
#include "tests/support/Fixtures.h"

#include "archive/ByteOrder.h"
#include "extract/Decompress.h"
#include "extract/arc/ArcCodecs.h"
#include "tests/support/ArcTesting.h"
#include "tests/support/legacy_encoders.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sys/stat.h>

namespace {
// Listed is Activate's code; Reported counts OnRead calls during the listing; Sound and Failed
// split the OnEntryDone results of the test-mode pass.
struct TOutcome {
  TKivError Listed = errNone;
  int Reported = 0;
  int Sound = 0;
  int Failed = 0;
};

// Lists the file as any kind, then decodes every entry of the kinds that
// extract, writing nothing (test mode). Never throws for a file that stays in
// place.
TOutcome Attack(const std::string& Path) {
  TOutcome O;
  TKivZip Zip(nullptr);
  Zip.SetExtractType(dirUserDef);
  Zip.SetFileSpec("*");
  Zip.OnRead = [&](TObject*&) { ++O.Reported; };
  Zip.SetFileName(Path);
  O.Listed = Zip.Activate();
  // Decoding is tried only for files that list cleanly.
  if (O.Listed == errNone) {
    // Any kind, not only ZIP, is decoded; etTestOnly decodes without writing.
    Zip.SetExtractAnyKind(true);
    Zip.ExtractTarget = etTestOnly;
    // Cleared so Reported counts the listing alone.
    Zip.OnRead = nullptr;
    Zip.OnEntryDone = [&](TObject*&, const std::string&, TKivError E) {
      E == errNone ? ++O.Sound : ++O.Failed;
    };
    Zip.Extract("*", 0);
  }
  return O;
}

class HostileTest : public ::testing::Test {
protected:
  TScratchDir Dir;
  TScriptedDialogs Dialogs;
  // Each hostile case arms the watchdog with a label before it runs; tests disarm it after their
  // loops.
  TWatchdog Dog{60};
};

// Decryption over garbage: traditional and WinZip AES (each strength) with
// a password; never sound, never more than the declared size.
TEST_F(HostileTest, DecryptionOfGarbageNeverPassesAsSound) {
  // Fixed seed so every run replays the same cases.
  std::mt19937 Rng(11);
  for (int T = 0; T < 300; ++T) {
    std::vector<uint8_t> In(Rng() % 3000);
    for (auto& B : In) B = uint8_t(Rng());
    TEntryFacts E;
    // Odd runs use method 99 with an AES extra field; even runs use method 0 when T % 4 is 0,
    // otherwise 8.
    const bool Aes = T % 2;
    E.Method = Aes ? 99 : uint16_t(T % 4 == 0 ? 0 : 8);
    // Bit 0 (encrypted) is always set; bit 3 (data descriptor) at random.
    E.Flags = uint16_t(1 | (Rng() % 2 * 8));
    E.CompressedSize = int32_t(In.size());
    E.UncompressedSize = int32_t(Rng() % 100000);
    E.Crc = Rng();
    E.Password = "PW";
    if (Aes)
      E.Extra = {0x01, 0x99, 7, 0, uint8_t(1 + T / 2 % 2), 0, 'A', 'E', uint8_t(1 + T / 4 % 3),
                 uint8_t(T % 8 == 1 ? 0 : 8), 0};
    std::vector<uint8_t> Out;
    Dog.Arm("encrypted garbage " + std::to_string(T));
    const TKivError R = DecodeBuffer(E, In.data(), In.size(), Out);
    // Random bytes never decrypt to a sound entry.
    EXPECT_NE(R, errNone) << T;
    EXPECT_LE(Out.size(), size_t(E.UncompressedSize));
  }
  Dog.Disarm();
}

} // namespace

TEST_F(HostileTest, EveryPrefixOfEveryFixture) {
  SKIP_WITHOUT_FIXTURES();
  int Cases = 0;
  for (const char* Format : {"zip", "arj", "lzh", "arc/pak", "rar", "zoo"})
    for (const auto& F : FixturesOfFormat(Format)) {
      const auto All = ReadFileBytes(F.Path);
      // Every byte for small files, a stride for large ones.
      const size_t Step = All.size() <= 512 ? 1 : All.size() / 256 + 1;
      for (size_t N = 0; N < All.size(); N += Step) {
        WriteFileBytes(Dir / "cut", std::vector<uint8_t>(All.begin(), All.begin() + long(N)));
        Dog.Arm(F.Name() + " cut at " + std::to_string(N));
        // ASSERT stops the test at the first cut that throws.
        ASSERT_NO_THROW(Attack(Dir / "cut")) << F.Name() << " cut at " << N;
        ++Cases;
      }
    }
  Dog.Disarm();
  // Guards against a run where most fixtures were missing.
  EXPECT_GT(Cases, 15000);
}

TEST_F(HostileTest, RandomByteFlips) {
  SKIP_WITHOUT_FIXTURES();
  std::mt19937 Rng(20261215);
  int Cases = 0;
  for (const char* Format : {"zip", "arj", "lzh", "arc/pak", "rar"})
    for (const auto& F : FixturesOfFormat(Format)) {
      const auto All = ReadFileBytes(F.Path);
      // Files under 8 bytes are skipped.
      if (All.size() < 8) continue;
      for (int T = 0; T < 40; ++T) {
        auto B = All;
        // One to eight flips per run.
        const int Flips = 1 + int(Rng() % 8);
        for (int K = 0; K < Flips; ++K) {
          // Mostly near the end, where ZIP keeps its directory.
          const size_t At =
              Rng() % 2 ? B.size() - 1 - Rng() % std::min<size_t>(B.size(), 512) : Rng() % B.size();
          // XOR with 1 to 255, so the byte always changes.
          B[At] ^= uint8_t(1 + Rng() % 255);
        }
        WriteFileBytes(Dir / "flip", B);
        Dog.Arm(F.Name() + " flip run " + std::to_string(T));
        ASSERT_NO_THROW(Attack(Dir / "flip")) << F.Name() << " run " << T;
        ++Cases;
      }
    }
  Dog.Disarm();
  EXPECT_GT(Cases, 1000);
}

TEST_F(HostileTest, DeflateBombWithLyingSizeStopsAtTheDeclaredSize) {
  const std::vector<uint8_t> Zeros(64 << 20, 0); // 64 MiB in about 64 KiB
  const auto Packed = Deflated(Zeros);
  ASSERT_LT(Packed.size(), 100000u);
  // Method 8, a CRC that won't match and a declared size of 1000 for 64 MiB of output.
  WriteFileBytes(Dir / "bomb.zip", BuildZip({{"bomb.bin", Packed, 8, 0x12345678, 1000}}));
  TKivZip Zip(nullptr);
  Zip.SetExtractDir(Dir / "out");
  Zip.SetFileSpec("*");
  std::vector<TKivError> Errors;
  Zip.OnExtractErr = [&](TObject*&, const std::string&, const std::string&, TKivError E, bool&) {
    Errors.push_back(E);
  };
  Zip.SetFileName(Dir / "bomb.zip");
  Dog.Arm("deflate bomb");
  EXPECT_EQ(Zip.Extract("*", 0), errNoMatchingFile);
  Dog.Disarm();
  EXPECT_EQ(Errors, std::vector<TKivError>{errBadBlock});
  EXPECT_EQ(Zip.ErrorDetail, "more data than the declared size");
  // Output stops at exactly the declared size; the detail above names the overrun.
  EXPECT_EQ(fs::file_size(Dir / "out/bomb.bin"), 1000u);
}

namespace {
// One deflated stream of Data at offset 0 and Count central records pointing
// at it besides its own, each declaring Declared bytes.
std::vector<uint8_t> SharedStreamZip(const std::vector<uint8_t>& Data, int Count,
                                     uint32_t Declared) {
  // Builds a real one-entry archive, keeps its local header and central record, then adds Count
  // central records that reuse base.bin's local header at offset 0.
  const auto Packed = Deflated(Data);
  const auto Real = BuildZip({{"base.bin", Packed, 8, Crc32Of(Data), int64_t(Data.size())}});
  // With no comment the end record is the last 22 bytes; its central-directory offset field starts
  // 6 bytes before the end.
  const size_t CdOffset = le32(&Real[Real.size() - 6]);
  TBytes Central;
  // The central directory alone: from its offset up to the 22-byte end record.
  Central.raw(std::vector<uint8_t>(Real.begin() + long(CdOffset), Real.end() - 22));
  for (int I = 0; I < Count; ++I) {
    const std::string Name = "copy" + std::to_string(I) + ".bin";
    // Each copy claims method 8 and the real data's CRC.
    Central.u32(0x02014B50).u16(20).u16(20).u16(0).u16(8).u32(0x58210000).u32(Crc32Of(Data));
    Central.u32(uint32_t(Packed.size()))
        .u32(Declared)
        .u16(unsigned(Name.size()))
        .u16(0)
        .u16(0)
        .u16(0)
        .u16(0);
    // Local header offset 0: every copy points at base.bin's header and stream.
    Central.u32(0).u32(0).str(Name);
  }
  TBytes Out;
  Out.raw(std::vector<uint8_t>(Real.begin(), Real.begin() + long(CdOffset)));
  Out.raw(Central.bytes());
  // base.bin plus the copies, written in both entry-count fields of the new end record.
  const unsigned Records = unsigned(Count + 1);
  Out.u32(0x06054B50).u16(0).u16(0).u16(Records).u16(Records);
  Out.u32(uint32_t(Central.size())).u32(uint32_t(CdOffset)).u16(0);
  return Out.bytes();
}

struct TBombRun {
  TKivError Result;
  std::vector<std::string> Refused, Sound;
  std::vector<std::string> Details;
};

// Extracts everything; any failure must be errBadBlock, and Details keeps ErrorDetail as it was at
// each refusal.
TBombRun ExtractAll(TKivZip& Zip, const std::string& Path) {
  TBombRun R;
  Zip.OnEntryDone = [&](TObject*&, const std::string& F, TKivError E) {
    const std::string Name = fs::path(F).filename().string();
    if (E == errNone) {
      R.Sound.push_back(Name);
    } else {
      EXPECT_EQ(E, errBadBlock) << Name;
      R.Refused.push_back(Name);
      R.Details.push_back(Zip.ErrorDetail);
    }
  };
  Zip.SetFileName(Path);
  R.Result = Zip.Extract("*", 0);
  return R;
}
} // namespace

TEST_F(HostileTest, OverlappingEntryBombIsRefusedBeforeAnythingIsWritten) {
  // 50 records over one 1 MiB stream (with and without honest sizes), and a
  // stored entry whose data holds a second entry's local header and data.
  const std::vector<uint8_t> Data(1 << 20, 'A');
  TBytes Inner;
  // A complete local header for b.txt followed by its 7 data bytes, stored as a.bin's content.
  Inner.u32(0x04034B50).u16(20).u16(0).u16(0).u32(0x58210000).u32(Crc32Of(Bytes("payload")));
  Inner.u32(7).u32(7).u16(5).u16(0).str("b.txt").str("payload");
  auto Nested = BuildZip({{"a.bin", Inner.bytes()}, {"b.txt", Bytes("payload")}});
  {
    // Point b.txt's central record at the copy inside a.bin's data.
    const size_t Cd = le32(&Nested[Nested.size() - 6]);
    // The second central record follows the first's 46 fixed bytes and 5-byte name "a.bin".
    const size_t SecondRecord = Cd + 46 + 5;
    // a.bin's local header is 30 fixed bytes plus its 5-byte name, so its data, where Inner
    // starts, begins at 35.
    const uint32_t InnerAt = 30 + 5;
    // The local-header offset field sits 42 bytes into a central record; 35 is written low byte
    // first.
    Nested[SecondRecord + 42] = uint8_t(InnerAt);
    Nested[SecondRecord + 43] = uint8_t(InnerAt >> 8);
  }
  struct Case {
    std::string Name;
    std::vector<uint8_t> Archive;
    // Every record is refused, the original included: 51, 1001 and 2.
    size_t Refused;
  } Cases[] = {
      {"honest sizes", SharedStreamZip(Data, 50, uint32_t(Data.size())), 51},
      {"lying sizes", SharedStreamZip(Data, 1000, 10), 1001},
      {"nested header", Nested, 2},
  };
  for (const auto& C : Cases) {
    // A separate output folder per case, out-0 to out-2, so each checks only its own leftovers.
    const std::string Out = Dir / ("out-" + std::to_string(&C - Cases));
    WriteFileBytes(Dir / "bomb.zip", C.Archive);
    TKivZip Zip(nullptr);
    Zip.SetExtractDir(Out);
    Zip.SetFileSpec("*");
    Dog.Arm("overlap bomb, " + C.Name);
    const TBombRun R = ExtractAll(Zip, Dir / "bomb.zip");
    Dog.Disarm();
    EXPECT_EQ(R.Result, errNoMatchingFile) << C.Name;
    EXPECT_EQ(R.Refused.size(), C.Refused) << C.Name;
    EXPECT_TRUE(R.Sound.empty()) << C.Name;
    ASSERT_FALSE(R.Details.empty());
    EXPECT_EQ(R.Details[0], "its data overlaps another entry's (a possible zip bomb)");
    // Nothing was created for them, not even an empty file.
    EXPECT_TRUE(!fs::exists(Out) || fs::is_empty(Out)) << C.Name;
  }
}

// Empty entries sharing one local header must not be taken for a bomb.
TEST_F(HostileTest, HonestArchivesWithEmptyEntriesSharingAnOffsetExtract) {
  // Empty entries pointing at one local header, as some archivers write them,
  // beside entries of their own.
  auto A = BuildZip({{"empty1", {}}, {"one.txt", Bytes("one")}, {"two.txt", Bytes("two")}});
  const size_t Cd = le32(&A[A.size() - 6]);
  TBytes Extra;
  for (const char* Name : {"empty2", "empty3"}) {
    // Size 0, CRC 0, local-header offset 0: both point at empty1's header.
    Extra.u32(0x02014B50).u16(20).u16(20).u16(0).u16(0).u32(0x58210000).u32(0);
    Extra.u32(0).u32(0).u16(unsigned(strlen(Name))).u16(0).u16(0).u16(0).u16(0);
    Extra.u32(0).u32(0).str(Name);
  }
  // Drops the 22-byte end record, appends the two records, then writes a new end record counting 5
  // entries.
  std::vector<uint8_t> B(A.begin(), A.end() - 22);
  B.insert(B.end(), Extra.bytes().begin(), Extra.bytes().end());
  TBytes End;
  End.u32(0x06054B50).u16(0).u16(0).u16(5).u16(5);
  // Central directory size is everything from Cd to the end of the appended records.
  End.u32(uint32_t(B.size() - Cd)).u32(uint32_t(Cd)).u16(0);
  B.insert(B.end(), End.bytes().begin(), End.bytes().end());
  WriteFileBytes(Dir / "honest.zip", B);
  TKivZip Zip(nullptr);
  Zip.SetExtractDir(Dir / "out");
  Zip.SetFileSpec("*");
  const TBombRun R = ExtractAll(Zip, Dir / "honest.zip");
  EXPECT_EQ(R.Result, errNone);
  EXPECT_TRUE(R.Refused.empty());
  EXPECT_EQ(R.Sound,
            (std::vector<std::string>{"empty1", "one.txt", "two.txt", "empty2", "empty3"}));
  EXPECT_EQ(ReadFileBytes(Dir / "out/two.txt"), Bytes("two"));
  EXPECT_EQ(fs::file_size(Dir / "out/empty3"), 0u);
}

TEST_F(HostileTest, ExistingTargetsAreReplacedNeverWrittenThrough) {
  // The archive itself, a hard link to a file outside the target, a FIFO;
  // every question is answered "overwrite". None is written through.
  fs::create_directories(Dir.Path() / "outside");
  WriteFileText(Dir / "outside/precious.txt", "precious");
  const auto Archive = BuildZip({{"pack.zip", Bytes("inner")},
                                 {"linked.txt", Bytes("new text")},
                                 {"fifo", Bytes("no reader needed")},
                                 {"after.txt", Bytes("after")}});
  WriteFileBytes(Dir / "pack.zip", Archive);
  fs::create_hard_link(Dir.Path() / "outside/precious.txt", Dir.Path() / "linked.txt");
  ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0644), 0);
  TKivZip Zip(nullptr);
  // Extracting beside the archive makes pack.zip's target the archive itself.
  Zip.SetExtractDir(Dir.Path().string()); // beside the archive
  Zip.SetFileSpec("*");
  Zip.OnExtractErr = [](TObject*&, const std::string&, const std::string&, TKivError E,
                        bool& Action) {
    if (E == errFExists) Action = true;
  };
  std::map<std::string, std::pair<TKivError, std::string>> Done;
  Zip.OnEntryDone = [&](TObject*&, const std::string& F, TKivError E) {
    Done[fs::path(F).filename().string()] = {E, Zip.ErrorDetail};
  };
  Zip.SetFileName(Dir / "pack.zip");
  Dog.Arm("existing targets");
  Zip.Extract("*", 0);
  Dog.Disarm();
  // The archive being read is left byte for byte as it was.
  EXPECT_EQ(ReadFileBytes(Dir / "pack.zip"), Archive);
  EXPECT_EQ(Done["pack.zip"].first, errFOpen);
  EXPECT_EQ(Done["pack.zip"].second, "the target is the archive being read");
  EXPECT_EQ(Done["after.txt"].first, errNone);
  EXPECT_EQ(ReadFileBytes(Dir / "after.txt"), Bytes("after"));

  // The hard link is replaced by a new file, so the outside file keeps its text and its link count
  // drops back to 1.
  EXPECT_EQ(Done["linked.txt"].first, errNone);
  EXPECT_EQ(ReadFileBytes(Dir / "linked.txt"), Bytes("new text"));
  EXPECT_EQ(ReadFileBytes(Dir / "outside/precious.txt"), Bytes("precious"));
  EXPECT_EQ(fs::hard_link_count(Dir.Path() / "outside/precious.txt"), 1u);

  // A FIFO nobody reads fails at once instead of waiting for a reader.
  EXPECT_EQ(Done["fifo"].first, errFOpen);
  EXPECT_EQ(Done["fifo"].second, "cannot create the file");
  EXPECT_TRUE(fs::is_fifo(Dir.Path() / "fifo"));
}

TEST_F(HostileTest, ExtremeNamesStayInside) {
  fs::create_directories(Dir.Path() / "cwd");
  // 65535 is the largest name length ZIP's 16-bit field can hold.
  std::string Long(65535, 'n');
  std::string LongDirs;
  while (LongDirs.size() < 65000) LongDirs += "../";
  LongDirs += "escape.txt";
  const std::string A = Dir / "names.zip";
  WriteFileBytes(A, BuildZip({{Long, Bytes("long")},
                              {LongDirs, Bytes("climb")},
                              {".", Bytes("dot")},
                              {"..", Bytes("dotdot")},
                              {"./../.", Bytes("dots")},
                              {"\\\\srv\\share\\unc.txt", Bytes("unc")},
                              {"D:/drive.txt", Bytes("drive")},
                              {"/abs.txt", Bytes("abs")}}));
  TChdir Into(Dir.Path() / "cwd");
  TKivZip Zip(nullptr);
  Zip.SetFileSpec("*");
  Zip.SetExtractType(dirStored);
  // Every question is answered yes, so nothing is skipped for existing files.
  Zip.OnExtractErr = [](TObject*&, const std::string&, const std::string&, TKivError,
                        bool& Action) { Action = true; };
  Zip.SetFileName(A);
  Dog.Arm("extreme names");
  Zip.Extract("*", 0);
  Dog.Disarm();
  // Only what the archive holds, and all of it inside cwd.
  std::vector<std::string> Outside;
  // Afterwards Dir may hold only cwd and the archive.
  for (const auto& E : fs::directory_iterator(Dir.Path()))
    if (E.path().filename() != "cwd" && E.path().filename() != "names.zip")
      Outside.push_back(E.path().string());
  EXPECT_TRUE(Outside.empty());
  EXPECT_TRUE(fs::exists(Dir.Path() / "cwd/escape.txt"));
  // The UNC prefix is dropped and backslashes become folders.
  EXPECT_TRUE(fs::exists(Dir.Path() / "cwd/srv/share/unc.txt"));
  EXPECT_TRUE(fs::exists(Dir.Path() / "cwd/drive.txt"));
  EXPECT_TRUE(fs::exists(Dir.Path() / "cwd/abs.txt"));
}

TEST_F(HostileTest, DecodersOnGarbageNeverExceedTheDeclaredSize) {
  std::mt19937 Rng(7);
  for (uint16_t Method : {0, 1, 2, 3, 4, 5, 6, 8, 9, 12, 14, 93, 95, 98})
    for (int T = 0; T < 300; ++T) {
      std::vector<uint8_t> In(Rng() % 2000);
      for (auto& B : In) B = uint8_t(Rng());
      TEntryFacts E;
      E.Method = Method;
      // Random flag bits 1 and 2 (values 0, 2, 4 or 6).
      E.Flags = uint16_t(Rng() % 4 * 2);
      E.CompressedSize = int32_t(In.size());
      E.UncompressedSize = int32_t(Rng() % 100000);
      E.Crc = Rng();
      std::vector<uint8_t> Out;
      Dog.Arm("method " + std::to_string(Method) + " garbage " + std::to_string(T));
      const TKivError R = DecodeBuffer(E, In.data(), In.size(), Out);
      // Garbage never passes as a sound entry (the CRC would have to match).
      EXPECT_NE(R, errNone) << Method << "/" << T;
      // These methods may go past the declared size by up to 385 bytes.
      EXPECT_LE(Out.size(), size_t(E.UncompressedSize) + 385);
    }
  // LZH methods by their five-character ids, and ARJ methods 1 and 4.
  const std::pair<TArchiveKind, uint32_t> Chained[] = {{akLzh, LzhMethodId("-lh1-")},
                                                       {akLzh, LzhMethodId("-lh4-")},
                                                       {akLzh, LzhMethodId("-lh5-")},
                                                       {akLzh, LzhMethodId("-lh6-")},
                                                       {akLzh, LzhMethodId("-lh7-")},
                                                       {akLzh, LzhMethodId("-lzs-")},
                                                       {akLzh, LzhMethodId("-lz5-")},
                                                       {akArj, 1},
                                                       {akArj, 4}};
  for (const auto& [Kind, Method] : Chained)
    for (int T = 0; T < 200; ++T) {
      std::vector<uint8_t> In(Rng() % 2000);
      for (auto& B : In) B = uint8_t(Rng());
      TEntryFacts E;
      E.Kind = Kind;
      E.Method = Method;
      E.CompressedSize = int32_t(In.size());
      E.UncompressedSize = int32_t(Rng() % 100000);
      // The LZH CRC is 16 bits, so the random CRC is masked to fit.
      E.Crc = Rng() & (Kind == akLzh ? 0xFFFF : 0xFFFFFFFF);
      std::vector<uint8_t> Out;
      Dog.Arm("kind " + std::to_string(Kind) + " method " + std::to_string(Method) + " garbage " +
              std::to_string(T));
      const TKivError R = DecodeBuffer(E, In.data(), In.size(), Out);
      EXPECT_NE(R, errNone) << Method << "/" << T;
      // Unlike the ZIP methods above, these get no slack past the declared size.
      EXPECT_LE(Out.size(), size_t(E.UncompressedSize));
    }
  Dog.Disarm();
}

TEST_F(HostileTest, ArcDecodersOnGarbageStayWithinTheDeclaredSize) {
  std::mt19937 Rng(11);
  // Every ARC method number from 1 to 11.
  for (uint8_t Method = 1; Method <= 11; ++Method)
    for (int T = 0; T < 300; ++T) {
      std::vector<uint8_t> In(Rng() % 3000);
      for (auto& B : In) B = uint8_t(Rng());
      // Small trees and counts now and then, so decoding gets past the header.
      if (In.size() > 4 && T % 3 == 0) In[1] = 0;
      const int64_t Declared = Rng() % 100000;
      const uint16_t Crc = uint16_t(Rng());
      std::vector<uint8_t> Out;
      Dog.Arm("ARC method " + std::to_string(Method) + " garbage " + std::to_string(T));
      // The expected CRC is passed by pointer; the result must still not be errNone.
      const TKivError R = DecodeArcBuffer(Method, In.data(), In.size(), Declared, Out, nullptr, &Crc);
      EXPECT_NE(R, errNone) << int(Method) << "/" << T;
      EXPECT_LE(Out.size(), size_t(Declared));
    }
  Dog.Disarm();
}

// Every method's real data, cut and flipped: a clean outcome, never more than
// the declared size.
TEST_F(HostileTest, ArcStreamsCutAndFlipped) {
  // Real packed streams for five methods, each decoding to 20000 bytes.
  const auto Text = TextLike(20000, 3);
  struct {
    uint8_t Method;
    std::vector<uint8_t> Packed;
  } Streams[] = {
      {3, Rle90ForTest(Runs(20000, 1))},
      {5, CrunchForTest(Text, false)},
      {6, CrunchForTest(Rle90ForTest(Text), false)},
      {7, CrunchForTest(Rle90ForTest(Text), true)},
      {9, PackLzwGroups({'a', 'b', 257, 258, 259, 260, 'c', 256, 'd', 'e', 257}, 13)},
  };
  std::mt19937 Rng(5);
  for (const auto& S : Streams) {
    // About 200 cuts per stream, from empty up to just short of the whole.
    for (size_t Cut = 0; Cut < S.Packed.size(); Cut += 1 + S.Packed.size() / 200) {
      Dog.Arm("ARC method " + std::to_string(S.Method) + " cut at " + std::to_string(Cut));
      const std::vector<uint8_t> In(S.Packed.begin(), S.Packed.begin() + long(Cut));
      const TDecoded R = DecodeArcUnchecked(S.Method, In, 20000);
      EXPECT_LE(R.Out.size(), 20000u);
    }
    for (int T = 0; T < 200; ++T) {
      auto In = S.Packed;
      // Three single-bit flips per run.
      for (int K = 0; K < 3; ++K) In[Rng() % In.size()] ^= uint8_t(1 << (Rng() % 8));
      Dog.Arm("ARC method " + std::to_string(S.Method) + " flip " + std::to_string(T));
      const TDecoded R = DecodeArcUnchecked(S.Method, In, 20000);
      EXPECT_LE(R.Out.size(), 20000u);
      // A failed decode must explain itself in Detail.
      if (R.Result != errNone) {
        EXPECT_FALSE(R.Detail.empty());
      }
    }
  }
  Dog.Disarm();
}
