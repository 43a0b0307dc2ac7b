// ARJ and LZH archives made at test time by arj and jlha's lha, and the
// shared fixtures, extracted through the component and compared byte for
// byte; the road's rules on names, directories, links and permissions.
#include "archive/ByteOrder.h"
#include "extract/Crc16.h"
#include "tests/support/OldArchives.h"
#include "tests/support/Sha256.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace {
struct TRun {
  TKivError Result = errNone;
  std::map<std::string, TKivError> Done; // OnEntryDone, by target path
  std::map<std::string, std::string> Details;
};

// Extracts Name (or the Index-th entry) of Archive below Out with stored
// paths; existing files are replaced.
TRun ExtractInto(const std::string& Archive, const fs::path& Out, const std::string& Name = "*",
                 uint16_t Index = 0, bool AnyKind = true) {
  TRun R;
  TChdir Into(Out);
  TKivZip Zip(nullptr);
  Zip.SetExtractAnyKind(AnyKind);
  Zip.SetExtractType(dirStored);
  Zip.SetFileSpec("*");
  Zip.SetFileName(Archive);
  Zip.OnExtractErr = [&](TObject*&, const std::string& F, const std::string&, TKivError E,
                         bool& Action) {
    if (E == errFExists) Action = true;
    R.Details[F] = Zip.ErrorDetail;
  };
  Zip.OnEntryDone = [&](TObject*&, const std::string& F, TKivError E) { R.Done[F] = E; };
  R.Result = Zip.Extract(Name, Index);
  return R;
}

std::string FileText(const fs::path& P) {
  const std::vector<uint8_t> B = ReadFileBytes(P.string());
  return {B.begin(), B.end()};
}

// The files every round trip packs: sizes around each history, runs,
// text, noise and a few MB of both.
std::map<std::string, std::string> SampleFiles() {
  std::string Big =
      Words(1500000, 3) + Noise(400000, 4) + std::string(300000, 'z') + Words(800000, 5);
  return {
      {"empty.bin", ""},
      {"one.bin", "x"},
      {"runs.bin", std::string(70000, 'a') + std::string(90000, 'b') + "c"},
      {"text.txt", Words(150000, 2)},
      {"noise.bin", Noise(70000, 6)},
      {"big.bin", Big},
      {"sub/dir/a_file_name_longer_than_thirteen_bytes.text", Words(5000, 7)},
  };
}

void MakeSamples(const TScratchDir& Src) {
  for (const auto& [Name, Text] : SampleFiles()) MakeFile(Src, Name, Text, "202001020304.05");
}

void ExpectSamplesIn(const fs::path& Out, const TRun& R) {
  EXPECT_EQ(R.Result, errNone);
  for (const auto& [Name, Text] : SampleFiles()) {
    SCOPED_TRACE(Name);
    const fs::path P = Out / Name;
    ASSERT_TRUE(fs::exists(P));
    const std::string Got = FileText(P);
    EXPECT_EQ(Got.size(), Text.size());
    EXPECT_TRUE(Got == Text);
    EXPECT_EQ(R.Done.at(P.string()), errNone);
  }
}
} // namespace

TEST(ArjRoundTrip, EveryMethodOfArjExtracts) {
  SKIP_WITHOUT_TOOL("arj");
  TScopedTZ Utc("UTC");
  TScratchDir Src;
  MakeSamples(Src);
  MakeFile(Src, "exec.sh", "#!/bin/sh\n", "202001020304.05");
  fs::permissions(Src / "exec.sh", fs::perms(04755));
  for (int M = 0; M <= 4; ++M) {
    SCOPED_TRACE("method " + std::to_string(M));
    TScratchDir Out;
    const std::string Arc = Out / "t.arj";
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Src.Path().string()) + " && arj a -r -y -m" +
                         std::to_string(M) + " " + ShellQuote(Arc) + " '*' >/dev/null 2>&1"),
              0);
    const TRun R = ExtractInto(Arc, Out.Path());
    ExpectSamplesIn(Out.Path(), R);
    // Unix permissions come back, never the set-user-id bit; the time too.
    struct stat St;
    ASSERT_EQ(::stat((Out / "exec.sh").c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((Out / "text.txt").c_str(), &St), 0);
    EXPECT_EQ(St.st_mtime, 1577934245); // 2020-01-02 03:04:05 UTC
  }
}

