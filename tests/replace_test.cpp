// Entries with nothing to decode, and replacing an existing file: the old one
// stays exactly as it was unless the new entry arrives whole and sound.
#include "tests/support/Fixtures.h"

#include "extract/Decompress.h"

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
