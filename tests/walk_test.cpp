/*
 * Tests how TKivZip walks an archive: Activate without a name, refused archive kinds, choosing the
 * file inside OnActivate, clean-up after an exception or a vanished file, the low-level ReadName
 * and ReadBlock readers, refusal of nested operations from an event, and directory offsets and
 * sizes that point outside the file. Several checks read the shared unit state from KivZipUnit,
 * whose archive file must be closed again after a walk; tests that open that file themselves also
 * close it themselves.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {
// Checks the walk state a finished or aborted walk must leave behind: offsets and header size at
// zero, both buffers released, and the unit's archive file closed.
void ExpectWalkFieldsZero(const TKivZip& Zip) {
  EXPECT_EQ(Zip.WalkOffset, 0);
  EXPECT_EQ(Zip.CurrentPos, 0);
  EXPECT_EQ(Zip.EndPos, 0);
  EXPECT_EQ(Zip.HeaderSize, 0);
  EXPECT_EQ(Zip.HeaderBuf, nullptr);
  EXPECT_EQ(Zip.BlockBuf, nullptr);
  EXPECT_EQ(KivZipUnit().ArchiveFile.Mode(), fmClosed);
  EXPECT_EQ(KivZipUnit().ArchiveFileState, 1);
}
} // namespace

TEST(Walk, ActivateWithoutFileName) {
  TKivZip Zip(nullptr);
  int Activated = 0, Totals = 0;
  Zip.OnActivate = [&](TObject*&) { ++Activated; };
  Zip.OnTotals = [&](TObject*&, int32_t) { ++Totals; };
  // OnActivate still fires once, but a missing name ends the call before any totals.
  EXPECT_EQ(Zip.Activate(), errFName);
  EXPECT_EQ(KivZipUnit().ErrorCode, errFName);
  EXPECT_EQ(Activated, 1);
  EXPECT_EQ(Totals, 0);
}

TEST(Walk, RefusedKindsAreNotWalked) {
  TScratchDir Dir;
  struct Case {
    std::vector<uint8_t> Bytes;
    TKivError Result;
  } Cases[] = {{{'Z', 'O', 'O', ' ', '2', '.', '1', '0'}, errUnsupported},
               {{'X', 'Y', 'Z', 'W', 'V', 'U'}, errUnsupported},
               {{'P', 'K', 1}, errFOpen}};
  for (const auto& C : Cases) {
    WriteFileBytes(Dir / "f", C.Bytes);
    TKivZip Zip(nullptr);
    int Totals = 0;
    Zip.OnTotals = [&](TObject*&, int32_t) { ++Totals; };
    Zip.SetFileName(Dir / "f");
    // Closing the shared file first makes the final mode check depend only on what Activate does.
    KivZipUnit().ArchiveFile.Close();
    IOResult();
    EXPECT_EQ(Zip.Activate(), C.Result);
    EXPECT_EQ(Totals, 0);
    // Nothing beyond detection was read: the walk never opened the file.
    EXPECT_EQ(KivZipUnit().ArchiveFile.Mode(), fmClosed);
  }
}

TEST(Walk, OnActivateMayChooseTheArchive) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.zip", BuildZip({{"A.TXT", Bytes("a")}}));
  TKivZip Zip(nullptr);
  Zip.SetExtractType(dirUserDef);
  int Read = 0;
  Zip.OnActivate = [&](TObject*& Sender) {
    // The name is set here, inside the event, which shows that Activate reads the file name only
    // after OnActivate.
    static_cast<TKivZip*>(Sender)->SetFileName(Dir / "a.zip");
  };
  Zip.OnRead = [&](TObject*&) { ++Read; };
  EXPECT_EQ(Zip.Activate(), errNone);
  EXPECT_EQ(Read, 1);
}

TEST(Walk, ExceptionInsideOnReadLeavesArchiveClosedAndFieldsZero) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.zip", BuildZip({{"A.TXT", Bytes("a")}, {"B.TXT", Bytes("b")}}));
  TKivZip Zip(nullptr);
  Zip.SetExtractType(dirUserDef);
  Zip.SetFileName(Dir / "a.zip");
  Zip.OnRead = [](TObject*&) { throw std::runtime_error("handler failed"); };
  // The exception from the handler passes through Activate to the caller; the checks after it show
  // the walk released its state on the way out.
  EXPECT_THROW(Zip.Activate(), std::runtime_error);
  ExpectWalkFieldsZero(Zip);
  // The component is usable again afterwards.
  int Read = 0;
  Zip.OnRead = [&](TObject*&) { ++Read; };
  EXPECT_EQ(Zip.Activate(), errNone);
  EXPECT_EQ(Read, 2);
  ExpectWalkFieldsZero(Zip);
}

TEST(Walk, ArchiveGoneSinceFileNameRaisesIOError) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.zip", BuildZip({{"A.TXT", Bytes("a")}}));
  TKivZip Zip(nullptr);
  Zip.SetFileName(Dir / "a.zip");
  // The name was accepted while the file existed; its removal only shows up when Activate opens
  // the file.
  fs::remove(Dir / "a.zip");
  int Events = 0;
  Zip.OnRead = [&](TObject*&) { ++Events; };
  Zip.OnTotals = [&](TObject*&, int32_t) { ++Events; };
  try {
    Zip.Activate();
    FAIL() << "no exception";
  } catch (const EInOutError& E) {
    // The error code is 2 for a file that could not be found when the archive is opened.
    EXPECT_EQ(E.ErrorCode, 2);
  }
  EXPECT_EQ(Events, 0);
  EXPECT_EQ(Zip.HeaderBuf, nullptr);
}

TEST(Walk, ReadNameByLengthOrUpToNul) {
  TScratchDir Dir;
  TBytes B;
  // Layout: "PK" at 0, eight zeros, "abc" at offset 10, a NUL at 13, and "xyz" at 14 to 16, for a
  // file of 17 bytes.
  B.str("PK").zeros(8).str("abc").u8(0).str("xyz");
  WriteFileBytes(Dir / "n.zip", B.bytes());
  TKivZip Zip(nullptr);
  Zip.SetFileName(Dir / "n.zip");
  TFile& F = KivZipUnit().ArchiveFile;
  F.Assign(Dir / "n.zip");
  F.Reset();
  std::string Name;
  Zip.WalkOffset = 10;
  // A length of 0 reads up to the NUL and moves the offset past it, to 14, while a length of 3
  // stops at 13.
  Zip.ReadName(0, Name);
  EXPECT_EQ(Name, "abc");
  EXPECT_EQ(Zip.WalkOffset, 14);
  Zip.WalkOffset = 10;
  Zip.ReadName(3, Name);
  EXPECT_EQ(Name, "abc");
  EXPECT_EQ(Zip.WalkOffset, 13);
  // A NUL inside the stated length: only up to it.
  Zip.WalkOffset = 10;
  Zip.ReadName(7, Name);
  EXPECT_EQ(Name, "abc");
  EXPECT_EQ(Zip.WalkOffset, 13);
  // A name that ends exactly at the end of the file keeps its last byte.
  Zip.WalkOffset = 14;
  Zip.ReadName(3, Name);
  EXPECT_EQ(Name, "xyz");
  EXPECT_EQ(Zip.WalkOffset, 17);
  Zip.WalkOffset = 14;
  Zip.ReadName(0, Name);
  EXPECT_EQ(Name, "xyz");
  // Past the end of the file: cut there, nothing read outside.
  Zip.WalkOffset = 15;
  Zip.ReadName(500, Name);
  EXPECT_EQ(Name, "yz");
  EXPECT_EQ(Zip.WalkOffset, 17);
  Zip.WalkOffset = 40;
  Zip.ReadName(5, Name);
  EXPECT_EQ(Name, "");
  F.Close();
}

TEST(Walk, ReadBlockRefusesEmptyAndOversizedBlocks) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.zip", BuildZip({{"A.TXT", Bytes("a")}}));
  TKivZip Zip(nullptr);
  Zip.SetFileName(Dir / "a.zip");
  TScriptedDialogs Dialogs;
  // A size of zero or below is refused without a dialog; 65536 is refused with the "Invalid
  // RecordSize" message.
  Zip.HeaderSize = 0;
  EXPECT_FALSE(Zip.ReadBlock());
  Zip.HeaderSize = -5;
  EXPECT_FALSE(Zip.ReadBlock());
  EXPECT_TRUE(Dialogs.Shown().empty());
  Zip.HeaderSize = 65536;
  EXPECT_FALSE(Zip.ReadBlock());
  EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{"Invalid RecordSize"});
  EXPECT_EQ(Zip.BlockBuf, nullptr);
  // A block that starts past the limit reads nothing and stays in its buffer.
  Zip.CurrentPos = 5;
  Zip.EndPos = 3;
  Zip.HeaderSize = 10;
  EXPECT_TRUE(Zip.ReadBlock());
  EXPECT_EQ(Zip.BlockLen, 0);
  EXPECT_EQ(Zip.BlockText(), "");
  KivZipUnit().ArchiveFile.Close();
}

TEST(Walk, OperationsFromInsideAnEventAreRefused) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.zip", BuildZip({{"A.TXT", Bytes("a")}, {"B.TXT", Bytes("b")}}));
  WriteFileBytes(Dir / "b.zip", BuildZip({{"C.TXT", Bytes("c")}}));
  TKivZip Zip(nullptr), Other(nullptr);
  Zip.SetExtractType(dirUserDef);
  Other.SetExtractType(dirUserDef);
  Other.SetFileName(Dir / "b.zip");
  std::vector<TKivError> Nested;
  int Read = 0;
  Zip.OnRead = [&](TObject*&) {
    ++Read;
    Nested.push_back(Other.Activate());
    Nested.push_back(Zip.Activate());
    // Two OnRead calls each make three nested calls, and all six must return errFOpen.
    Nested.push_back(Other.Extract("*", 0));
    Zip.SetFileName(Dir / "b.zip"); // ignored while the walk runs
  };
  Zip.SetFileName(Dir / "a.zip");
  EXPECT_EQ(Zip.Activate(), errNone);
  EXPECT_EQ(Read, 2);
  EXPECT_EQ(Nested, (std::vector<TKivError>(6, errFOpen)));
  EXPECT_EQ(Zip.FileName(), Dir / "a.zip");
  // Afterwards both work again.
  EXPECT_EQ(Other.Activate(), errNone);
}

TEST(Walk, DirectoryPointingOutsideOrAtItselfEnds) {
  TScratchDir Dir;
  auto Z = BuildZip({{"A.TXT", Bytes("a")}});
  // The end record is 22 bytes when the archive has no comment. Its directory size sits at offset
  // 12 and its directory offset at 16, matching the field order in BuildZip.
  const size_t End = Z.size() - 22;
  // A central record written by BuildZip has 46 fixed bytes; the name A.TXT adds 5.
  const uint32_t CdSize = 46 + 5; // one central record named A.TXT
  struct Case {
    uint32_t CdOffset, CdSize;
    size_t Entries;
  } Cases[] = {{0x7FFFFFFF, 0, 0},
               {0xFFFFFFFF, 0, 0},
               {0x80000000, 0, 0},
               {uint32_t(End), 0, 0},
               {uint32_t(Z.size() + 100), 0, 0},
               {uint32_t(End), 0xFFFFFFFF, 0},
               // With a true directory size the directory is found where it ends, as
               // for a program whose stub was prepended.
               {0xFFFFFFFF, CdSize, 1},
               {uint32_t(End), CdSize, 1}};
  for (const auto& C : Cases) {
    auto B = Z;
    for (int I = 0; I < 4; ++I) B[End + 16 + size_t(I)] = uint8_t(C.CdOffset >> (8 * I));
    for (int I = 0; I < 4; ++I) B[End + 12 + size_t(I)] = uint8_t(C.CdSize >> (8 * I));
    WriteFileBytes(Dir / "o.zip", B);
    TKivZip Zip(nullptr);
    Zip.SetExtractType(dirUserDef);
    TListing L = ListArchive(Zip, Dir / "o.zip");
    // Every bad pair still ends with errNone and fires the totals, with no entries listed.
    EXPECT_EQ(L.Result, errNone) << std::hex << C.CdOffset;
    EXPECT_EQ(L.Entries.size(), C.Entries);
    EXPECT_TRUE(L.TotalsFired);
  }
}

TEST(Walk, RecordCutByTheEndOfTheFileIsNotCompletedWithStaleBytes) {
  // The directory's second record starts 10 bytes before the end of the file.
  TScratchDir Dir;
  // The 22-byte end record plus the 7-byte comment come before the cut record, so it starts 10
  // bytes before the end.
  auto A = BuildZip({{"first.txt", Bytes("first")}}, "comment");
  const std::vector<uint8_t> Cut = {'P', 'K', 1, 2, 20, 0, 20, 0, 0, 0};
  A.insert(A.end(), Cut.begin(), Cut.end());
  WriteFileBytes(Dir / "a.zip", A);
  TKivZip Zip(nullptr);
  Zip.SetFileName(Dir / "a.zip");
  std::vector<std::vector<uint8_t>> Seen;
  // Only the start handler is the real one, so the walk finds the directory as usual while the
  // test's entry handler chooses where to read next.
  Zip.StartHandler = TWalkHandler::Bind(static_cast<TKivZipBase*>(&Zip), &TKivZipBase::WalkStart);
  Zip.EntryHandler = [&](TObject*&, uint8_t*& Buf) {
    // Copies HeaderSize bytes, the whole record buffer, so that any bytes left over from the first
    // record would show up in the second copy.
    Seen.emplace_back(Buf, Buf + Zip.HeaderSize);
    // First the real record, then straight to the cut one.
    Zip.WalkOffset = Seen.size() == 1 ? int32_t(A.size() - Cut.size()) : Zip.EndPos;
  };
  Zip.Walk();
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(std::vector<uint8_t>(Seen[1].begin(), Seen[1].begin() + 10), Cut);
  // Past the end of the file: nothing, not the first record's fields.
  EXPECT_EQ(std::vector<uint8_t>(Seen[1].begin() + 10, Seen[1].end()),
            std::vector<uint8_t>(Seen[1].size() - 10, 0));
}