TEST(LzhRoundTrip, LhaMethodsAtEveryHeaderLevel) {
  SKIP_WITHOUT_TOOL("lha");
  TScratchDir Src;
  MakeSamples(Src);
  fs::create_directories(Src.Path() / "emptydir");
  std::string Names;
  for (const auto& [Name, Text] : SampleFiles())
    if (Name.find('/') == std::string::npos) Names += " " + Name;
  for (const char* Method : {"o5", "o6", "o7", "z"}) {
    for (int Level : {0, 1, 2}) {
      SCOPED_TRACE(std::string(Method) + " level " + std::to_string(Level));
      TScratchDir Out;
      const std::string Arc = Out / "t.lzh";
      // jlha takes the level before the method letter; sub/ goes in whole.
      ASSERT_EQ(RunCommand("cd " + ShellQuote(Src.Path().string()) + " && lha a" +
                           std::to_string(Level) + Method + " " + ShellQuote(Arc) + Names +
                           " sub emptydir >/dev/null 2>&1"),
                0);
      const std::vector<uint8_t> Raw = ReadFileBytes(Arc);
      ASSERT_GT(Raw.size(), 22u);
      EXPECT_EQ(Raw[20], Level);
      const TRun R = ExtractInto(Arc, Out.Path());
      ExpectSamplesIn(Out.Path(), R);
      EXPECT_TRUE(fs::is_directory(Out.Path() / "emptydir"));
    }
  }
}

// Every ARJ and LZH fixture entry decodes to the SHA-256 its manifest gives;
// directories are created, links written as their target's text.
TEST(LhaFixtures, EveryEntryMatchesItsSha256) {
  SKIP_WITHOUT_FIXTURES();
  TScriptedDialogs Dialogs;
  int Checked = 0;
  for (const char* Format : {"arj", "lzh"}) {
    for (const auto& F : FixturesOfFormat(Format)) {
      SCOPED_TRACE(F.Name());
      TScratchDir Out;
      const TRun R = ExtractInto(F.Path, Out.Path());
      for (const auto& E : F.Manifest.value("entries", nlohmann::json::array())) {
        const std::string Path = E["path"].get<std::string>();
        SCOPED_TRACE(Path);
        if (!E.contains("sha256")) continue;
        const std::string Stored = CleanStoredPath(Path);
        const fs::path Target = Out.Path() / Stored;
        // No file system here takes a 2568-byte name; the entry fails to open.
        if (Stored.size() > 255) {
          EXPECT_EQ(R.Done.at(Target.string()), errFOpen);
          continue;
        }
        ASSERT_TRUE(fs::exists(Target));
        EXPECT_EQ(Sha256OfFile(Target.string()), E["sha256"].get<std::string>());
        ++Checked;
      }
      for (const auto& [Name, Code] : R.Done) {
        if (Name.size() < 255 + Out.Path().string().size()) {
          EXPECT_EQ(Code, errNone) << Name;
        }
      }
    }
  }
  EXPECT_GE(Checked, 30);
}

TEST(LhaFixtures, DirectoriesAndLinksOfLhaForUnix) {
  SKIP_WITHOUT_FIXTURES();
  for (const char* Name :
       {"public/libarchive_test_read_format_lha_header0.lzh",
        "public/libarchive_test_read_format_lha_header1.lzh", "public/commons_test-msdos-l0.lha",
        "public/commons_test-msdos-l1.lha"}) {
    SCOPED_TRACE(Name);
    TScratchDir Out;
    const TRun R = ExtractInto(FixturePath(Name), Out.Path());
    EXPECT_EQ(R.Result, errNone);
    const std::string N = Name;
    if (N.find("libarchive") != std::string::npos) {
      EXPECT_TRUE(fs::is_directory(Out.Path() / "dir"));
      // The link "dir2/symlink1|../file1" becomes a plain file holding its
      // target: no link is made that could lead out of the directory.
      const fs::path Link = Out.Path() / "dir2" / "symlink1";
      ASSERT_TRUE(fs::exists(fs::symlink_status(Link)));
      EXPECT_FALSE(fs::is_symlink(fs::symlink_status(Link)));
      EXPECT_EQ(FileText(Link), "../file1");
    } else {
      EXPECT_TRUE(fs::is_directory(Out.Path() / "dir1" / "dir1-1"));
      EXPECT_TRUE(fs::is_regular_file(Out.Path() / "dir1" / "dir1-2" / "test2.txt"));
    }
  }
}

// ---------------------------------------------------------------- the road

namespace {
// A level-2 LZH header with the given extensions (type, data), then Data
// stored (-lh0-) with its CRC-16.
std::vector<uint8_t> Level2Entry(const std::string& Id,
                                 const std::vector<std::pair<uint8_t, std::string>>& Ext,
                                 const std::string& Data, uint32_t UnixTime = 1577934245) {
  TBytes All;
  for (const auto& [Type, Text] : Ext) All.u16(unsigned(1 + Text.size() + 2)).u8(Type).str(Text);
  All.u16(0);
  const std::vector<uint8_t> D(Data.begin(), Data.end());
  TBytes H;
  H.str(Id).u32(uint32_t(D.size())).u32(uint32_t(D.size())).u32(UnixTime).u8(0x20).u8(2);
  H.u16(Crc16Update(0, D.data(), D.size())).u8('U');
  TBytes Out;
  Out.u16(unsigned(2 + H.size() + All.size())).raw(H.bytes()).raw(All.bytes()).raw(D);
  return Out.bytes();
}

std::string Mode(uint16_t M) {
  return std::string(1, char(M & 0xFF)) + char(M >> 8);
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> Parts) {
  std::vector<uint8_t> All;
  for (const auto& P : Parts) All.insert(All.end(), P.begin(), P.end());
  All.push_back(0);
  return All;
}
} // namespace

