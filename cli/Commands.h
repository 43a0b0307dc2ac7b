// The command-line tool's commands, each a thin front end over the component.
#pragma once

#include "archive/KivZip.h"

#include <functional>
#include <string>
#include <vector>

struct TListOptions {
  std::string Spec = "*";
  bool Json = false;
  std::vector<std::string> Archives;
  std::vector<std::string> Exclude;
  bool Recursive = false;
  bool Verbose = false;
};

enum class TOverwrite { Ask, Always, Never };

struct TExtractOptions {
  std::string Dir;
  bool Flat = false;
  std::string Spec = "*";
  int Index = 0;
  TOverwrite Overwrite = TOverwrite::Ask;
  bool CurrentDate = false;
  bool KeepBroken = false; // a failed entry's file stays
  bool Quiet = false;
  bool PasswordGiven = false;
  std::string Password;
  std::string Archive;
  std::vector<std::string> Names;
  std::vector<std::string> Exclude;
  bool ToStdout = false;
};

struct TTestOptions {
  std::string Spec = "*";
  bool PasswordGiven = false;
  std::string Password;
  std::vector<std::string> Archives;
  std::vector<std::string> Exclude;
  bool Recursive = false;
  bool Verbose = false;
  bool Quiet = false;
};

int RunList(const TListOptions& O);
int RunExtract(const TExtractOptions& O);
int RunTest(const TTestOptions& O);

// Selection (selection.cpp): a pattern with "/" matches the whole stored
// path part by part, one without matches the entry's file name.
bool PathMatches(const std::string& Stored, const std::string& Name);
bool EntryMatches(const std::string& Stored, const std::string& Pattern);
bool Excluded(const std::vector<std::string>& Patterns, const std::string& Stored);

// Each archive named, and with Recursive every archive inside the folders
// named (found by content; other files passed over, named when Verbose),
// handed to Each in turn until Stopped; the highest exit code.
int ForEachArchive(const std::vector<std::string>& Paths, bool Recursive, bool Verbose,
                   const std::function<int(const std::string&)>& Each,
                   const std::function<bool()>& Stopped);

// Terminal services shared by the commands.
void InstallTerminalDialogs();
bool StderrIsTerminal();
bool StdinIsTerminal();
// Archive text (names, comments) for the terminal: UTF-8 with every control
// character shown as an escape, so no name can move the cursor or forge lines.
std::string Shown(const std::string& ArchiveText);
// Passwords: the one given, else (on a terminal) asked without echo.
void SetUpPasswords(TKivZip& Zip, bool Given, const std::string& Password,
                    const std::function<void()>& BeforeAsking);
// The tool's words (messages.cpp). Every failure is one line on stderr:
// "kivzip: SUBJECT: WORDS [Tag]"; message boxes the component showed meanwhile
// are dropped, their content being in the line.
extern const char* const kExitCodesHelp;
void Say(const std::string& Subject, const std::string& Words, const std::string& Tag = "");
std::string CodeTag(TKivError Code);
void QueueBox(const std::string& Text);
// Forgets the boxes of a step whose outcome the tool judges itself.
void DropBoxes();
// Boxes no failure line took up, each shown as a line about Subject.
void FlushBoxes(const std::string& Subject);
// Why Path cannot be read as an archive (missing, a folder, no permission,
// empty), or empty when it can be tried.
std::string PathProblem(const std::string& Path);
std::string ArchiveFailureWords(TKivError Code, TArchiveKind Kind, const std::string& Detail = "");
std::string IOFailureWords(int IOCode);
std::string EntryFailureWords(TKivError Code, const std::string& Detail);
std::string FailureWords(TKivError Code, const std::string& Detail);
std::string CannotExtractWords(TArchiveKind Kind);
std::string NoSuchIndexWords(int Index, size_t Rows);
std::string UnmatchedWords(const std::string& Name);
std::string NothingMatchedWords(const std::string& Spec);
std::string ExistsWords();
std::string DirectoryWords(const std::string& What);
std::string NotACommandWords(const std::string& Word);
// After Ctrl-C; Written < 0 when no count applies.
std::string InterruptedWords(int Written);
const char* KindName(TArchiveKind Kind);
// Says on stderr that an archive's directory is damaged when it declares more
// entries than were found; true then.
bool ReportDamagedDirectory(const std::string& Path, int64_t Declared, int64_t Found);
std::string AbsolutePath(const std::string& Path);

// A progress bar on stderr that appears only on a terminal, and only for
// work that takes more than a moment.
class TProgressBar {
public:
  explicit TProgressBar(bool Enabled);
  ~TProgressBar();
  void Update(int64_t Done, int64_t Total, const std::string& Label);
  // A line in place of the bar, for work whose total is unknown: Head, then
  // as much of Label's end as fits.
  void Note(const std::string& Head, const std::string& Label);
  void Clear();

private:
  bool Due();
  bool FEnabled;
  bool FShown = false;
  double FStart;
  double FLast = 0;
};
