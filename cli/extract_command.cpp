// kivzip extract and kivzip test: extraction through the component, with the
// overwrite question answered on the terminal or by the options.
#include "cli/Commands.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace {
struct TPrepass {
  TKivError Result = errNone;
  int32_t Entries = 0;
  int64_t Packed = 0;
  std::string Failure;
};

// A listing that creates nothing: the entry count for an index, the size for
// the progress bar, and the archive's own error (invalid, unsupported) in words.
TPrepass ListQuietly(TKivZip& Zip, const std::string& Spec) {
  TPrepass P;
  const TExtractType SavedType = Zip.ExtractType();
  const std::string SavedDir = Zip.ExtractDir();
  Zip.SetExtractType(dirUserDef);
  Zip.SetExtractDir("");
  Zip.SetFileSpec(Spec);
  Zip.OnRead = [&](TObject*&) { P.Packed += Zip.PackedSize; };
  Zip.OnTotals = [&](TObject*&, int32_t N) { P.Entries = N; };
  try {
    P.Result = Zip.Activate();
    if (P.Result != errNone) P.Failure = KivErrorText(P.Result);
  } catch (const EInOutError& E) {
    P.Result = errFOpen;
    P.Failure = "I/O error " + std::to_string(E.ErrorCode);
  }
  Zip.OnRead = nullptr;
  Zip.OnTotals = nullptr;
  // A non-empty directory selects dirUserDef, so the type goes back last.
  Zip.SetExtractDir(SavedDir);
  Zip.SetExtractType(SavedType);
  return P;
}

// Answers of the overwrite question that hold for the rest of the run.
enum class TSticky { None, All, NoneOfThem };

bool AskOverwrite(const std::string& Path, TSticky& Sticky) {
  if (Sticky == TSticky::All) return true;
  if (Sticky == TSticky::NoneOfThem) return false;
  for (;;) {
    std::fprintf(stderr,
                 "replace %s? [y]es, [n]o, [A]ll, [N]one: ", ArchiveTextToUtf8(Path).c_str());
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

int RunExtract(const TExtractOptions& O) {
  const std::string Archive = AbsolutePath(O.Archive);
  const std::string Dir = AbsolutePath(O.Dir.empty() ? "." : O.Dir);
  std::error_code Ec;
  std::filesystem::create_directories(Dir, Ec);
  if (!DirectoryExists(Dir)) {
    std::fprintf(stderr, "kivzip: cannot create directory %s\n", Dir.c_str());
    return 2;
  }
  TKivZip Zip(nullptr);
  Zip.SetExtractAnyKind(true);
  Zip.SetSetDateTo(O.CurrentDate ? CurDate : OrigDate);
  Zip.SetFileSpec(O.Spec);
  if (O.Flat) {
    Zip.SetExtractDir(Dir);
  } else {
    // Stored paths go below the current directory.
    if (!SetCurrentDir(Dir)) {
      std::fprintf(stderr, "kivzip: cannot enter directory %s\n", Dir.c_str());
      return 2;
    }
    Zip.SetExtractType(dirStored);
  }
  Zip.SetFileName(Archive);
  if (Zip.FileName().empty()) return 2;

  TProgressBar Bar(!O.Quiet);
  const bool NeedList = O.Index > 0 || (!O.Quiet && StderrIsTerminal());
  TPrepass Pre;
  if (NeedList) {
    Pre = ListQuietly(Zip, O.Spec);
    if (Pre.Result != errNone) {
      std::fprintf(stderr, "kivzip: %s: %s\n", ArchiveTextToUtf8(O.Archive).c_str(),
                   Pre.Failure.c_str());
      return 2;
    }
  }

  int Written = 0, Failed = 0, Skipped = 0;
  int64_t DoneBefore = 0, EntryDone = 0;
  TSticky Sticky = TSticky::None;
  std::string Current;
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
      if (!O.Quiet)
        std::fprintf(stderr, "kivzip: %s: exists, left alone\n", ArchiveTextToUtf8(Target).c_str());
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
      if (!O.Quiet) std::printf("  %s\n", ArchiveTextToUtf8(Target).c_str());
    } else {
      ++Failed;
      std::fprintf(stderr, "kivzip: %s: %s\n", ArchiveTextToUtf8(Target).c_str(),
                   FailureWords(Code, Zip.ErrorDetail).c_str());
    }
  };

  auto Run = [&](const std::string& Name, uint16_t Index) {
    try {
      Zip.Extract(Name, Index);
    } catch (const EInOutError& E) {
      ++Failed;
      std::fprintf(stderr, "kivzip: %s: I/O error %d\n", ArchiveTextToUtf8(O.Archive).c_str(),
                   E.ErrorCode);
    }
  };
  if (O.Index > 0)
    Run("", uint16_t(O.Index));
  else if (O.Names.empty())
    Run("*", 0);
  else
    for (const auto& N : O.Names) Run(N, 0);
  Bar.Clear();
  std::fflush(stdout);

  if (Written == 0 && Failed == 0 && Skipped == 0) {
    std::fprintf(stderr, "kivzip: %s: nothing matched\n", ArchiveTextToUtf8(O.Archive).c_str());
    return 2;
  }
  return Failed > 0 || (Written == 0 && Skipped == 0) ? 2 : 0;
}

int RunTest(const TTestOptions& O) {
  int Rc = 0;
  for (const auto& A : O.Archives) {
    TKivZip Zip(nullptr);
    Zip.SetExtractAnyKind(true);
    Zip.SetFileName(AbsolutePath(A));
    if (Zip.FileName().empty()) {
      Rc = 2;
      continue;
    }
    const TPrepass Pre = ListQuietly(Zip, O.Spec);
    if (Pre.Result != errNone) {
      std::fprintf(stderr, "kivzip: %s: %s\n", ArchiveTextToUtf8(A).c_str(), Pre.Failure.c_str());
      Rc = 2;
      continue;
    }
    const int64_t Declared = Zip.DeclaredEntries, Found = Zip.EntriesFound;
    Zip.SetExtractType(dirUserDef); // an empty user directory: nothing is created
    Zip.SetFileSpec(O.Spec);
    Zip.ExtractTarget = etTestOnly;
    int Sound = 0, Bad = 0;
    Zip.OnEntryDone = [&](TObject*&, const std::string&, TKivError Code) {
      const std::string Name = ArchiveTextToUtf8(Zip.StoredName);
      if (Code == errNone) {
        ++Sound;
        std::printf("OK    %s\n", Name.c_str());
      } else {
        ++Bad;
        std::printf("FAIL  %s: %s\n", Name.c_str(), FailureWords(Code, Zip.ErrorDetail).c_str());
      }
    };
    try {
      if (Pre.Entries > 0) Zip.Extract("*", 0);
    } catch (const EInOutError& E) {
      ++Bad;
      std::printf("FAIL  %s: I/O error %d\n", ArchiveTextToUtf8(A).c_str(), E.ErrorCode);
    }
    std::printf("%s: %d entr%s sound, %d damaged or unsupported\n", ArchiveTextToUtf8(A).c_str(),
                Sound, Sound == 1 ? "y" : "ies", Bad);
    if (Bad > 0 || ReportDamagedDirectory(A, Declared, Found)) Rc = 2;
  }
  return Rc;
}
