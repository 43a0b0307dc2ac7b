#include "tests/support/TestSupport.h"

#include "platform/DosDate.h"
#include "platform/FileIO.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

TEST(DosDate, DayCounts) {
  // Whole days count from 1899-12-30, the date that DecodeDayCount gives for 0, and the time of
  // day is the fraction: 12:00 adds 0.5 and 06:00 adds 0.25.
  EXPECT_DOUBLE_EQ(DosDateTimeToDayCount(DosStamp(1980, 1, 1, 0, 0, 0)), 29221.0);
  EXPECT_DOUBLE_EQ(DosDateTimeToDayCount(DosStamp(2001, 1, 1, 12, 0, 0)), 36892.5);
  EXPECT_DOUBLE_EQ(DosDateTimeToDayCount(DosStamp(2024, 2, 29, 6, 0, 0)), 45351.25);
}

TEST(DosDate, InvalidValuesRaiseConversionError) {
  // Each stamp breaks one field: zero has no month or day, then month 13, February 30, February 29
  // in a non-leap year, hour 24, minute 60, and a seconds field of 30 two-second units.
  const uint32_t Bad[] = {0,
                          DosStamp(1990, 13, 1, 0, 0, 0),
                          DosStamp(1990, 2, 30, 0, 0, 0),
                          DosStamp(2023, 2, 29, 0, 0, 0),
                          DosStamp(1990, 1, 1, 24, 0, 0),
                          DosStamp(1990, 1, 1, 0, 60, 0),
                          (DosStamp(1990, 1, 1, 0, 0, 0) | 30)};
  for (uint32_t V : Bad) {
    EXPECT_FALSE(DosDateTimeIsValid(V)) << std::hex << V;
    // The check returns false and the conversion throws EConvertError for the same stamps, so
    // callers may use either.
    EXPECT_THROW(DosDateTimeToDayCount(V), EConvertError) << std::hex << V;
  }
}

TEST(DosDate, Formats) {
  const TDateTime D = DosDateTimeToDayCount(DosStamp(2001, 1, 1, 12, 0, 0));
  EXPECT_EQ(FormatDateTime("mm-dd-yy", D), "01-01-01");
  EXPECT_EQ(FormatDateTime("hh:mm", D), "12:00");
  // In these patterns "mm" means month inside a date and minutes right after "hh", while "nn"
  // always means minutes. Seconds are cut, not rounded, so 23:59:58 shows as 23:59.
  const TDateTime E = DosDateTimeToDayCount(DosStamp(1999, 12, 31, 23, 59, 58));
  EXPECT_EQ(FormatDateTime("mm-dd-yy", E), "12-31-99");
  EXPECT_EQ(FormatDateTime("hh:mm", E), "23:59");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", E), "1999-12-31 23:59:58");
}

// Day counts split into parts: rounded to the millisecond, fractions of days
// before the epoch counted forward from the day before, and counts too large
// to mean a date read as the epoch instead of overflowing.
TEST(DosDate, DayCountParts) {
  const struct {
    double Days;
    const char* Parts;
  } Cases[] = {
      {0, "1899-12-30 00:00:00"},
      {36892.5, "2001-01-01 12:00:00"},
      {36892.5 - 0.4 / 86400000, "2001-01-01 12:00:00"}, // 0.4 ms short of noon
      {36892.5 - 0.6 / 86400000, "2001-01-01 11:59:59"}, // 0.6 ms short
      {36892.0 - 0.0004 / 86400, "2001-01-01 00:00:00"}, // rounds into the next day
      {-1.25, "1899-12-28 18:00:00"},
      {2958465.99999, "9999-12-31 23:59:59"},
      {1e300, "1899-12-30 00:00:00"},
      {-1e300, "1899-12-30 00:00:00"},
      {std::numeric_limits<double>::quiet_NaN(), "1899-12-30 00:00:00"},
  };
  for (const auto& C : Cases) {
    // Examples: 0.4 ms short of noon rounds up to 12:00:00, while 0.6 ms short rounds to
    // 11:59:59.999 and shows 59 seconds. -1.25 is read as day -2 plus 0.75, which gives 1899-12-28
    // at 18:00.
    const TDateParts P = DecodeDayCount(C.Days);
    char Text[64];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02d %02d:%02d:%02d", P.Year, P.Month, P.Day,
                  P.Hour, P.Minute, P.Second);
    EXPECT_STREQ(Text, C.Parts) << C.Days;
  }
}

TEST(FileIO, ResultCodesForOpenFailures) {
  TScratchDir Dir;
  TFile F;
  F.Assign(Dir / "missing");
  F.Reset();
  // The codes follow the DOS convention: 2 for a missing file, 3 for a missing directory on the
  // path, and 5 for a directory opened as a file.
  EXPECT_EQ(IOResult(), 2);
  F.Assign(Dir / "no/such/dir/file");
  F.Reset();
  EXPECT_EQ(IOResult(), 3);
  F.Assign(Dir.Path().string());
  F.Reset();
  EXPECT_EQ(IOResult(), 5);
  F.Assign(Dir / "no/such/dir/file");
  F.Rewrite();
  EXPECT_EQ(IOResult(), 3);
  // IOResult returns the pending code and resets it, so a second call sees 0.
  EXPECT_EQ(IOResult(), 0); // taken and cleared
}

