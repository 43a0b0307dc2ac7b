/*
 * Wraps POSIX calls for existence and kind tests, directories, file times and permissions, and the
 * steps of replacing a file. Failure shows as false, an empty string or pkMissing rather than as a
 * pending I/O code. The exception is CreateFileBeside, which reads and clears the code each
 * TFile::CreateNew leaves. lstat is used wherever a final symbolic link must be seen rather than
 * followed.
 */
#include "platform/FileSystem.h"

#include "platform/DosDate.h"
#include "platform/FileIO.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

// stat follows links, so a link to a regular file counts and a dangling link does not; an empty
// path is refused before any system call.
bool FileExists(const std::string& Path) {
  struct stat St;
  return !Path.empty() && ::stat(Path.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

bool DirectoryExists(const std::string& Path) {
  struct stat St;
  return !Path.empty() && ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool CreateDir(const std::string& Path) {
  return ::mkdir(Path.c_str(), 0777) == 0;
}

std::string GetCurrentDir() {
  char Buf[PATH_MAX];
  return ::getcwd(Buf, sizeof Buf) ? std::string(Buf) : std::string();
}

bool SetCurrentDir(const std::string& Path) {
  return ::chdir(Path.c_str()) == 0;
}

bool IsSameFile(const std::string& Path, const TFile& F) {
  struct stat A, B;
  return F.Handle() >= 0 && ::lstat(Path.c_str(), &A) == 0 && ::fstat(F.Handle(), &B) == 0 &&
         A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

// Lstats each growing prefix of Rel under Base, so a link at any depth is found: Base "out" and
// Rel "a/b" check out/a, then out/a/b. Empty components from doubled or trailing slashes are
// skipped, and a prefix that does not exist ends the walk with false.
bool PathCrossesLink(const std::string& Base, const std::string& Rel) {
  std::string P = Base;
  size_t I = 0;
  while (I < Rel.size()) {
    size_t J = Rel.find('/', I);
    if (J == std::string::npos) J = Rel.size();
    if (J > I) {
      if (P.empty() || P.back() != '/') P += '/';
      P.append(Rel, I, J - I);
      struct stat St;
      if (::lstat(P.c_str(), &St) != 0) return false;
      if (S_ISLNK(St.st_mode)) return true;
    }
    I = J + 1;
  }
  return false;
}

// lstat reports a link as pkLink whatever it points to, even nothing.
TPathKind ClassifyPath(const std::string& Path) {
  struct stat St;
  if (::lstat(Path.c_str(), &St) != 0) return pkMissing;
  return S_ISLNK(St.st_mode) ? pkLink : S_ISDIR(St.st_mode) ? pkDirectory : pkOther;
}

bool PathExists(const std::string& Path) {
  struct stat St;
  return !Path.empty() && ::lstat(Path.c_str(), &St) == 0;
}

namespace {
// mktime for a local date and time. mktime reads the time zone again (a stat
// of /etc/localtime) on every call; localtime_r does not. Where the zone's
// offset from UTC is the same a day before and after, the local time names
// one instant, found from that offset; near a change mktime settles it.
time_t LocalToTime(struct tm T) {
  struct tm Utc = T;
  const time_t AsUtc = ::timegm(&Utc);
  struct tm L;
  if (AsUtc != time_t(-1) && ::localtime_r(&AsUtc, &L)) {
    // Example: local 12:00 in a zone at +3600 s is first read as 12:00 UTC, so When is 11:00 UTC.
    const long Offset = L.tm_gmtoff;
    const time_t When = AsUtc - Offset;
    // The guess stands only when the offset is the same a day either side, so no offset change can
    // lie between the guess and the true instant.
    const time_t Before = When - 86400, After = When + 86400;
    struct tm A, B;
    if (::localtime_r(&Before, &A) && ::localtime_r(&After, &B) && A.tm_gmtoff == Offset &&
        B.tm_gmtoff == Offset)
      return When;
  }
  // Near an offset change, or if timegm or localtime_r fails, mktime decides, with tm_isdst -1 set
  // by the caller.
  return ::mktime(&T);
}
} // namespace

// Returns false for a closed file, a date DosDateTimeIsValid rejects, or one with no time_t.
// Access and modification times both get the result.
bool FileSetDate(TFile& F, uint32_t DosDateTime) {
  if (F.Handle() < 0 || !DosDateTimeIsValid(DosDateTime)) return false;
  const TDateParts P = DosDateTimeParts(DosDateTime);
  struct tm T = {};
  T.tm_year = P.Year - 1900;
  T.tm_mon = P.Month - 1;
  T.tm_mday = P.Day;
  T.tm_hour = P.Hour;
  T.tm_min = P.Minute;
  T.tm_sec = P.Second;
  T.tm_isdst = -1;
  const time_t When = LocalToTime(T);
  if (When == time_t(-1)) return false;
  const struct timespec Times[2] = {{When, 0}, {When, 0}};
  return ::futimens(F.Handle(), Times) == 0;
}

bool FileSetUnixDate(TFile& F, int64_t Seconds) {
  if (F.Handle() < 0) return false;
  const struct timespec Times[2] = {{time_t(Seconds), 0}, {time_t(Seconds), 0}};
  return ::futimens(F.Handle(), Times) == 0;
}

// Unix bits from the high half win when the entry was made on Unix and they are nonzero. Otherwise
// the read-only flag clears every write bit, and with neither nothing changes. Example: 0x81A40000
// from Unix gives 0644. Symbolic links are left alone.
bool FileSetAttr(const std::string& Path, uint32_t ExternalAttr, bool MadeOnUnix) {
  struct stat St;
  if (::lstat(Path.c_str(), &St) != 0 || S_ISLNK(St.st_mode)) return false;
  mode_t Mode = St.st_mode & 07777;
  const mode_t UnixPerm = (ExternalAttr >> 16) & 0777;
  if (MadeOnUnix && UnixPerm != 0)
    Mode = UnixPerm;
  else if (ExternalAttr & faReadOnly)
    Mode &= ~mode_t(0222);
  else
    return true;
  return ::chmod(Path.c_str(), Mode & 0777) == 0;
}

// The TFile's remembered mode, when not -1, saves an fstat. It is updated after each fchmod so
// later calls stay in step.
bool FileSetAttrOpen(TFile& F, uint32_t ExternalAttr, bool MadeOnUnix) {
  if (F.Handle() < 0) return false;
  int Current = F.KnownMode();
  const mode_t UnixPerm = (ExternalAttr >> 16) & 0777;
  const bool Wanted = (MadeOnUnix && UnixPerm != 0) || (ExternalAttr & faReadOnly);
  if (!Wanted) return true;
  if (Current < 0) {
    struct stat St;
    if (::fstat(F.Handle(), &St) != 0) return false;
    Current = int(St.st_mode & 07777);
  }
  const mode_t Mode = MadeOnUnix && UnixPerm != 0 ? UnixPerm : mode_t(Current) & ~mode_t(0222);
  if (mode_t(Current) == (Mode & 0777)) return true; // already so
  if (::fchmod(F.Handle(), Mode & 0777) != 0) return false;
  F.SetKnownMode(int(Mode & 0777));
  return true;
}

// The rename replaces Path in one step, so Path never goes missing in between; the side link is
// removed if the rename fails.
bool ReplaceWithLink(const std::string& Path, const std::string& Target) {
  const std::string Temp = Path + ".kivzip-link";
  if (::symlink(Target.c_str(), Temp.c_str()) != 0) return false;
  if (::rename(Temp.c_str(), Path.c_str()) != 0) {
    ::unlink(Temp.c_str());
    return false;
  }
  return true;
}

bool IsWritableRegularFile(const std::string& Path) {
  struct stat St;
  return ::lstat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) &&
         ::access(Path.c_str(), W_OK) == 0;
}

// The name is Path's directory, a dot, up to 200 bytes of its last part, then the process ID and a
// counter. A taken name moves on to the next counter, up to 100 tries. Any other failure, or an
// fchmod to Path's permission bits that fails, returns false with nothing left open.
bool CreateFileBeside(TFile& F, const std::string& Path) {
  struct stat St;
  if (::lstat(Path.c_str(), &St) != 0) return false;
  const size_t Slash = Path.rfind('/');
  const std::string Dir = Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
  // Room for the suffix within a file name's 255 bytes.
  const std::string Base = Path.substr(Dir.size(), 200);
  static unsigned Counter = 0;
  for (int Try = 0; Try < 100; ++Try) {
    char Suffix[32];
    std::snprintf(Suffix, sizeof Suffix, ".kivzip-%d-%u", int(::getpid()), Counter++);
    F.Assign(Dir + "." + Base + Suffix);
    F.CreateNew();
    // The code is read and cleared here so none lingers for the caller.
    const int Code = IOResult();
    if (Code == 0) {
      // The new file takes the permissions of the one it is to replace.
      if (::fchmod(F.Handle(), St.st_mode & 0777) == 0) {
        F.SetKnownMode(int(St.st_mode & 0777));
        return true;
      }
      F.Close();
      IOResult();
      ::unlink(F.Name().c_str());
      return false;
    }
    // EEXIST goes through the same mapping CreateNew used, so the two codes compare.
    if (Code != ErrnoToIOCode(EEXIST)) return false;
  }
  return false;
}

bool RenameFile(const std::string& From, const std::string& To) {
  return ::rename(From.c_str(), To.c_str()) == 0;
}

bool DeleteFile(const std::string& Path) {
  return ::unlink(Path.c_str()) == 0;
}
