// Folders of archives (list -r, test -r): a depth-first walk that holds one
// open directory per level and nothing per file, so memory stays flat
// however many archives there are. Symbolic links are followed; a directory
// already open above is a loop and is not entered again.
#include "cli/Commands.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct TLevel {
  DIR* Handle;
  std::string Path;
  dev_t Dev;
  ino_t Ino;
};

// Why a readable file is passed over, or empty for an archive: the
// component's detection by content, and for a program (detected as a
// possible self-extracting ZIP) whether a ZIP directory is in it.
std::string NoArchiveWords(const std::string& Path, bool Program) {
  std::string Name = Path;
  int64_t Size = 0;
  TArchiveKind Kind = akNone;
  try {
    Kind = DetectArchiveKind(Name, Size);
  } catch (const EInOutError&) {
    return {}; // the listing says why it cannot be read
  }
  DropBoxes();
  if (Kind == akNone || Kind == akUnknown) return "no archive, passed over";
  if (!Program) return {};
  TKivZip Zip(nullptr);
  Zip.SetExtractType(dirUserDef); // creates nothing
  Zip.SetFileSpec("*");
  Zip.SetFileName(Path);
  TKivError R = errNone;
  try {
    R = Zip.Activate();
  } catch (const EInOutError&) {
    return {};
  }
  DropBoxes();
  return R == errInvalidZip ? "a program with no archive inside, passed over" : "";
}

std::string Join(const std::string& Dir, const char* Name) {
  return !Dir.empty() && Dir.back() == '/' ? Dir + Name : Dir + "/" + Name;
}

class TCollectionWalk {
public:
  TCollectionWalk(bool Verbose, const std::function<int(const std::string&)>& Each,
                  const std::function<bool()>& Stopped)
      : FVerbose(Verbose), FEach(Each), FStopped(Stopped), FBar(true) {}
  ~TCollectionWalk() {
    for (auto& L : FStack) ::closedir(L.Handle);
  }
  TCollectionWalk(const TCollectionWalk&) = delete;
  TCollectionWalk& operator=(const TCollectionWalk&) = delete;

  int Walk(const std::string& Root, const struct stat& St) {
    if (!Enter(Root, St)) return FRc;
    while (!FStack.empty() && !FStopped()) {
      TLevel& Top = FStack.back();
      errno = 0;
      const dirent* E = ::readdir(Top.Handle);
      if (!E) {
        if (errno != 0) Fail(Top.Path, "cannot be read: " + std::string(std::strerror(errno)));
        ::closedir(Top.Handle);
        FStack.pop_back();
        continue;
      }
      if (std::strcmp(E->d_name, ".") == 0 || std::strcmp(E->d_name, "..") == 0) continue;
      Visit(Join(Top.Path, E->d_name));
    }
    return FRc;
  }

private:
  void Visit(const std::string& Path) {
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0) {
      const int Err = errno;
      struct stat Link;
      if (::lstat(Path.c_str(), &Link) == 0 && S_ISLNK(Link.st_mode))
        Note(Path, "a symbolic link that leads nowhere, passed over");
      else
        Fail(Path, std::strerror(Err));
      return;
    }
    if (S_ISDIR(St.st_mode)) {
      Enter(Path, St);
      return;
    }
    ++FSeen;
    FBar.Note(std::to_string(FArchives) + " archives in " + std::to_string(FSeen) + " files: ",
              Path);
    if (!S_ISREG(St.st_mode)) return Note(Path, "not a file, passed over");
    if (St.st_size == 0) return Note(Path, "empty, passed over");
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) return Fail(Path, "cannot be opened: " + std::string(std::strerror(errno)));
    char Head[2] = {};
    const bool Program = ::read(Fd, Head, 2) == 2 && Head[0] == 'M' && Head[1] == 'Z';
    ::close(Fd);
    const std::string Why = NoArchiveWords(Path, Program);
    if (!Why.empty()) return Note(Path, Why);
    ++FArchives;
    FBar.Clear();
    FRc = std::max(FRc, FEach(Path));
  }

  bool Enter(const std::string& Path, const struct stat& St) {
    for (const auto& L : FStack)
      if (L.Dev == St.st_dev && L.Ino == St.st_ino) {
        Note(Path, "a symbolic link back to " + L.Path + ", not followed again");
        return false;
      }
    DIR* D = ::opendir(Path.c_str());
    if (!D) {
      Fail(Path, "cannot be read: " + std::string(std::strerror(errno)));
      return false;
    }
    FStack.push_back({D, Path, St.st_dev, St.st_ino});
    return true;
  }

  void Note(const std::string& Path, const std::string& Words) {
    if (!FVerbose) return;
    FBar.Clear();
    std::fflush(stdout);
    Say(Path, Words);
  }
  void Fail(const std::string& Path, const std::string& Words) {
    FBar.Clear();
    std::fflush(stdout);
    Say(Path, Words, CodeTag(errFName));
    FRc = 2;
  }

  bool FVerbose;
  const std::function<int(const std::string&)>& FEach;
  const std::function<bool()>& FStopped;
  TProgressBar FBar;
  std::vector<TLevel> FStack;
  int FRc = 0;
  int64_t FSeen = 0, FArchives = 0;
};
} // namespace

int ForEachArchive(const std::vector<std::string>& Paths, bool Recursive, bool Verbose,
                   const std::function<int(const std::string&)>& Each,
                   const std::function<bool()>& Stopped) {
  int Rc = 0;
  for (const auto& P : Paths) {
    if (Stopped()) break;
    struct stat St;
    if (Recursive && ::stat(P.c_str(), &St) == 0 && S_ISDIR(St.st_mode)) {
      TCollectionWalk W(Verbose, Each, Stopped);
      Rc = std::max(Rc, W.Walk(P, St));
    } else {
      // A file named on the command line is tried whatever its content.
      Rc = std::max(Rc, Each(P));
    }
  }
  return Rc;
}