TEST(LhaRoad, DesignedDefaultRefusesEveryKindButZip) {
  TScratchDir Dir;
  const std::string Arc = Dir / "t.lzh";
  WriteFileBytes(Arc, Join({Level2Entry("-lh0-", {{1, "a.txt"}}, "hello")}));
  const TRun Off = ExtractInto(Arc, Dir.Path(), "*", 0, false);
  EXPECT_EQ(Off.Result, errUnsupported);
  EXPECT_FALSE(fs::exists(Dir.Path() / "a.txt"));
  const TRun On = ExtractInto(Arc, Dir.Path(), "*", 0, true);
  EXPECT_EQ(On.Result, errNone);
  EXPECT_EQ(FileText(Dir.Path() / "a.txt"), "hello");

  // Stored only when on.
  TKivZip Zip(nullptr);
  auto Has = [&] {
    for (const auto& P : Zip.StoredProperties())
      if (P.Name == "ExtractAnyKind") return P.Value == "True";
    return false;
  };
  EXPECT_FALSE(Has());
  Zip.ReadProperty("ExtractAnyKind", "True");
  EXPECT_TRUE(Zip.ExtractAnyKind());
  EXPECT_TRUE(Has());
}

TEST(LhaRoad, SelectionByNameWildcardAndIndex) {
  TScratchDir Dir;
  const std::string Arc = Dir / "t.lzh";
  WriteFileBytes(Arc, Join({Level2Entry("-lh0-", {{1, "a.txt"}}, "one"),
                            Level2Entry("-lh0-", {{1, "b.dat"}}, "two"),
                            Level2Entry("-lh0-", {{1, "c.txt"}}, "three")}));
  struct TCase {
    const char* Name;
    uint16_t Index;
    TKivError Result;
    std::vector<std::string> Written;
  };
  const TCase Cases[] = {
      {"b.dat", 0, errNone, {"b.dat"}},     {"*.txt", 0, errNone, {"a.txt", "c.txt"}},
      {"", 3, errNone, {"c.txt"}},          {"", 4, errIndexOutOfRange, {}},
      {"none.*", 0, errNoMatchingFile, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + " #" + std::to_string(C.Index));
    TScratchDir Out;
    const TRun R = ExtractInto(Arc, Out.Path(), C.Name, C.Index);
    EXPECT_EQ(R.Result, C.Result);
    std::vector<std::string> Written;
    for (const auto& E : fs::directory_iterator(Out.Path()))
      Written.push_back(E.path().filename().string());
    std::sort(Written.begin(), Written.end());
    EXPECT_EQ(Written, C.Written);
  }
}

// Names from the extension headers stay below the chosen directory; the
// permissions lose set-user-id, set-group-id and sticky; a link entry is
// written as a file with its target as text; a damaged entry does not stop
// the others.
TEST(LhaRoad, HostileEntriesStayInside) {
  TScratchDir Dir;
  const std::string Arc = Dir / "t.lzh";
  std::vector<uint8_t> Bad = Level2Entry("-lh0-", {{1, "bad.txt"}}, "bad");
  Bad[21] ^= 0xFF; // its CRC-16
  WriteFileBytes(
      Arc, Join({Level2Entry("-lh0-", {{2, std::string("..\xFF..\xFF") + "etc"}, {1, "x"}}, "dots"),
                 Level2Entry("-lh0-", {{1, "/abs.txt"}}, "abs"),
                 Level2Entry("-lh0-", {{1, "mode.sh"}, {0x50, Mode(0106755)}}, "m"),
                 Level2Entry("-lhd-", {{1, "up|../../outside"}}, ""), Bad,
                 Level2Entry("-lh9-", {{1, "unknown.bin"}}, "???"),
                 Level2Entry("-lh0-", {{1, "after.txt"}}, "after")}));

  TScratchDir Out;
  const fs::path Inner = Out.Path() / "inner";
  fs::create_directories(Inner);
  const TRun R = ExtractInto(Arc, Inner);
  EXPECT_EQ(FileText(Inner / "etc" / "x"), "dots");
  EXPECT_EQ(FileText(Inner / "abs.txt"), "abs");
  struct stat St;
  ASSERT_EQ(::stat((Inner / "mode.sh").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0755u);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(Inner / "up")));
  EXPECT_EQ(FileText(Inner / "up"), "../../outside");
  EXPECT_EQ(R.Done.at((Inner / "bad.txt").string()), errBadBlock);
  EXPECT_EQ(R.Details.at((Inner / "bad.txt").string()), "CRC mismatch");
  EXPECT_EQ(R.Done.at((Inner / "unknown.bin").string()), errUnknownCompression);
  EXPECT_FALSE(fs::exists(Inner / "unknown.bin"));
  EXPECT_EQ(FileText(Inner / "after.txt"), "after");
  // Nothing beside the chosen directory.
  std::vector<std::string> Beside;
  for (const auto& E : fs::directory_iterator(Out.Path()))
    Beside.push_back(E.path().filename().string());
  EXPECT_EQ(Beside, std::vector<std::string>{"inner"});
}