TEST(FileIO, IOCheckRaisesTheCode) {
  TFile F;
  F.Assign("/nonexistent-kivzip/x");
  F.Reset();
  try {
    // IOCheck raises the pending code as EInOutError and clears it, which is why the later call
    // does not throw.
    IOCheck();
    FAIL() << "no exception";
  } catch (const EInOutError& E) {
    EXPECT_EQ(E.ErrorCode, 3);
  }
  EXPECT_NO_THROW(IOCheck());
}

TEST(FileIO, BufferedPositionedReadsAreFewSystemCalls) {
  TScratchDir Dir;
  std::vector<uint8_t> Data(200000);
  // Byte values change with position, so a read from the wrong offset fails the memcmp.
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = uint8_t(I * 7 + I / 251);
  WriteFileBytes(Dir / "data", Data);
  TFile F;
  F.Assign(Dir / "data");
  F.Reset();
  ASSERT_EQ(IOResult(), 0);
  EXPECT_EQ(F.FileSize(), 200000);
  int32_t Done = 0;
  uint8_t Buf[46];
  // Each of the 4347 small reads seeks first. Few system calls can only mean the reads are served
  // from a buffered block rather than going to the file each time.
  for (int64_t Pos = 0; Pos + 46 <= 200000; Pos += 46) {
    F.Seek(Pos);
    F.BlockRead(Buf, 46, Done);
    ASSERT_EQ(Done, 46);
    ASSERT_EQ(0, std::memcmp(Buf, Data.data() + Pos, 46)) << Pos;
  }
  EXPECT_LE(F.ReadCalls(), 8u); // 4347 reads served from a handful of blocks
  F.Seek(199990);
  F.BlockRead(Buf, 46, Done);
  // The read runs past the end at 200000, leaving only 10 bytes; it returns a short count and sets
  // no error code.
  EXPECT_EQ(Done, 10); // short at the end, no error
  EXPECT_EQ(IOResult(), 0);
  F.Close();
  EXPECT_EQ(F.Mode(), fmClosed);
  // Closing a file that is already closed is reported as 103, the not-open code.
  F.Close();
  EXPECT_EQ(IOResult(), 103); // not open
}

namespace {
// Rewrites Path through F with the bytes "new" and closes it.
void RewriteWithNew(TFile& F, const std::string& Path) {
  // ASSERT in a void helper only leaves the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop the test as well.
  F.Assign(Path);
  F.Rewrite();
  ASSERT_EQ(IOResult(), 0);
  int32_t Done = 0;
  F.BlockWrite("new", 3, Done);
  F.Close();
  EXPECT_EQ(IOResult(), 0);
}
} // namespace

