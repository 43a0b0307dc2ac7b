// Every word the tool says about a failure, in one place: the component's
// codes, its ErrorDetail and the system's reasons become one line for people,
// with the component's code name in brackets for scripts and bug reports.
#include "cli/Commands.h"

#include "platform/FileIO.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Message boxes the component showed since the last line printed: a failure
// line says the same in the tool's words, so they are shown only when no
// failure line followed.
std::vector<std::string>& PendingBoxes() {
  // A function-local static is built on first use. Say, QueueBox, DropBoxes and FlushBoxes all
  // share it.
  static std::vector<std::string> Boxes;
  return Boxes;
}


// A zero or negative Err has no system text, so it gets a generic phrase.
std::string SystemWords(int Err) {
  // What opening a FIFO without a reader says, in words that fit.
  if (Err == ENXIO) return "a FIFO nobody reads is in the way";
  return Err > 0 ? std::strerror(Err) : "input/output error";
}

// The errno behind a code of the file layer, for a code raised as an
// exception after the reason was recorded or not.
int ErrnoOfIOCode(int Code) {
  // A reason recorded by the file layer takes precedence over the code's mapping.
  if (const int E = LastSystemError()) return E;
  switch (Code) {
  case 2:
  case 3:
    return ENOENT;
  case 4:
    return EMFILE;
  case 5:
    return EACCES;
  case 101:
    return ENOSPC;
  default:
    // Codes above 1000 carry an errno plus 1000; for example, 1028 becomes 28. Any other unlisted
    // code becomes EIO.
    return Code > 1000 ? Code - 1000 : EIO;
  }
}
} // namespace

const char* const kExitCodesHelp =
    "Exit codes: 0 success; 1 wrong usage (an unknown command or option); 2 a failure (an "
    "archive that cannot be read, an entry that failed, a NAME that matched nothing); 130 "
    "stopped by Ctrl-C.\n";

void QueueBox(const std::string& Text) {
  // Only an immediate repeat is dropped. Queuing A, A, B, A keeps A, B, A.
  if (PendingBoxes().empty() || PendingBoxes().back() != Text) PendingBoxes().push_back(Text);
}

void DropBoxes() {
  PendingBoxes().clear();
}

std::string CodeTag(TKivError Code) {
  return KivErrorText(Code);
}

// A failure line replaces queued boxes, so they are dropped first. For example, Say("a.zip",
// "damaged data", "X") prints "kivzip: a.zip: damaged data [X]", and an empty Subject leaves out
// the name and its colon.
void Say(const std::string& Subject, const std::string& Words, const std::string& Tag) {
  PendingBoxes().clear();
  std::fprintf(stderr, "kivzip: %s%s%s%s\n", Shown(Subject).c_str(), Subject.empty() ? "" : ": ",
               Words.c_str(), Tag.empty() ? "" : (" [" + Tag + "]").c_str());
}

void FlushBoxes(const std::string& Subject) {
  // A moved-from vector is left in an unspecified state; clearing it guarantees the queue starts
  // empty again.
  auto Boxes = std::move(PendingBoxes());
  PendingBoxes().clear();
  for (auto& B : Boxes) {
    // A carriage return would send the terminal cursor back to the start of the line, so each one
    // becomes a space.
    for (char& C : B)
      if (C == '\r') C = ' ';
    std::fprintf(stderr, "kivzip: %s: %s\n", Shown(Subject).c_str(), Shown(B).c_str());
  }
}

// Returns an empty string when the path looks readable as an archive. Otherwise it returns the
// first problem found, in the order of the checks below.
std::string PathProblem(const std::string& Path) {
  struct stat St;
  // stat follows symbolic links, so a link is judged by its target.
  if (::stat(Path.c_str(), &St) != 0) return SystemWords(errno);
  if (S_ISDIR(St.st_mode))
    return "is a folder, not an archive (list and test read the archives in it with --recursive)";
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  // The open checks read permission before the file type is looked at.
  if (Fd < 0) return "cannot be opened: " + SystemWords(errno);
  ::close(Fd);
  if (!S_ISREG(St.st_mode)) return "is not a file, so no archive";
  if (St.st_size == 0) return "is empty, so no archive";
  return {};
}

