// Entries with nothing to decode, and replacing an existing file: the old one
// stays exactly as it was unless the new entry arrives whole and sound.
#include "tests/support/Fixtures.h"

#include "extract/Decompress.h"
#include "tests/support/OldArchives.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

namespace {
// Every method the driver knows and some it does not.
const uint16_t kMethods[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                             12, 14, 18, 19, 93, 95, 96, 97, 98, 99, 0xFFFF};
} // namespace

// Sizes 0 and 0: an empty file with no error, whatever the method.
TEST(EmptyEntries, NothingToDecodeIsSoundForEveryMethod) {
  for (uint16_t M : kMethods) {
    TEntryFacts F;
    F.Method = M;
    std::vector<uint8_t> Out;
    std::string Detail;
    EXPECT_EQ(DecodeBuffer(F, nullptr, 0, Out, &Detail), errNone) << M << " " << Detail;
    EXPECT_TRUE(Out.empty());
  }
  // A method that needs data and has none still fails; so does a CRC that an
  // empty entry cannot have.
  struct Case {
    uint16_t Method;
    int64_t Packed, Unpacked;
    uint32_t Crc;
  } Bad[] = {{8, 0, 5, 0}, {1, 0, 5, 0}, {6, 0, 5, 0}, {0, 0, 0, 0x12345678}, {8, 0, 0, 1}};
  for (const auto& C : Bad) {
    TEntryFacts F;
    F.Method = C.Method;
    F.CompressedSize = C.Packed;
    F.UncompressedSize = C.Unpacked;
    F.Crc = C.Crc;
    std::vector<uint8_t> Out;
    EXPECT_NE(DecodeBuffer(F, nullptr, 0, Out), errNone) << C.Method << " " << C.Unpacked;
  }
}

TEST(EmptyEntries, ExtractAsEmptyFiles) {
  TScratchDir Dir;
  std::vector<TZipEntrySpec> Specs;
  for (uint16_t M : kMethods) Specs.push_back({"m" + std::to_string(M) + ".bin", {}, M});
  WriteFileBytes(Dir / "e.zip", BuildZip(Specs));
  for (bool TestOnly : {false, true}) {
    TKivZip Zip(nullptr);
    Zip.SetExtractDir(Dir / "out");
    Zip.ExtractTarget = TestOnly ? etTestOnly : etFiles;
    std::vector<std::pair<std::string, TKivError>> Done;
    Zip.OnEntryDone = [&](TObject*&, const std::string& F, TKivError E) { Done.push_back({F, E}); };
    Zip.SetFileName(Dir / "e.zip");
    EXPECT_EQ(Zip.Extract("*", 0), errNone);
    ASSERT_EQ(Done.size(), std::size(kMethods));
    for (const auto& [F, E] : Done) {
      EXPECT_EQ(E, errNone) << F;
      if (!TestOnly) {
        EXPECT_TRUE(fs::exists(F) && fs::file_size(F) == 0) << F;
      }
    }
  }
}

namespace {
struct TFileState {
  std::vector<uint8_t> Bytes;
  mode_t Mode;
  time_t MTime;
  bool operator==(const TFileState&) const = default;
};

TFileState StateOf(const std::string& Path) {
  struct stat St = {};
  ::stat(Path.c_str(), &St);
  return {ReadFileBytes(Path), St.st_mode & 07777, St.st_mtime};
}

std::vector<std::string> DirNames(const fs::path& D) {
  std::vector<std::string> N;
  for (const auto& E : fs::directory_iterator(D)) N.push_back(E.path().filename().string());
  std::sort(N.begin(), N.end());
  return N;
}

// An existing target out/t.txt: bytes, mode 0640 and a date in 2001.
void PlantOld(const std::string& Path) {
  fs::create_directories(fs::path(Path).parent_path());
  WriteFileText(Path, "the old contents");
  ::chmod(Path.c_str(), 0640);
  const struct timespec T[2] = {{978350400, 0}, {978350400, 0}};
  ::utimensat(AT_FDCWD, Path.c_str(), T, 0);
}
} // namespace