// A name longer than the listing's 13 bytes is written whole, with the
// directories of a level-1 extension header.
TEST(LhaRoad, LongNamesAreWrittenWhole) {
  for (uint8_t Level : {0, 1}) {
    SCOPED_TRACE(int(Level));
    const std::vector<uint8_t> D = {'a', 'b', 'c'};
    std::vector<TLzhEntry> E = {{"a_rather_long_file_name.text", "", D, -1, {}, '0', Level}};
    std::vector<uint8_t> Bytes = BuildLzh(E);
    // BuildLzh leaves the CRC 0: set it.
    const size_t CrcAt = 22 + E[0].Name.size();
    Bytes[CrcAt] = uint8_t(Crc16Update(0, D.data(), 3));
    Bytes[CrcAt + 1] = uint8_t(Crc16Update(0, D.data(), 3) >> 8);
    unsigned Sum = 0;
    for (size_t I = 2; I < size_t(2 + Bytes[0]); ++I) Sum += Bytes[I];
    Bytes[1] = uint8_t(Sum);
    TScratchDir Out;
    const std::string Arc = Out / "t.lzh";
    WriteFileBytes(Arc, Bytes);
    const TRun R = ExtractInto(Arc, Out.Path());
    EXPECT_EQ(R.Result, errNone);
    EXPECT_EQ(FileText(Out.Path() / "a_rather_long_file_name.text"), "abc");
  }
}

// A level-2 header whose stated size is below its 26-byte fixed part names
// nothing: extraction, like the listing, takes nothing from it, and reads
// nothing beyond the header (the address sanitizer watches that).
TEST(LhaRoad, Level2HeaderShorterThanItsFixedPartNamesNothing) {
  std::vector<TLzhEntry> E = {{"a.txt", "", {}, -1, {}, '0', 2}};
  std::vector<uint8_t> Bytes = BuildLzh(E, false);
  ASSERT_GE(Bytes.size(), 26u);
  ASSERT_EQ(Bytes[25], 0); // the first extension's size, high byte: read next as the end
  Bytes[0] = 25;
  Bytes[1] = 0;
  TScratchDir Out;
  const std::string Arc = Out / "t.lzh";
  WriteFileBytes(Arc, Bytes);
  EXPECT_TRUE(ListBytes(Bytes).Entries.empty());
  const TRun R = ExtractInto(Arc, Out.Path());
  EXPECT_TRUE(R.Done.empty());
  EXPECT_FALSE(fs::exists(Out.Path() / "a.txt"));
}

TEST(ArjRoad, GarbledAndContinuedEntriesFailWithWords) {
  struct TCase {
    uint8_t Flags;
    const char* Detail;
  };
  for (const TCase& C : {TCase{0x01, "garbled (password-protected) entry"},
                         TCase{0x08, "entry continued from the previous volume"},
                         TCase{0x04, "entry continues in the next volume"}}) {
    SCOPED_TRACE(C.Detail);
    TArjArchive A;
    A.Entries = {{"FIRST.TXT", {'a', 'b'}}, {"SECOND.TXT", {'c', 'd'}}};
    for (auto& E : A.Entries) E.Crc = Crc32Of(E.Data);
    std::vector<uint8_t> B = BuildArj(A);
    // Flags of the first file header: behind the archive header.
    const size_t H = 4 + le16(&B[2]) + 4 + 2;
    B[H + 4 + 4] = C.Flags;
    TScratchDir Out;
    const std::string Arc = Out / "t.arj";
    WriteFileBytes(Arc, B);
    const TRun R = ExtractInto(Arc, Out.Path());
    EXPECT_EQ(R.Done.at((Out.Path() / "FIRST.TXT").string()), errUnsupported);
    EXPECT_EQ(R.Details.at((Out.Path() / "FIRST.TXT").string()), C.Detail);
    EXPECT_FALSE(fs::exists(Out.Path() / "FIRST.TXT"));
    EXPECT_EQ(FileText(Out.Path() / "SECOND.TXT"), "cd");
  }
}
