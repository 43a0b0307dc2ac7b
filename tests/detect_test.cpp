/*
 * Checks how an archive's kind is told from its first bytes, and how giving the component a file
 * name measures, classifies or rejects that file. DetectBytes writes bytes to a scratch file and
 * calls DetectArchiveKind, which returns the kind, fills a size by reference and may empty the
 * name. The SetFileName tests read TKivZip's fields and the boxes listed by TScriptedDialogs,
 * which is created before the call it watches. TNoFreeDescriptors forces an open to fail for its
 * lifetime. The CheckIOResult tests set a pending I/O code and expect it to be turned into a box
 * and cleared.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
TArchiveKind DetectBytes(const std::vector<uint8_t>& B, int64_t* SizeOut = nullptr) {
  TScratchDir Dir;
  std::string Name = Dir / "f";
  WriteFileBytes(Name, B);
  // Starts at -7, a value detection never gives, so a size that was not written stands out.
  int64_t Size = -7;
  const TArchiveKind K = DetectArchiveKind(Name, Size);
  if (SizeOut) *SizeOut = Size;
  return K;
}
} // namespace

// Each row has five bytes, the fewest that get classified. Rows that share leading bytes show
// which rule wins: a PK start is zip even when the later bytes look like the LZH mark.
TEST(Detect, RulesInOrder) {
  struct Case {
    std::vector<uint8_t> Bytes;
    TArchiveKind Kind;
  } Cases[] = {
      {{'P', 'K', 3, 4, 0}, akZip},
      {{'P', 'K', 0, 'l', 'h'}, akZip}, // rule 1 before the LZH rule
      {{'M', 'Z', 0x90, 0, 3}, akZip},
      {{'R', 'a', 'r', '!', 0x1A}, akRar},
      {{0x60, 0xEA, 0x22, 0, 0x1E}, akArj},
      {{0x20, 0x00, '-', 'l', 'h'}, akLzh},
      {{'Z', 'O', 'O', ' ', '2'}, akZoo},
      {{0x1A, 0x08, 'A', 0, 0}, akArc},
      {{0x1A, 0x09, 'A', 0, 0}, akPak},
      {{0x1A, 0x0A, 'A', 0, 0}, akPak},
      {{0x1A, 0x0B, 'A', 0, 0}, akPak},
      {{0x1A, 0x02, 'A', 0, 0}, akArc}, // arc's stored, packed, squeezed, old crunched
      {{0x1A, 0x04, 'A', 0, 0}, akArc},
      {{0x1A, 0x07, 'A', 0, 0}, akArc},
      {{0x1A, 0x01, 'A', 0, 0}, akUnknown}, // the short header of method 1
      {{0x1A, 0x0C, 'A', 0, 0}, akUnknown},
      {{0x1A, 0x00, 'A', 0, 0}, akUnknown},
      {{'R', 'a', 'x', 0, 0}, akUnknown},
      {{'P', 'X', 0, 0, 0}, akUnknown},
      {{0, 0, 0, 0, 0}, akUnknown},
  };
  // The first byte is printed as a number so that a failing row can be found.
  for (const auto& C : Cases) EXPECT_EQ(DetectBytes(C.Bytes), C.Kind) << int(C.Bytes[0]);
}

// Fewer than five bytes give akNone, but the size is still reported. The four-byte zip start gives
// akNone with Size 4, and one more byte gives akZip with Size 5.
TEST(Detect, SizesZeroFourAndFive) {
  int64_t Size = 0;
  EXPECT_EQ(DetectBytes({}, &Size), akNone);
  EXPECT_EQ(Size, 0);
  EXPECT_EQ(DetectBytes({'P', 'K', 3, 4}, &Size), akNone);
  EXPECT_EQ(Size, 4);
  EXPECT_EQ(DetectBytes({'P', 'K', 3, 4, 5}, &Size), akZip);
  EXPECT_EQ(Size, 5);
}

// A path that cannot be opened gives akNone, empties the caller's name and leaves the caller's
// size (1234) alone.
TEST(Detect, OpenFailureEmptiesNameAndKeepsSize) {
  std::string Name = "/nonexistent-dir/none.zip";
  int64_t Size = 1234;
  EXPECT_EQ(DetectArchiveKind(Name, Size), akNone);
  EXPECT_EQ(Name, "");
  EXPECT_EQ(Size, 1234);
}

// Pairs every first byte with second bytes taken from the rule table. No combination may come back
// as akReserved, and ASSERT stops at the first one that does.
TEST(Detect, NeverGivesReserved) {
  for (int B0 = 0; B0 < 256; ++B0)
    for (int B1 : {0, 8, 9, 0x0A, 0x0B, int('K'), int('Z'), int('a'), 0xEA})
      ASSERT_NE(DetectBytes({uint8_t(B0), uint8_t(B1), 'r', 'l', 'h'}), akReserved);
}

TEST(FileNameWrite, AcceptsArchiveAndResetsWalk) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.zip", BuildZip({{"a.txt", {'x'}}}));
  TScriptedDialogs Dialogs;
  TKivZip Zip(nullptr);
  // Leftovers from an earlier walk, preset to 9 and errBadBlock, which setting a new file name
  // must reset.
  KivZipUnit().MatchCount = 9;
  KivZipUnit().ErrorCode = errBadBlock;
  Zip.SetFileName(Dir / "a.zip");
  EXPECT_EQ(Zip.FileName(), Dir / "a.zip");
  EXPECT_EQ(Zip.ArchiveKind, akZip);
  EXPECT_EQ(Zip.ArchiveSize, int64_t(fs::file_size(Dir / "a.zip")));
  EXPECT_EQ(Zip.CurrentPos, 1);
  EXPECT_EQ(Zip.EndPos, Zip.ArchiveSize);
  EXPECT_EQ(Zip.WalkOffset, 0);
  EXPECT_EQ(KivZipUnit().MatchCount, 0);
  EXPECT_EQ(KivZipUnit().ErrorCode, errNone);
  EXPECT_TRUE(Dialogs.Shown().empty());
}

// A zero-byte file is rejected: the name is emptied, the size is 0, and one OK-only warning box is
// shown.
TEST(FileNameWrite, EmptyFileIsInvalidArchive) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "empty.zip", {});
  TScriptedDialogs Dialogs;
  TKivZip Zip(nullptr);
  Zip.SetFileName(Dir / "empty.zip");
  EXPECT_EQ(Zip.FileName(), "");
  EXPECT_EQ(Zip.ArchiveSize, 0);
  ASSERT_EQ(Dialogs.Shown().size(), 1u);
  EXPECT_EQ(Dialogs.Shown()[0].Text, "Invalid Archive.");
  EXPECT_EQ(Dialogs.Shown()[0].Type, mtWarning);
  EXPECT_EQ(Dialogs.Shown()[0].Buttons, mbOK);
}

// Four bytes are too few to classify, but the file exists and is not empty, so the name is kept
// with kind akNone and no box.
TEST(FileNameWrite, FourByteFileIsAcceptedAsNone) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "four", {'P', 'K', 3, 4});
  TScriptedDialogs Dialogs;
  TKivZip Zip(nullptr);
  Zip.SetFileName(Dir / "four");
  EXPECT_EQ(Zip.FileName(), Dir / "four");
  EXPECT_EQ(Zip.ArchiveKind, akNone);
  EXPECT_EQ(Zip.ArchiveSize, 4);
  EXPECT_TRUE(Dialogs.Shown().empty());
}

// A missing file after a valid one empties the name and size but keeps akZip. The box text is the
// path, a carriage return, then the message. An empty name afterwards shows nothing and keeps the
// kind.
TEST(FileNameWrite, MissingFileShowsPathAndLineBreak) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.zip", BuildZip({{"a.txt", {'x'}}}));
  TScriptedDialogs Dialogs;
  TKivZip Zip(nullptr);
  Zip.SetFileName(Dir / "a.zip");
  const std::string Missing = Dir / "missing.zip";
  Zip.SetFileName(Missing);
  EXPECT_EQ(Zip.FileName(), "");
  EXPECT_EQ(Zip.ArchiveSize, 0);
  EXPECT_EQ(Zip.ArchiveKind, akZip); // keeps the previous kind
  ASSERT_EQ(Dialogs.Texts(), std::vector<std::string>{Missing + "\rFile not found."});
  EXPECT_EQ(Dialogs.Shown()[0].Type, mtWarning);

  // Drops the first box so that the empty-name call is checked on its own.
  Dialogs.Clear();
  Zip.SetFileName("");
  EXPECT_TRUE(Dialogs.Shown().empty());
  EXPECT_EQ(Zip.ArchiveKind, akZip);
}

// A directory gets the same File not found box as a missing file.
TEST(FileNameWrite, DirectoryIsNotAFile) {
  TScratchDir Dir;
  TScriptedDialogs Dialogs;
  TKivZip Zip(nullptr);
  Zip.SetFileName(Dir.Path().string());
  EXPECT_EQ(Zip.FileName(), "");
  ASSERT_EQ(Dialogs.Shown().size(), 1u);
  EXPECT_EQ(Dialogs.Shown()[0].Text, Dir.Path().string() + "\rFile not found.");
}

// Root opens any file whatever its permission bits, so the open is made to
// fail by leaving the process no free file descriptor.
class TNoFreeDescriptors {
public:
  TNoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &FOld);
    // dup(0) returns the lowest free descriptor number, which is given back at once.
    const int Lowest = ::dup(0);
    ::close(Lowest);
    struct rlimit Tight = FOld;
    // Only the soft limit drops to that number, so every lower descriptor is in use and the next
    // open fails. The hard limit is untouched, so the destructor can raise the soft limit again.
    Tight.rlim_cur = rlim_t(Lowest);
    ::setrlimit(RLIMIT_NOFILE, &Tight);
  }
  // Restores the saved limits so that later tests and the scratch cleanup can open files again.
  ~TNoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &FOld); }

private:
  // The limits as they were before the constructor tightened them.
  struct rlimit FOld;
};

// A failed open empties the name and sets akNone. Whether a box appears depends on the size left
// from before: 0 gives Invalid Archive, while a measured size gives no box.
TEST(FileNameWrite, UnopenableFileEndsEmpty) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.zip", BuildZip({{"a.txt", {'x'}}}));
  TScriptedDialogs Dialogs;
  TKivZip Zip(nullptr);
  {
    // The scope closes right after the call, so only this SetFileName runs without free
    // descriptors.
    TNoFreeDescriptors NoFds;
    Zip.SetFileName(Dir / "a.zip");
  }
  EXPECT_EQ(Zip.FileName(), "");
  EXPECT_EQ(Zip.ArchiveKind, akNone);
  // No archive measured before: the size is still 0, so the box appears.
  EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{"Invalid Archive."});

  // With an archive measured before, the value just ends empty, silently.
  Zip.SetFileName(Dir / "a.zip");
  // Cleared after the successful open, so only boxes from the second failing call are counted.
  Dialogs.Clear();
  {
    TNoFreeDescriptors NoFds;
    Zip.SetFileName(Dir / "a.zip");
  }
  EXPECT_EQ(Zip.FileName(), "");
  EXPECT_TRUE(Dialogs.Shown().empty());
}

// Codes 2, 3, 5 and 101 have their own texts, and any other code shows I/O Error # followed by the
// number, all in information boxes, with false returned. With no pending code the result is true
// and nothing is shown.
TEST(CheckIOResult, TextsByCode) {
  struct Case {
    int Code;
    const char* Text;
  } Cases[] = {{2, "File Not Found"}, {3, "Path Not Found"},  {5, "Access Denied"},
               {101, "Disk Full"},    {32, "I/O Error # 32"}, {100, "I/O Error # 100"}};
  for (const auto& C : Cases) {
    TScriptedDialogs Dialogs;
    // Reading IOResult first takes any leftover code, so each row starts from zero.
    IOResult();
    SetIOResult(C.Code);
    EXPECT_FALSE(CheckIOResult());
    ASSERT_EQ(Dialogs.Shown().size(), 1u);
    EXPECT_EQ(Dialogs.Shown()[0].Text, C.Text);
    EXPECT_EQ(Dialogs.Shown()[0].Type, mtInformation);
    EXPECT_EQ(IOResult(), 0); // taken and cleared
  }
  TScriptedDialogs Dialogs;
  EXPECT_TRUE(CheckIOResult());
  EXPECT_TRUE(Dialogs.Shown().empty());
}

// A write to /dev/full fails for lack of space, and that must come out as the Disk Full text.
TEST(CheckIOResult, FullDiskWriteGivesDiskFull) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TFile F;
  F.Assign("/dev/full");
  F.Rewrite();
  ASSERT_EQ(IOResult(), 0);
  const char Data[16] = {};
  int32_t Done = 0;
  F.BlockWrite(Data, sizeof Data, Done);
  TScriptedDialogs Dialogs;
  EXPECT_FALSE(CheckIOResult());
  EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{"Disk Full"});
  F.Close();
  // Takes any code left by the close so that it does not reach later tests.
  IOResult();
}