// An entry that fails while replacing a file leaves that file as it was and
// no partial file beside it; a sound one replaces it.
TEST(ReplacingFiles, FailedEntryLeavesTheOldFile) {
  TScratchDir Dir;
  std::vector<uint8_t> Big(200000);
  for (size_t I = 0; I < Big.size(); ++I) Big[I] = uint8_t(I * 7 + I / 300);
  const std::vector<uint8_t> Packed = Deflated(Big);
  const uint32_t BigCrc = uint32_t(crc32(0, Big.data(), uInt(Big.size())));
  const std::vector<uint8_t> Cut(Packed.begin(), Packed.begin() + long(Packed.size() / 2));
  struct Case {
    const char* What;
    TZipEntrySpec Entry;
    bool FullDisk; // through the command line under a file-size limit
    bool Replaced;
  } Cases[] = {
      {"CRC mismatch", {"t.txt", Bytes("new contents"), 0, 0xBADC0DE}, false, false},
      {"truncated stream", {"t.txt", Cut, 8, BigCrc, int64_t(Big.size())}, false, false},
      {"unknown method", {"t.txt", Bytes("packed by method 77"), 77, 0x1234, 40}, false, false},
      {"full disk", {"t.txt", Big}, true, false},
      {"sound entry", {"t.txt", Packed, 8, BigCrc, int64_t(Big.size())}, false, true},
      {"sound entry by the command line", {"t.txt", Big}, false, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    fs::remove_all(Dir / "out");
    PlantOld(Dir / "out/t.txt");
    const TFileState Old = StateOf(Dir / "out/t.txt");
    WriteFileBytes(Dir / "a.zip", BuildZip({C.Entry}));
    if (C.FullDisk || std::string(C.What).find("command") != std::string::npos) {
      // Writes past the limit fail with EFBIG once SIGXFSZ is ignored.
      const std::string Limit = C.FullDisk ? "trap '' XFSZ; ulimit -f 8; " : "";
      const int Rc =
          RunCommand("sh -c " +
                     ShellQuote(Limit + "exec " + ShellQuote(KIVZIP_CLI_PATH) +
                                " extract --overwrite --quiet -d " + ShellQuote(Dir / "out") + " " +
                                ShellQuote(Dir / "a.zip")) +
                     " 2>/dev/null");
      EXPECT_EQ(Rc, C.Replaced ? 0 : 2);
    } else {
      TKivZip Zip(nullptr);
      Zip.SetExtractDir(Dir / "out");
      TKivError Result = errNone;
      Zip.OnExtractErr = [&](TObject*&, const std::string&, const std::string&, TKivError E,
                             bool& Action) {
        if (E == errFExists)
          Action = true;
        else
          Result = E;
      };
      Zip.SetFileName(Dir / "a.zip");
      Zip.Extract("t.txt", 0);
      EXPECT_EQ(Result == errNone, C.Replaced) << KivErrorText(Result);
    }
    EXPECT_EQ(DirNames(Dir.Path() / "out"), std::vector<std::string>{"t.txt"});
    const TFileState Now = StateOf(Dir / "out/t.txt");
    if (C.Replaced) {
      EXPECT_EQ(Now.Bytes, Big);
      EXPECT_EQ(Now.Mode, 0640u); // a DOS entry brings no permissions of its own
    } else {
      EXPECT_TRUE(Now == Old) << std::string(Now.Bytes.begin(), Now.Bytes.end());
    }
  }
}

// A target that did not exist keeps what was written of a failed entry.
TEST(ReplacingFiles, NewTargetKeepsThePartialFile) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.zip", BuildZip({{"t.txt", Bytes("new contents"), 0, 0xBADC0DE}}));
  TKivZip Zip(nullptr);
  Zip.SetExtractDir(Dir / "out");
  Zip.OnExtractErr = [](TObject*&, const std::string&, const std::string&, TKivError, bool&) {};
  Zip.SetFileName(Dir / "a.zip");
  EXPECT_EQ(Zip.Extract("t.txt", 0), errNoMatchingFile);
  EXPECT_EQ(DirNames(Dir.Path() / "out"), std::vector<std::string>{"t.txt"});
  EXPECT_EQ(ReadFileBytes(Dir / "out/t.txt"), Bytes("new contents"));
}

