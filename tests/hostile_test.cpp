// Hostile archives: truncations, byte flips, lying sizes, bombs, names that
// climb out. Every case ends in a clean code or a clean listing, in bounded
// time, writing nothing outside the target and nothing beyond declared sizes.
#include "tests/support/Fixtures.h"

#include "extract/Decompress.h"

#include <gtest/gtest.h>
#include <random>
#include <zlib.h>

namespace {
std::vector<uint8_t> Bytes(const std::string& S) {
  return {S.begin(), S.end()};
}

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
  if (O.Listed == errNone) {
    Zip.SetExtractAnyKind(true);
    Zip.ExtractTarget = etTestOnly;
    Zip.OnRead = nullptr;
    Zip.OnEntryDone = [&](TObject*&, const std::string&, TKivError E) {
      E == errNone ? ++O.Sound : ++O.Failed;
    };
    Zip.Extract("*", 0);
  }
  return O;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& In) {
  z_stream S{};
  deflateInit2(&S, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> Out(deflateBound(&S, uLong(In.size())));
  S.next_in = const_cast<Bytef*>(In.data());
  S.avail_in = uInt(In.size());
  S.next_out = Out.data();
  S.avail_out = uInt(Out.size());
  deflate(&S, Z_FINISH);
  Out.resize(S.total_out);
  deflateEnd(&S);
  return Out;
}

class HostileTest : public ::testing::Test {
protected:
  TScratchDir Dir;
  TScriptedDialogs Dialogs;
  TWatchdog Dog{60};
};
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
        ASSERT_NO_THROW(Attack(Dir / "cut")) << F.Name() << " cut at " << N;
        ++Cases;
      }
    }
  Dog.Disarm();
  EXPECT_GT(Cases, 15000);
}