TEST(FileIO, RewriteReplacesASymbolicLinkInsteadOfFollowingIt) {
  TScratchDir Dir;
  WriteFileText(Dir / "victim", "keep");
  fs::create_symlink(Dir / "victim", Dir / "link");
  TFile F;
  ASSERT_NO_FATAL_FAILURE(RewriteWithNew(F, Dir / "link"));
  // The link itself becomes a regular file holding "new", and its former target keeps "keep".
  EXPECT_FALSE(fs::is_symlink(Dir / "link"));
  EXPECT_EQ(ReadFileBytes(Dir / "victim"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(ReadFileBytes(Dir / "link"), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

TEST(FileIO, RewriteReplacesAHardLinkAndRefusesAFifoWithoutWaiting) {
  TScratchDir Dir;
  WriteFileText(Dir / "outside", "keep");
  fs::create_hard_link(Dir / "outside", Dir / "hard");
  ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0644), 0);
  // Opening a FIFO for writing with no reader can block forever, so the watchdog bounds the test
  // if Rewrite waits instead of refusing.
  TWatchdog Dog(30);
  Dog.Arm("rewrite over a hard link and a FIFO");
  TFile F;
  ASSERT_NO_FATAL_FAILURE(RewriteWithNew(F, Dir / "hard"));
  EXPECT_EQ(ReadFileBytes(Dir / "outside"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(ReadFileBytes(Dir / "hard"), (std::vector<uint8_t>{'n', 'e', 'w'}));
  // A link count of 1 shows that "hard" was replaced by a new file rather than written through the
  // shared inode.
  EXPECT_EQ(fs::hard_link_count(Dir / "outside"), 1u);
  F.Assign(Dir / "fifo");
  F.Rewrite(); // no reader: refused at once
  EXPECT_NE(IOResult(), 0);
  EXPECT_EQ(F.Mode(), fmClosed);
  EXPECT_TRUE(fs::is_fifo(Dir / "fifo"));
  Dog.Disarm();
}

TEST(FileSystem, DirectoriesAndExistence) {
  TScratchDir Dir;
  EXPECT_TRUE(DirectoryExists(Dir.Path().string()));
  EXPECT_FALSE(FileExists(Dir.Path().string()));
  WriteFileText(Dir / "f", "x");
  EXPECT_TRUE(FileExists(Dir / "f"));
  EXPECT_FALSE(DirectoryExists(Dir / "f"));
  EXPECT_TRUE(CreateDir(Dir / "d"));
  // CreateDir makes one level only and fails when the parent "x" does not exist.
  EXPECT_FALSE(CreateDir(Dir / "x/y"));
}

TEST(FileSystem, DateFromDosLocalTime) {
  TScratchDir Dir;
  TFile F;
  F.Assign(Dir / "f");
  F.Rewrite();
  // The stamp is taken as local time, so the check decodes st_mtime with localtime_r to hold in
  // any time zone.
  ASSERT_TRUE(FileSetDate(F, DosStamp(2001, 1, 1, 12, 0, 0)));
  F.Close();
  struct stat St;
  ASSERT_EQ(::stat((Dir / "f").c_str(), &St), 0);
  struct tm T;
  const time_t When = St.st_mtime;
  ::localtime_r(&When, &T);
  EXPECT_EQ(T.tm_year + 1900, 2001);
  EXPECT_EQ(T.tm_mon, 0);
  EXPECT_EQ(T.tm_mday, 1);
  EXPECT_EQ(T.tm_hour, 12);
  EXPECT_EQ(T.tm_min, 0);
}

TEST(FileSystem, AttributesFromEntry) {
  TScratchDir Dir;
  struct Case {
    uint32_t Attr;
    bool Unix;
    mode_t Expected;
  } Cases[] = {
      {faReadOnly, false, 0444 & ~mode_t(0)}, // DOS read-only: no write bits
      {0x20, false, 0644},                    // archive bit: unchanged
      {(0100755u << 16), true, 0755},         // Unix permission bits
      {(0104755u << 16), true, 0755},         // set-user-id dropped
      {(0107777u << 16), true, 0777},         // set-group-id and sticky dropped
  };
  for (const auto& C : Cases) {
    const std::string P = Dir / "f";
    fs::remove(P);
    WriteFileText(P, "x");
    ::chmod(P.c_str(), 0644);
    // For DOS entries the read-only bit clears every write bit of 0644, giving 0444. For Unix
    // entries the high 16 bits are the mode, with set-user-id, set-group-id and sticky bits
    // stripped, so 0107777 gives 0777.
    EXPECT_TRUE(FileSetAttr(P, C.Attr, C.Unix));
    struct stat St;
    ::stat(P.c_str(), &St);
    EXPECT_EQ(St.st_mode & 07777, C.Expected) << std::hex << C.Attr;
    ::chmod(P.c_str(), 0644);
  }
}

TEST(Dialogs, ScriptedHandlerRecordsAndAnswers) {
  TScriptedDialogs Dialogs;
  // One queued answer serves the first prompt. Later prompts fall back to mrNo for Yes/No and mrOk
  // for OK, and every text is recorded in order.
  Dialogs.Answer(mrYes);
  EXPECT_EQ(MessageDlg("first?", mtWarning, mbYesNo), mrYes);
  EXPECT_EQ(MessageDlg("second?", mtWarning, mbYesNo), mrNo);
  EXPECT_EQ(MessageDlg("note", mtInformation, mbOK), mrOk);
  EXPECT_EQ(Dialogs.Texts(), (std::vector<std::string>{"first?", "second?", "note"}));
}

TEST(Text, ShiftJisOnlyWhenSoundAndNotAscii) {
  struct {
    std::string In;
    bool Converts;
    std::string Out;
  } Cases[] = {
      {"\x95\x5C\x8E\xA6.txt", true, "表示.txt"}, // 0x5C inside a character
      {"a\\b\x82\xA0", true, "a\\bあ"},           // a lone 0x5C is the backslash
      {"\xB6\xC5", true, "ｶﾅ"},                   // half-width katakana
      {"plain.txt", false, ""},                   // nothing above 0x7F
      {"\x95", false, ""},                        // lead byte at the end
      {"\x95\x20", false, ""},                    // no trail byte
      {"\x80x", false, ""},                       // neither lead nor single
      {"\x85\x40", false, ""},                    // no character in the code page
  };
  for (const auto& C : Cases) {
    std::string Out = "untouched";
    // A false result means the string is plain ASCII or not sound Shift JIS, and Out is checked
    // only on success. A 0x5C after a lead byte is part of the character, so it does not become a
    // backslash.
    EXPECT_EQ(ShiftJisToUtf8(C.In, Out), C.Converts) << C.In;
    if (C.Converts) {
      EXPECT_EQ(Out, C.Out);
    }
  }
}

TEST(Text, Utf16PairsAndLoneSurrogates) {
  EXPECT_EQ(Utf16ToUtf8(u"a\u00E9\u8868"), "a\xC3\xA9\xE8\xA1\xA8");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // A high surrogate not followed by a low one, or a lone low surrogate, becomes U+FFFD (EF BF
  // BD), and the next unit is still decoded.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xD83D), u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDE00)}), "\xEF\xBF\xBD");
}
