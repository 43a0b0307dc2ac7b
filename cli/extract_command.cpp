// kivzip extract and kivzip test: extraction through the component, with the
// overwrite question answered on the terminal or by the options.
#include "cli/Commands.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace {
// An entry as the listing shows it, with the component's index of it (which
// also counts directory entries and archive headers the listing leaves out).
struct TRow {
  std::string Path;
  int64_t Index;
};

struct TPrepass {
  TKivError Result = errNone;
  std::vector<TRow> Rows; // kept only when asked for: memory stays flat otherwise
  size_t Count = 0;
  int64_t Packed = 0;
  std::string Failure;
};

// A listing that creates nothing: the rows for an index or a path, the size
// for the progress bar, and the archive's own error (invalid, unsupported) in
// words.
TPrepass ListQuietly(TKivZip& Zip, const std::string& Spec, const std::vector<std::string>& Exclude,
                     bool KeepRows) {
  TPrepass P;
  const TExtractType SavedType = Zip.ExtractType();
  const std::string SavedDir = Zip.ExtractDir();
  Zip.SetExtractType(dirUserDef);
  Zip.SetExtractDir("");
  Zip.SetFileSpec(Spec);
  Zip.OnRead = [&](TObject*&) {
    if (Excluded(Exclude, Zip.StoredName)) return;
    P.Packed += Zip.PackedSize;
    ++P.Count;
    if (KeepRows) P.Rows.push_back({Zip.StoredName, int64_t(KivZipUnit().MatchCount)});
  };
  try {
    P.Result = Zip.Activate();
    if (P.Result != errNone)
      P.Failure = ArchiveFailureWords(P.Result, Zip.ArchiveKind, Zip.ErrorDetail);
  } catch (const EInOutError& E) {
    P.Result = errFOpen;
    P.Failure = IOFailureWords(E.ErrorCode);
  }
  Zip.OnRead = nullptr;
  // A non-empty directory selects dirUserDef, so the type goes back last.
  Zip.SetExtractDir(SavedDir);
  Zip.SetExtractType(SavedType);
  return P;
}

// Ctrl-C stops the running extraction or test after the entry being decoded,
// so no file is left cut short; a second Ctrl-C ends the program at once.
class TStopOnInterrupt {
public:
  explicit TStopOnInterrupt(TKivZipBase& Zip) {
    Target = &Zip;
    struct sigaction A {};
    A.sa_handler = OnInterrupt;
    sigemptyset(&A.sa_mask);
    A.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &A, &FOld);
  }
  ~TStopOnInterrupt() {
    Target = nullptr;
    sigaction(SIGINT, &FOld, nullptr);
  }
  TStopOnInterrupt(const TStopOnInterrupt&) = delete;
  TStopOnInterrupt& operator=(const TStopOnInterrupt&) = delete;
  static bool Interrupted() { return Flag != 0; }

private:
  static void OnInterrupt(int) {
    Flag = 1;
    if (TKivZipBase* Z = Target) Z->StopExtract();
  }
  static inline std::atomic<TKivZipBase*> Target = nullptr;
  static inline volatile std::sig_atomic_t Flag = 0;
  struct sigaction FOld {};
};

// Exit status after Ctrl-C, as shells report a program ended by it.
constexpr int kInterrupted = 130;

// --exclude: the component passes the entries it names over, counted.
void PassOverExcluded(TKivZip& Zip, const std::vector<std::string>& Exclude, int& Count) {
  if (Exclude.empty()) return;
  Zip.OnSelect = [&Zip, &Exclude, &Count](TObject*&, bool& Selected) {
    if (Excluded(Exclude, Zip.StoredName)) {
      Selected = false;
      ++Count;
    }
  };
}

// Answers of the overwrite question that hold for the rest of the run.
enum class TSticky { None, All, NoneOfThem };

bool AskOverwrite(const std::string& Path, TSticky& Sticky) {
  if (Sticky == TSticky::All) return true;
  if (Sticky == TSticky::NoneOfThem) return false;
  for (;;) {
    std::fprintf(stderr, "replace %s? [y]es, [n]o, [A]ll, [N]one: ", Shown(Path).c_str());
    std::fflush(stderr);
    std::string Line;
    if (!std::getline(std::cin, Line)) return false;
    if (Line == "y" || Line == "Y" || Line == "yes") return true;
    if (Line == "n" || Line == "no") return false;
    if (Line == "A" || Line == "all") {
      Sticky = TSticky::All;
      return true;
    }
    if (Line == "N" || Line == "none") {
      Sticky = TSticky::NoneOfThem;
      return false;
    }
  }
}
} // namespace

// The archive is tried only when the system has nothing against the path;
// otherwise its reason is the failure.
bool ArchiveUsable(const std::string& Archive, const std::string& Shown) {
  const std::string Problem = PathProblem(Archive);
  if (Problem.empty()) return true;
  Say(Shown, Problem, CodeTag(errFName));
  return false;
}