namespace {
// An ARJ archive whose first entry has no CRC of its own (a mismatch).
std::vector<uint8_t> ArjOf(std::vector<TArjEntry> Entries) {
  for (size_t I = 1; I < Entries.size(); ++I) Entries[I].Crc = Crc32Of(Entries[I].Data);
  TArjArchive A;
  A.Entries = std::move(Entries);
  return BuildArj(A);
}
} // namespace

// With RemoveBroken on, a failed entry leaves no file of its own behind, for
// every kind and way of failing; a sound one beside it stays, and so does a
// file a failed entry was to replace.
TEST(ReplacingFiles, RemoveBrokenLeavesNothingOfAFailedEntry) {
  TScratchDir Dir;
  std::vector<uint8_t> Big(100000);
  for (size_t I = 0; I < Big.size(); ++I) Big[I] = uint8_t(I * 13 + I / 200);
  const std::vector<uint8_t> Packed = Deflated(Big);
  const std::vector<uint8_t> Cut(Packed.begin(), Packed.begin() + long(Packed.size() / 2));
  const uint32_t BigCrc = uint32_t(crc32(0, Big.data(), uInt(Big.size())));
  struct Case {
    const char* What;
    std::string Archive;
    std::vector<uint8_t> Bytes;
  } Cases[] = {
      {"CRC mismatch", "a.zip",
       BuildZip({{"bad.txt", Bytes("new contents"), 0, 0xBADC0DE}, {"good.txt", Bytes("good")}})},
      {"cut deflate stream", "b.zip",
       BuildZip({{"bad.txt", Cut, 8, BigCrc, int64_t(Big.size())}, {"good.txt", Bytes("good")}})},
      {"ARJ CRC mismatch", "c.arj", ArjOf({{"bad.txt", Bytes("hello")}, {"good.txt", Bytes("good")}})},
  };
  for (const auto& C : Cases)
    for (const bool Remove : {false, true}) {
      SCOPED_TRACE(std::string(C.What) + (Remove ? ", removed" : ", kept"));
      const fs::path Out = Dir.Path() / "out";
      fs::remove_all(Out);
      PlantOld((Out / "old/bad.txt").string());
      const TFileState Old = StateOf((Out / "old/bad.txt").string());
      WriteFileBytes(Dir / C.Archive, C.Bytes);
      for (const char* Into : {"new", "old"}) {
        TKivZip Zip(nullptr);
        Zip.SetExtractAnyKind(true);
        Zip.SetRemoveBroken(Remove);
        Zip.SetFileSpec("*");
        Zip.SetExtractDir((Out / Into).string());
        std::vector<std::pair<std::string, TKivError>> Done;
        Zip.OnExtractErr = [](TObject*&, const std::string&, const std::string&, TKivError E,
                              bool& Action) { Action = E == errFExists; };
        Zip.OnEntryDone = [&](TObject*&, const std::string& F, TKivError E) {
          Done.push_back({fs::path(F).filename().string(), E});
        };
        Zip.SetFileName(Dir / C.Archive);
        Zip.Extract("*", 0);
        ASSERT_EQ(Done.size(), 2u);
        EXPECT_NE(Done[0].second, errNone);
        EXPECT_EQ(Done[1].second, errNone);
      }
      // A new target: gone, or the partial file as designed.
      const std::vector<std::string> Left =
          Remove ? std::vector<std::string>{"good.txt"}
                 : std::vector<std::string>{"bad.txt", "good.txt"};
      EXPECT_EQ(DirNames(Out / "new"), Left);
      EXPECT_EQ(ReadFileBytes((Out / "new/good.txt").string()), Bytes("good"));
      // A replaced one: as it was, either way.
      EXPECT_EQ(DirNames(Out / "old"), (std::vector<std::string>{"bad.txt", "good.txt"}));
      EXPECT_TRUE(StateOf((Out / "old/bad.txt").string()) == Old);
    }
  // Stored with the form only when on.
  TKivZip Zip(nullptr);
  auto Stored = [&] {
    for (const auto& P : Zip.StoredProperties())
      if (P.Name == "RemoveBroken") return P.Value;
    return std::string();
  };
  EXPECT_FALSE(Zip.RemoveBroken());
  EXPECT_EQ(Stored(), "");
  Zip.ReadProperty("RemoveBroken", "True");
  EXPECT_TRUE(Zip.RemoveBroken());
  EXPECT_EQ(Stored(), "True");
}