TEST_F(HostileTest, RandomByteFlips) {
  SKIP_WITHOUT_FIXTURES();
  std::mt19937 Rng(20261215);
  int Cases = 0;
  for (const char* Format : {"zip", "arj", "lzh", "arc/pak", "rar"})
    for (const auto& F : FixturesOfFormat(Format)) {
      const auto All = ReadFileBytes(F.Path);
      if (All.size() < 8) continue;
      for (int T = 0; T < 40; ++T) {
        auto B = All;
        const int Flips = 1 + int(Rng() % 8);
        for (int K = 0; K < Flips; ++K) {
          // Mostly near the end, where ZIP keeps its directory.
          const size_t At =
              Rng() % 2 ? B.size() - 1 - Rng() % std::min<size_t>(B.size(), 512) : Rng() % B.size();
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
  const auto Packed = Deflate(Zeros);
  ASSERT_LT(Packed.size(), 100000u);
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
  EXPECT_EQ(fs::file_size(Dir / "out/bomb.bin"), 1000u);
}

TEST_F(HostileTest, OverlappingEntriesWithLyingSizesWriteNoMoreThanDeclared) {
  // One local entry, a thousand central records pointing at it, each
  // declaring 10 bytes of what is really 1 MiB.
  const std::vector<uint8_t> Data(1 << 20, 'A');
  const auto Packed = Deflate(Data);
  std::vector<TZipEntrySpec> E = {{"base.bin", Packed, 8, Crc32Of(Data), int64_t(Data.size())}};
  auto Zip1 = BuildZip(E);
  // Rebuild the directory with many records sharing local offset 0.
  const size_t LocalEnd = 30 + 8 + Packed.size();
  TBytes Out;
  Out.raw(std::vector<uint8_t>(Zip1.begin(), Zip1.begin() + long(LocalEnd)));
  TBytes Central;
  const int Count = 1000;
  for (int I = 0; I < Count; ++I) {
    const std::string Name = "copy" + std::to_string(I) + ".bin";
    Central.u32(0x02014B50).u16(20).u16(20).u16(0).u16(8).u32(0x58210000).u32(Crc32Of(Data));
    Central.u32(uint32_t(Packed.size()))
        .u32(10)
        .u16(unsigned(Name.size()))
        .u16(0)
        .u16(0)
        .u16(0)
        .u16(0);
    Central.u32(0).u32(0).str(Name);
  }
  Out.raw(Central.bytes());
  Out.u32(0x06054B50)
      .u16(0)
      .u16(0)
      .u16(Count)
      .u16(Count)
      .u32(uint32_t(Central.size()))
      .u32(uint32_t(LocalEnd))
      .u16(0);
  WriteFileBytes(Dir / "overlap.zip", Out.bytes());
  TKivZip Zip(nullptr);
  Zip.SetExtractDir(Dir / "out");
  int Failed = 0;
  Zip.OnExtractErr = [&](TObject*&, const std::string&, const std::string&, TKivError E, bool&) {
    EXPECT_EQ(E, errBadBlock);
    ++Failed;
  };
  Zip.SetFileName(Dir / "overlap.zip");
  Dog.Arm("overlapping bomb");
  EXPECT_EQ(Zip.Extract("*", 0), errNoMatchingFile);
  Dog.Disarm();
  EXPECT_EQ(Failed, Count);
  uintmax_t Total = 0;
  for (const auto& F : fs::directory_iterator(Dir.Path() / "out")) Total += F.file_size();
  EXPECT_EQ(Total, uintmax_t(Count) * 10);
}

TEST_F(HostileTest, ExtremeNamesStayInside) {
  fs::create_directories(Dir.Path() / "cwd");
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
  Zip.OnExtractErr = [](TObject*&, const std::string&, const std::string&, TKivError,
                        bool& Action) { Action = true; };
  Zip.SetFileName(A);
  Dog.Arm("extreme names");
  Zip.Extract("*", 0);
  Dog.Disarm();
  // Only what the archive holds, and all of it inside cwd.
  std::vector<std::string> Outside;
  for (const auto& E : fs::directory_iterator(Dir.Path()))
    if (E.path().filename() != "cwd" && E.path().filename() != "names.zip")
      Outside.push_back(E.path().string());
  EXPECT_TRUE(Outside.empty());
  EXPECT_TRUE(fs::exists(Dir.Path() / "cwd/escape.txt"));
  EXPECT_TRUE(fs::exists(Dir.Path() / "cwd/srv/share/unc.txt"));
  EXPECT_TRUE(fs::exists(Dir.Path() / "cwd/drive.txt"));
  EXPECT_TRUE(fs::exists(Dir.Path() / "cwd/abs.txt"));
}

TEST_F(HostileTest, DecodersOnGarbageNeverExceedTheDeclaredSize) {
  std::mt19937 Rng(7);
  for (uint16_t Method : {0, 1, 2, 3, 4, 5, 6, 8, 9})
    for (int T = 0; T < 300; ++T) {
      std::vector<uint8_t> In(Rng() % 2000);
      for (auto& B : In) B = uint8_t(Rng());
      TEntryFacts E;
      E.Method = Method;
      E.Flags = uint16_t(Rng() % 4 * 2);
      E.CompressedSize = int32_t(In.size());
      E.UncompressedSize = int32_t(Rng() % 100000);
      E.Crc = Rng();
      std::vector<uint8_t> Out;
      Dog.Arm("method " + std::to_string(Method) + " garbage " + std::to_string(T));
      const TKivError R = DecodeBuffer(E, In.data(), In.size(), Out);
      // Garbage never passes as a sound entry (the CRC would have to match).
      EXPECT_NE(R, errNone) << Method << "/" << T;
      EXPECT_LE(Out.size(), size_t(E.UncompressedSize) + 385);
    }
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
      E.Crc = Rng() & (Kind == akLzh ? 0xFFFF : 0xFFFFFFFF);
      std::vector<uint8_t> Out;
      Dog.Arm("kind " + std::to_string(Kind) + " method " + std::to_string(Method) + " garbage " +
              std::to_string(T));
      const TKivError R = DecodeBuffer(E, In.data(), In.size(), Out);
      EXPECT_NE(R, errNone) << Method << "/" << T;
      EXPECT_LE(Out.size(), size_t(E.UncompressedSize));
    }
  Dog.Disarm();
}
