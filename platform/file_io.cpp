#include "platform/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
thread_local int InOutRes = 0;
thread_local int LastErrno = 0; // the system's reason behind the last code

// DOS tells a missing file (2) from a missing directory on its path (3);
// Linux says ENOENT for both.
int OpenErrorCode(const std::string& Name, int Err) {
  if (Err != ENOENT) return ErrnoToIOCode(Err);
  LastErrno = Err;
  const size_t Slash = Name.find_last_of('/');
  if (Slash == std::string::npos || Slash == 0) return 2;
  struct stat St;
  const std::string Dir = Name.substr(0, Slash);
  return ::stat(Dir.c_str(), &St) == 0 && S_ISDIR(St.st_mode) ? 2 : 3;
}
constexpr int32_t kCacheSize = 64 * 1024;
} // namespace

EInOutError::EInOutError(int Code)
    : std::runtime_error("I/O error " + std::to_string(Code)), ErrorCode(Code) {}

int IOResult() {
  const int R = InOutRes;
  InOutRes = 0;
  return R;
}

void IOCheck() {
  if (const int R = IOResult()) throw EInOutError(R);
}

void SetIOResult(int C) {
  if (InOutRes == 0) InOutRes = C;
}

int LastSystemError() {
  return LastErrno;
}

void ClearSystemError() {
  LastErrno = 0;
}

int ErrnoToIOCode(int Err) {
  LastErrno = Err;
  switch (Err) {
  case ENOENT:
    return 2;
  case ENOTDIR:
  case ENAMETOOLONG:
  case ELOOP:
    return 3;
  case EMFILE:
  case ENFILE:
    return 4;
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR:
    return 5;
  case EBADF:
    return 6;
  case EBUSY:
  case ETXTBSY:
    return 32;
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
    return 101;
  case EIO:
    return 100;
  default:
    return 1000 + Err;
  }
}

TFile::~TFile() {
  if (FFd >= 0) ::close(FFd);
}

bool TFile::RequireOpen(TFileMode Want) {
  if (FMode == fmClosed) {
    SetIOResult(103);
    return false;
  }
  if (Want != fmClosed && FMode != Want) {
    SetIOResult(Want == fmInput ? 104 : 105);
    return false;
  }
  return true;
}

void TFile::Reset() {
  if (FFd >= 0) Close();
  const int Fd = ::open(FName.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    SetIOResult(OpenErrorCode(FName, errno));
    return;
  }
  struct stat St;
  if (::fstat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) {
    ::close(Fd);
    LastErrno = EISDIR;
    SetIOResult(5);
    return;
  }
  FFd = Fd;
  FMode = fmInput;
  FPos = 0;
  DropCache();
  FReadCalls = 0;
  FBytesFetched = 0;
}

// The process's file mode creation mask, read once (without changing it);
// -1 when the system does not tell.
static int ProcessUmask() {
  static const int Mask = [] {
    // One read into the stack: the line sits near the start of the file.
    int M = -1;
    const int Fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (Fd < 0) return M;
    char Text[1024];
    const ssize_t N = ::read(Fd, Text, sizeof Text - 1);
    ::close(Fd);
    if (N <= 0) return M;
    Text[N] = 0;
    unsigned V = 0;
    if (const char* L = std::strstr(Text, "\nUmask:");
        L && std::sscanf(L + 1, "Umask: %o", &V) == 1)
      M = int(V & 0777);
    return M;
  }();
  return Mask;
}

