// Shared test helpers: a scripted dialog handler, scratch directories,
// fixtures, byte builders and running real archivers.
#pragma once

#include "archive/KivZip.h"
#include "platform/Dialogs.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Records every message box and answers from a script (default: OK / No).
class TScriptedDialogs {
public:
  struct TShown {
    std::string Text;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
  };
  TScriptedDialogs();
  ~TScriptedDialogs();
  void Answer(TModalResult R) { FAnswers.push_back(R); }
  const std::vector<TShown>& Shown() const { return FShown; }
  std::vector<std::string> Texts() const;
  void Clear() { FShown.clear(); }

private:
  std::vector<TShown> FShown;
  std::deque<TModalResult> FAnswers;
  TMessageHandler FPrevious;
};

// A fresh directory under the system temp dir, removed with its contents.
class TScratchDir {
public:
  TScratchDir();
  ~TScratchDir();
  const fs::path& Path() const { return FPath; }
  std::string operator/(const std::string& Name) const { return (FPath / Name).string(); }

private:
  fs::path FPath;
};

// Changes the current directory for a scope.
class TChdir {
public:
  explicit TChdir(const fs::path& To);
  ~TChdir();

private:
  fs::path FOld;
};

std::vector<uint8_t> ReadFileBytes(const std::string& Path);
std::string ReadFileText(const std::string& Path);
void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Bytes);
void WriteFileText(const std::string& Path, const std::string& Text);

// The characters of S as bytes.
std::vector<uint8_t> Bytes(const std::string& S);
bool Has(const std::string& Haystack, const std::string& Needle);
// DOS date and time, time in the low 16 bits.
uint32_t DosStamp(int Year, int Month, int Day, int Hour, int Minute, int Second);
// Raw deflate at level 9 by zlib.
std::vector<uint8_t> Deflated(const std::vector<uint8_t>& In);

// ../shared/fixtures, or empty when absent (tests then skip).
std::string FixturesDir();
std::string FixturePath(const std::string& Relative);
#define SKIP_WITHOUT_FIXTURES()                                                                    \
  do {                                                                                             \
    if (FixturesDir().empty()) GTEST_SKIP() << "fixtures not present";                             \
  } while (0)

// Runs a shell command, returns its exit status; output into *Out if given.
int RunCommand(const std::string& Cmd, std::string* Out = nullptr);
bool HaveTool(const std::string& Name);
#define SKIP_WITHOUT_TOOL(T)                                                                       \
  do {                                                                                             \
    if (!HaveTool(T)) GTEST_SKIP() << T << " not installed";                                       \
  } while (0)
std::string ShellQuote(const std::string& S);

// The command-line tool run with Args (already quoted), stdin from /dev/null,
// optionally in Cwd and behind a Prefix command (such as another user's
// setpriv): exit code, standard output and standard error.
struct TCliRun {
  int Rc;
  std::string Out, Err;
};
TCliRun RunKivzip(const std::string& Args, const std::string& Cwd = "",
                  const std::string& Prefix = "");

// Little-endian byte builder for hand-made archives.
class TBytes {
public:
  TBytes& u8(unsigned V);
  TBytes& u16(unsigned V);
  TBytes& u32(uint32_t V);
  TBytes& str(const std::string& S);
  TBytes& raw(const std::vector<uint8_t>& B);
  TBytes& zeros(size_t N);
  size_t size() const { return FB.size(); }
  const std::vector<uint8_t>& bytes() const { return FB; }
  void put32(size_t At, uint32_t V);

private:
  std::vector<uint8_t> FB;
};

// A ZIP built in memory, for shapes no archiver makes.
struct TZipEntrySpec {
  std::string Name;
  std::vector<uint8_t> Data; // stored as is (already compressed for Method != 0)
  uint16_t Method = 0;
  uint32_t Crc = 0;              // computed from Data when Method == 0 and Crc == 0
  int64_t Unpacked = -1;         // Data.size() when negative
  uint32_t DosTime = 0x58210000; // 2024-01-01 00:00:00
  uint16_t Flags = 0;
  uint16_t MadeBy = 20;
  uint32_t ExternalAttr = 0;
  std::string Extra;
  std::string Comment;
};
std::vector<uint8_t> BuildZip(const std::vector<TZipEntrySpec>& Entries,
                              const std::string& ArchiveComment = "");
uint32_t Crc32Of(const std::vector<uint8_t>& B);

// What a listing reported, one record per OnRead.
struct TListedEntry {
  std::string Name, Stored, Dir, Method, Comment;
  int64_t Packed, Unpacked;
  uint32_t Crc;
  uint8_t Ratio;
  uint16_t MethodCode, MadeBy, Needed, InternalAttr;
  uint32_t ExternalAttr;
  TDateTime Date;
};
struct TListing {
  TKivError Result = errNone;
  std::vector<TListedEntry> Entries;
  bool TotalsFired = false;
  int32_t NumFiles = -1;
  int64_t TotalPacked = 0, TotalUnpacked = 0;
  uint8_t TotalRatio = 0;
  std::string ArchiveComment;
  bool CutShort = false; // the walk met a header beyond the end of the file
};
// Lists Path with Zip (FileSpec and ExtractType as already set).
TListing ListArchive(TKivZip& Zip, const std::string& Path);
std::vector<std::string> EntryNames(const TListing& L);

// Aborts the test program when a case runs longer than its bound: a hang in
// a walk or a decoder shows up as a failure naming the case, not as a CI
// time-out.
class TWatchdog {
public:
  explicit TWatchdog(int Seconds);
  ~TWatchdog();
  void Arm(const std::string& Case); // starts timing a case
  void Disarm();

private:
  struct TState;
  TState* FState;
};