int RunExtract(const TExtractOptions& O) {
  const std::string Archive = AbsolutePath(O.Archive);
  const std::string Dir = AbsolutePath(O.Dir.empty() ? "." : O.Dir);
  if (!ArchiveUsable(Archive, O.Archive)) return 2;
  TKivZip Zip(nullptr);
  TStopOnInterrupt Stop(Zip);
  Zip.SetExtractAnyKind(true);
  Zip.SetRemoveBroken(!O.KeepBroken);
  Zip.SetSetDateTo(O.CurrentDate ? CurDate : OrigDate);
  Zip.SetFileSpec(O.Spec);
  if (O.ToStdout) {
    // Bytes to standard output: nothing is created, no folder is entered.
    Zip.SetExtractType(dirUserDef);
    Zip.ExtractTarget = etStream;
  } else {
    std::error_code Ec;
    std::filesystem::create_directories(Dir, Ec);
    if (!DirectoryExists(Dir)) {
      errno = Ec ? Ec.value() : ENOTDIR;
      Say(Dir, DirectoryWords("cannot create the target folder"));
      return 2;
    }
    // Entries go below the current directory: with their stored paths, or all
    // into it. A user directory would lose the spaces the user typed at its end.
    if (!SetCurrentDir(Dir)) {
      Say(Dir, DirectoryWords("cannot enter the target folder"));
      return 2;
    }
    Zip.SetExtractType(O.Flat ? dirCurrent : dirStored);
  }
  Zip.SetFileName(Archive);
  if (Zip.FileName().empty()) {
    Say(O.Archive, ArchiveFailureWords(errFName, akNone), CodeTag(errFName));
    return 2;
  }

  // Standard output may be the terminal the bar would draw on.
  TProgressBar Bar(!O.Quiet && !O.ToStdout);
  // The listing finds the rows an index or a path names, the size for the
  // progress bar, and says why an archive cannot be read at all.
  bool PathNames = false;
  for (const auto& N : O.Names) PathNames = PathNames || N.find('/') != std::string::npos;
  const TPrepass Pre = ListQuietly(Zip, O.Spec, O.Exclude, O.Index > 0 || PathNames);
  if (Pre.Result != errNone) {
    Say(O.Archive, Pre.Failure, CodeTag(Pre.Result));
    return 2;
  }

  SetUpPasswords(Zip, O.PasswordGiven, O.Password, [&] { Bar.Clear(); });
  int Written = 0, Failed = 0, Skipped = 0, Left = 0;
  PassOverExcluded(Zip, O.Exclude, Left);
  int OutputErrno = 0;
  if (O.ToStdout) {
    Zip.OnOutput = [&](TObject*&, const uint8_t* Data, int32_t Count) {
      if (OutputErrno) return;
      if (std::fwrite(Data, 1, size_t(Count), stdout) != size_t(Count)) {
        OutputErrno = errno ? errno : EIO;
        Zip.StopExtract();
      }
    };
  }
  int64_t DoneBefore = 0, EntryDone = 0;
  TSticky Sticky = TSticky::None;
  Zip.OnExtractErr = [&](TObject*&, const std::string& Target, const std::string&, TKivError Code,
                         bool& Action) {
    if (Code != errFExists) return;
    switch (O.Overwrite) {
    case TOverwrite::Always:
      Action = true;
      break;
    case TOverwrite::Never:
      Action = false;
      break;
    case TOverwrite::Ask:
      Bar.Clear();
      Action = StdinIsTerminal() && AskOverwrite(Target, Sticky);
      break;
    }
    if (!Action) {
      ++Skipped;
      if (!O.Quiet) Say(Target, ExistsWords());
    }
  };
  Zip.OnProgress = [&](TObject*&, int64_t Done, int64_t) {
    EntryDone = Done;
    Bar.Update(DoneBefore + EntryDone, Pre.Packed, Zip.StoredName);
  };
  Zip.OnEntryDone = [&](TObject*&, const std::string& Target, TKivError Code) {
    DoneBefore += EntryDone;
    EntryDone = 0;
    Bar.Clear();
    if (Code == errNone) {
      ++Written;
      if (!O.Quiet && !O.ToStdout) std::printf("  %s\n", Shown(Target).c_str());
    } else {
      ++Failed;
      std::fflush(stdout);
      Say(Target, EntryFailureWords(Code, Zip.ErrorDetail), CodeTag(Code));
    }
  };

  bool Refused = false;
  auto Run = [&](const std::string& Name, int64_t Index) {
    if (Refused) return;
    const int Before = Written + Failed + Skipped + Left;
    ClearSystemError();
    try {
      const TKivError R = Zip.Extract(Name, Index);
      if (R == errUnsupported && Written + Failed + Skipped + Left == Before) {
        Say(O.Archive, CannotExtractWords(Zip.ArchiveKind), CodeTag(R));
        Refused = true;
      }
    } catch (const EInOutError& E) {
      ++Failed;
      Say(O.Archive, IOFailureWords(E.ErrorCode), CodeTag(errFOpen));
    }
  };
  std::vector<std::string> Unmatched;
  bool NoSuchIndex = false;
  if (O.Index > 0) {
    if (size_t(O.Index) <= Pre.Rows.size())
      Run("", Pre.Rows[size_t(O.Index) - 1].Index);
    else
      NoSuchIndex = true;
  } else if (O.Names.empty()) {
    Run("*", 0);
  } else {
    for (const auto& N : O.Names) {
      if (Stop.Interrupted()) break;
      const int Before = Written + Failed + Skipped + Left;
      if (N.find('/') != std::string::npos) {
        for (const auto& Row : Pre.Rows)
          if (PathMatches(Row.Path, N)) Run("", Row.Index);
      } else {
        Run(N, 0);
      }
      if (Refused) break;
      if (Written + Failed + Skipped + Left == Before) Unmatched.push_back(N);
    }
  }
  Bar.Clear();
  if (std::fflush(stdout) != 0 && !OutputErrno) OutputErrno = errno ? errno : EIO;
  if (OutputErrno) {
    errno = OutputErrno;
    Say("", DirectoryWords("cannot write to standard output"));
    return 2;
  }
  if (Stop.Interrupted()) {
    Say("", InterruptedWords(Written));
    return kInterrupted;
  }
  if (Refused) return 2;
  if (NoSuchIndex) {
    Say(O.Archive, NoSuchIndexWords(O.Index, Pre.Count), CodeTag(errIndexOutOfRange));
    return 2;
  }
  for (const auto& N : Unmatched) Say(O.Archive, UnmatchedWords(N), CodeTag(errNoMatchingFile));
  if (!Unmatched.empty()) return 2;
  // Entries left out on purpose are no failure, even when they were all.
  if (Written == 0 && Failed == 0 && Skipped == 0 && Left == 0) {
    Say(O.Archive, NothingMatchedWords(Zip.FileSpec()), CodeTag(errNoMatchingFile));
    return 2;
  }
  FlushBoxes(O.Archive);
  return Failed > 0 || (Written == 0 && Skipped == 0 && Left == 0) ? 2 : 0;
}