void TFile::Rewrite() {
  if (FFd >= 0) Close();
  FKnownMode = -1;
  // Nothing at the path yet (the common case): a new regular file, with no
  // link to replace and no FIFO to wait for, in one call.
  if (const int Fd =
          ::open(FName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      Fd >= 0) {
    FFd = Fd;
    FMode = fmOutput;
    FPos = 0;
    DropCache();
    if (const int Mask = ProcessUmask(); Mask >= 0) FKnownMode = 0666 & ~Mask;
    return;
  }
  struct stat St;
  // Replace instead of writing through: a symbolic link to wherever it
  // points, a hard link to the other names of its data.
  if (::lstat(FName.c_str(), &St) == 0 &&
      (S_ISLNK(St.st_mode) || (S_ISREG(St.st_mode) && St.st_nlink > 1)) &&
      ::unlink(FName.c_str()) != 0) {
    SetIOResult(ErrnoToIOCode(errno));
    return;
  }
  // Non-blocking: a FIFO nobody reads is refused at once (ENXIO) instead of
  // waiting for a reader; one with a reader, or a device, is written.
  const int Fd = ::open(FName.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (Fd < 0) {
    SetIOResult(OpenErrorCode(FName, errno));
    return;
  }
  if (::fstat(Fd, &St) != 0 || S_ISSOCK(St.st_mode)) {
    ::close(Fd);
    SetIOResult(5);
    return;
  }
  ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  if (S_ISREG(St.st_mode)) FKnownMode = int(St.st_mode & 07777);
  FFd = Fd;
  FMode = fmOutput;
  FPos = 0;
  DropCache();
}

void TFile::CreateNew() {
  if (FFd >= 0) Close();
  FKnownMode = -1;
  const int Fd = ::open(FName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (Fd < 0) {
    SetIOResult(OpenErrorCode(FName, errno));
    return;
  }
  FFd = Fd;
  FMode = fmOutput;
  FPos = 0;
  DropCache();
  if (const int Mask = ProcessUmask(); Mask >= 0) FKnownMode = 0666 & ~Mask;
}

void TFile::Seek(int64_t Pos) {
  if (!RequireOpen(fmClosed)) return;
  if (Pos < 0) {
    SetIOResult(131);
    return;
  }
  if (FMode == fmOutput && ::lseek(FFd, Pos, SEEK_SET) < 0) {
    SetIOResult(ErrnoToIOCode(errno));
    return;
  }
  FPos = Pos;
}

void TFile::BlockRead(void* Buf, int32_t Count, int32_t& Done) {
  Done = 0;
  if (!RequireOpen(fmInput) || Count <= 0) return;
  auto* Out = static_cast<uint8_t*>(Buf);
  while (Done < Count) {
    bool Hit = false;
    for (int K : {FCacheLast, 1 - FCacheLast}) {
      TCacheBlock& C = FCache[K];
      const int64_t Off = FPos - C.Start;
      if (C.Len > 0 && Off >= 0 && Off < C.Len) {
        const int32_t N = std::min<int32_t>(Count - Done, C.Len - int32_t(Off));
        std::memcpy(Out + Done, C.Bytes.get() + Off, size_t(N));
        Done += N;
        FPos += N;
        FCacheLast = K;
        Hit = true;
        break;
      }
    }
    if (Hit) continue;
    const int32_t Want = Count - Done;
    ssize_t Got;
    ++FReadCalls;
    if (Want >= kCacheSize) {
      Got = ::pread(FFd, Out + Done, size_t(Want), FPos);
      if (Got > 0) {
        Done += int32_t(Got);
        FPos += Got;
      }
    } else {
      FCacheLast = 1 - FCacheLast; // the block used less recently
      TCacheBlock& C = FCache[FCacheLast];
      if (!C.Bytes) C.Bytes = std::make_unique_for_overwrite<uint8_t[]>(kCacheSize);
      Got = ::pread(FFd, C.Bytes.get(), kCacheSize, FPos);
      C.Start = FPos;
      C.Len = Got > 0 ? int32_t(Got) : 0;
    }
    if (Got > 0) FBytesFetched += uint64_t(Got);
    if (Got < 0) {
      if (errno == EINTR) continue;
      const int Code = ErrnoToIOCode(errno);
      SetIOResult(Code >= 1000 ? 100 : Code);
      return;
    }
    if (Got == 0) return; // end of file: fewer bytes than asked is no error
  }
}

void TFile::BlockWrite(const void* Buf, int32_t Count, int32_t& Done) {
  Done = 0;
  if (!RequireOpen(fmOutput) || Count <= 0) return;
  const auto* In = static_cast<const uint8_t*>(Buf);
  while (Done < Count) {
    const ssize_t N = ::write(FFd, In + Done, size_t(Count - Done));
    if (N < 0) {
      if (errno == EINTR) continue;
      SetIOResult(ErrnoToIOCode(errno));
      return;
    }
    if (N == 0) {
      SetIOResult(101);
      return;
    }
    Done += int32_t(N);
    FPos += N;
  }
}

int64_t TFile::FilePos() {
  if (!RequireOpen(fmClosed)) return 0;
  return FPos;
}

int64_t TFile::FileSize() {
  if (!RequireOpen(fmClosed)) return 0;
  struct stat St;
  if (::fstat(FFd, &St) != 0) {
    SetIOResult(ErrnoToIOCode(errno));
    return 0;
  }
  return St.st_size;
}

void TFile::Close() {
  if (!RequireOpen(fmClosed)) return;
  const int Fd = FFd;
  FFd = -1;
  FMode = fmClosed;
  DropCache();
  if (::close(Fd) != 0) SetIOResult(ErrnoToIOCode(errno));
}