std::string ArchiveFailureWords(TKivError Code, TArchiveKind Kind, const std::string& Detail) {
  std::string W;
  switch (Code) {
  case errUnsupported:
    if (!Detail.empty()) {
      std::string Name = KindName(Kind);
      // Lower-case ASCII letters are raised by 32, so "zip" becomes "ZIP".
      for (char& C : Name) C = char(C >= 'a' && C <= 'z' ? C - 32 : C);
      W = Name + " archive not read: " + Detail;
    } else if (Kind == akZoo)
      W = "ZOO archives are recognised but not read";
    else if (Kind == akRar)
      W = "RAR 5 archives are not read (only the RAR 1.5 to 4.x format)";
    else
      W = "not an archive of a kind kivzip reads (ZIP, ARJ, LZH, ARC, PAK, RAR 1.5 to 4.x)";
    break;
  case errInvalidZip:
    W = "no ZIP directory found: the file is cut short, or it is not a ZIP archive";
    break;
  case errFOpen:
    W = "too short to be an archive of the kind its first bytes say";
    break;
  case errFName:
    W = "cannot be opened as an archive";
    break;
  default:
    // Any other code uses the generic words, with no detail.
    W = FailureWords(Code, "");
    break;
  }
  return W;
}

std::string IOFailureWords(int IOCode) {
  // The recorded reason is cleared after use so it cannot attach to a later message.
  const std::string W = "cannot be read: " + SystemWords(ErrnoOfIOCode(IOCode));
  ClearSystemError();
  return W;
}

std::string EntryFailureWords(TKivError Code, const std::string& Detail) {
  std::string W = FailureWords(Code, Detail);
  // Failures of the target file carry the system's reason.
  if ((Code == errFOpen || Code == errFWrite) && LastSystemError() != 0 &&
      (Detail.empty() || Detail == "cannot create the file" || Detail == "write failed"))
    W += ": " + SystemWords(LastSystemError());
  ClearSystemError();
  return W;
}

std::string CannotExtractWords(TArchiveKind Kind) {
  std::string Name = KindName(Kind);
  for (char& C : Name) C = char(C >= 'a' && C <= 'z' ? C - 32 : C);
  return Name + " archives are listed, but not extracted or tested";
}

std::string NoSuchIndexWords(int Index, size_t Rows) {
  // With 3 rows the message reads "the listing has 3 entries".
  const std::string Has = Rows == 0   ? "no entries"
                          : Rows == 1 ? "1 entry"
                                      : std::to_string(Rows) + " entries";
  return "there is no entry " + std::to_string(Index) + ": the listing has " + Has;
}

std::string UnmatchedWords(const std::string& Name) {
  return "no entry matches " + Shown(Name);
}

std::string NothingMatchedWords(const std::string& Spec) {
  return "no entry matches the wildcard " + Shown(Spec);
}

std::string ExistsWords() {
  return "exists, left alone (--overwrite replaces it)";
}

std::string DirectoryWords(const std::string& What) {
  return What + ": " + SystemWords(errno);
}

std::string InterruptedWords(int Written) {
  // A negative count means the number written is not known.
  if (Written < 0) return "interrupted";
  return "interrupted after " + std::to_string(Written) + " file" + (Written == 1 ? "" : "s");
}

std::string NotACommandWords(const std::string& Word) {
  return Shown(Word) + " is not a command; the commands are list, extract and test";
}

std::string FailureWords(TKivError Code, const std::string& Detail) {
  // A non-empty detail from the component replaces the code's generic phrase.
  if (!Detail.empty()) return Detail;
  switch (Code) {
  case errFOpen:
    return "cannot create the file";
  case errFWrite:
    return "write failed";
  case errUnknownCompression:
    return "unsupported compression method";
  case errUnsupported:
    return "unsupported entry";
  case errBadBlock:
    return "damaged data";
  case errIncompleteCodeSet:
    return "damaged data (incomplete code set)";
  case errBadLengths:
    return "damaged data (bad code lengths)";
  case errStackOverflow:
    return "damaged data (decoder stack overflow)";
  case errNoMatchingFile:
    return "no entry matched";
  case errIndexOutOfRange:
    return "no entry at that index";
  default:
    // Codes without their own words fall back to the component's code name, the same text CodeTag
    // puts in brackets.
    return KivErrorText(Code);
  }
}