// The tool removes what a failed entry wrote, so that a second run after the
// archive is mended extracts the entry instead of keeping a cut file;
// --keep-broken keeps it.
TEST(ReplacingFiles, ToolRemovesWhatAFailedEntryWrote) {
  TScratchDir Dir;
  std::vector<uint8_t> Big(200000);
  for (size_t I = 0; I < Big.size(); ++I) Big[I] = uint8_t(I * 7 + I / 300);
  const std::vector<uint8_t> Packed = Deflated(Big);
  const uint32_t BigCrc = uint32_t(crc32(0, Big.data(), uInt(Big.size())));
  const std::vector<uint8_t> Cut(Packed.begin(), Packed.begin() + long(Packed.size() / 2));
  const std::string Out = Dir / "out", Zip = Dir / "a.zip";
  auto Extract = [&](const std::string& Options, const std::string& Limit = "") {
    return RunCommand("sh -c " +
                      ShellQuote(Limit + "exec " + ShellQuote(KIVZIP_CLI_PATH) + " extract " +
                                 Options + " --quiet -d " + ShellQuote(Out) + " " +
                                 ShellQuote(Zip)) +
                      " 2>/dev/null");
  };
  struct Case {
    const char* What;
    std::vector<uint8_t> Damaged;
    std::string Limit; // a file-size limit: writes past it fail (EFBIG)
  } Cases[] = {
      {"cut stream", BuildZip({{"big.bin", Cut, 8, BigCrc, int64_t(Big.size())},
                               {"small.txt", Bytes("small")}})},
      {"full disk", BuildZip({{"big.bin", Packed, 8, BigCrc, int64_t(Big.size())},
                              {"small.txt", Bytes("small")}}),
       "trap '' XFSZ; ulimit -f 8; "},
  };
  const auto Mended =
      BuildZip({{"big.bin", Packed, 8, BigCrc, int64_t(Big.size())}, {"small.txt", Bytes("small")}});
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    fs::remove_all(Out);
    WriteFileBytes(Zip, C.Damaged);
    EXPECT_EQ(Extract("", C.Limit), 2);
    EXPECT_EQ(DirNames(Out), std::vector<std::string>{"small.txt"});
    // Mended, it extracts in full without --overwrite.
    WriteFileBytes(Zip, Mended);
    EXPECT_EQ(Extract("--never-overwrite"), 0);
    EXPECT_EQ(ReadFileBytes(Out + "/big.bin"), Big);
    // --keep-broken keeps the cut file.
    fs::remove_all(Out);
    WriteFileBytes(Zip, C.Damaged);
    EXPECT_EQ(Extract("--keep-broken", C.Limit), 2);
    EXPECT_EQ(DirNames(Out), (std::vector<std::string>{"big.bin", "small.txt"}));
    EXPECT_LT(fs::file_size(Out + "/big.bin"), Big.size());
  }
}