namespace {
int TestOne(const TTestOptions& O, const std::string& A) {
  if (!ArchiveUsable(AbsolutePath(A), A)) return 2;
  TKivZip Zip(nullptr);
  TStopOnInterrupt Stop(Zip);
  Zip.SetExtractAnyKind(true);
  Zip.SetFileName(AbsolutePath(A));
  if (Zip.FileName().empty()) {
    Say(A, ArchiveFailureWords(errFName, akNone), CodeTag(errFName));
    return 2;
  }
  const TPrepass Pre = ListQuietly(Zip, O.Spec, O.Exclude, false);
  if (Pre.Result != errNone) {
    Say(A, Pre.Failure, CodeTag(Pre.Result));
    return 2;
  }
  const int64_t Declared = Zip.DeclaredEntries, Found = Zip.EntriesFound;
  Zip.SetExtractType(dirUserDef); // an empty user directory: nothing is created
  Zip.SetFileSpec(O.Spec);
  Zip.ExtractTarget = etTestOnly;
  SetUpPasswords(Zip, O.PasswordGiven, O.Password, nullptr);
  int Sound = 0, Bad = 0, Left = 0;
  PassOverExcluded(Zip, O.Exclude, Left);
  Zip.OnEntryDone = [&](TObject*&, const std::string&, TKivError Code) {
    if (Code == errNone) {
      ++Sound;
      if (!O.Quiet) std::printf("OK    %s\n", Shown(Zip.StoredName).c_str());
    } else {
      ++Bad;
      std::printf("FAIL  %s: %s [%s]\n", Shown(Zip.StoredName).c_str(),
                  EntryFailureWords(Code, Zip.ErrorDetail).c_str(), CodeTag(Code).c_str());
    }
  };
  try {
    if (Pre.Count > 0 && Zip.Extract("*", 0) == errUnsupported && Sound + Bad + Left == 0) {
      std::fflush(stdout);
      Say(A, CannotExtractWords(Zip.ArchiveKind), CodeTag(errUnsupported));
      return 2;
    }
  } catch (const EInOutError& E) {
    ++Bad;
    std::fflush(stdout);
    Say(A, IOFailureWords(E.ErrorCode), CodeTag(errFOpen));
  }
  std::printf("%s: %d entr%s sound, %d damaged or unsupported\n", Shown(A).c_str(), Sound,
              Sound == 1 ? "y" : "ies", Bad);
  std::fflush(stdout);
  FlushBoxes(A);
  return Bad > 0 || ReportDamagedDirectory(A, Declared, Found) ? 2 : 0;
}
} // namespace

int RunTest(const TTestOptions& O) {
  const int Rc = ForEachArchive(
      O.Archives, O.Recursive, O.Verbose, [&](const std::string& A) { return TestOne(O, A); },
      [] { return TStopOnInterrupt::Interrupted(); });
  if (TStopOnInterrupt::Interrupted()) {
    std::fflush(stdout);
    Say("", InterruptedWords(-1));
    return kInterrupted;
  }
  return Rc;
}
