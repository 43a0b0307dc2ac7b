// Inflate speed, side by side in one run: our decoder (through the driver,
// CRC-32 checked) against zlib's streaming inflate and libdeflate's
// whole-buffer decompression, on the raw deflate stream of a ZIP entry held
// in memory. Prints MB/s of output (per CPU second of the thread, best of
// interleaved runs) and the ratios.
// Usage: inflate_bench ARCHIVE.zip [RUNS [NAME-PREFIX]]   (the first entry is used;
// a name prefix keeps only those contenders, for profiling)
//
// Whole process: inflate_bench --process KIVZIP ARCHIVE.zip [RUNS] runs
// "KIVZIP test ARCHIVE.zip" (start, reading the archive, Inflate, CRC-32) and
// compares the CPU time it takes (user + system, from the kernel's account of
// the child) with libdeflate decoding the same stream in memory into a warm
// buffer and taking its CRC-32 (CPU time of this thread), best of RUNS
// interleaved rounds each. Two references: reading the archive alone in
// 128 KiB pieces (what any reader of a file pays before decoding), and, where
// Intel's ISA-L is installed, its streaming inflate in memory.
#include "archive/ByteOrder.h"
#include "extract/Decompress.h"

#include <zlib.h>
#ifdef KIVZIP_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#ifdef KIVZIP_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <vector>

extern char** environ;

namespace {
struct TEntry {
  std::vector<uint8_t> Stream;
  uint32_t Size = 0, Crc = 0;
};

// The first entry through the end record and its central record.
bool LoadFirstEntry(const std::string& Path, TEntry& E) {
  std::ifstream F(Path, std::ios::binary);
  const std::vector<uint8_t> Z((std::istreambuf_iterator<char>(F)), {});
  if (Z.size() < 22) return false;
  size_t End = Z.size() - 22;
  while (End > 0 && le32(&Z[End]) != 0x06054b50) --End;
  if (le32(&Z[End]) != 0x06054b50) return false;
  const size_t Cen = le32(&Z[End + 16]);
  if (Cen + 46 > Z.size() || le32(&Z[Cen]) != 0x02014b50 || le16(&Z[Cen + 10]) != 8) return false;
  E.Crc = le32(&Z[Cen + 16]);
  const uint32_t Packed = le32(&Z[Cen + 20]);
  E.Size = le32(&Z[Cen + 24]);
  const size_t Local = le32(&Z[Cen + 42]);
  if (Local + 30 > Z.size()) return false;
  const size_t Data = Local + 30 + le16(&Z[Local + 26]) + le16(&Z[Local + 28]);
  if (Data + Packed > Z.size()) return false;
  E.Stream.assign(Z.begin() + long(Data), Z.begin() + long(Data + Packed));
  return true;
}

// CPU time of this thread: the machine may be shared, and waiting for the
// processor is not the decoder's cost.
double ThreadSeconds() {
  timespec T;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

struct TContender {
  const char* Name;
  std::function<bool()> Run;
  double Best = 1e30;
  bool Ok = true;
};

// CPU seconds (user + system) of one run of Argv as a child process, its
// output thrown away; negative when it could not run or failed.
double ChildSeconds(const std::vector<std::string>& Args) {
  std::vector<char*> Argv;
  for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t Pid;
  const int Err = posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Err != 0) return -1;
  int Status = 0;
  rusage R{};
  if (wait4(Pid, &Status, 0, &R) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    return -1;
  auto Sec = [](const timeval& T) { return double(T.tv_sec) + double(T.tv_usec) * 1e-6; };
  return Sec(R.ru_utime) + Sec(R.ru_stime);
}

// Runs the contenders in turn, Runs rounds, keeping each one's best time.
void Race(std::vector<TContender>& C, int Runs) {
  for (int I = 0; I < Runs; ++I)
    for (TContender& X : C) {
      const double T0 = ThreadSeconds();
      X.Ok = X.Run() && X.Ok;
      X.Best = std::min(X.Best, ThreadSeconds() - T0);
    }
}
} // namespace

#ifdef KIVZIP_HAVE_ISAL
// ISA-L's streaming inflate of the whole stream into Out, then its CRC-32.
bool IsalInflate(const TEntry& E, std::vector<uint8_t>& Out) {
  inflate_state S;
  isal_inflate_init(&S);
  S.next_in = const_cast<uint8_t*>(E.Stream.data());
  S.avail_in = uint32_t(E.Stream.size());
  S.next_out = Out.data();
  S.avail_out = uint32_t(Out.size());
  S.crc_flag = ISAL_DEFLATE;
  return isal_inflate(&S) == ISAL_DECOMP_OK && S.total_out == E.Size &&
         crc32_gzip_refl(0, Out.data(), E.Size) == E.Crc;
}
#endif

#ifdef KIVZIP_HAVE_LIBDEFLATE
// The whole archive read in 128 KiB pieces into one buffer: CPU seconds.
double ReadSeconds(const std::string& Archive) {
  static std::vector<uint8_t> Piece(size_t(128) << 10);
  const double T0 = ThreadSeconds();
  const int Fd = ::open(Archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return -1;
  for (off_t At = 0;;) {
    const ssize_t N = ::pread(Fd, Piece.data(), Piece.size(), At);
    if (N <= 0) break;
    At += N;
  }
  ::close(Fd);
  return ThreadSeconds() - T0;
}

int ProcessMode(const std::string& Kivzip, const std::string& Archive, int Runs) {
  TEntry E;
  if (!LoadFirstEntry(Archive, E)) {
    std::fprintf(stderr, "%s: no deflated first entry\n", Archive.c_str());
    return 2;
  }
  std::vector<uint8_t> Whole(E.Size);
  libdeflate_decompressor* Dec = libdeflate_alloc_decompressor();
  double BestChild = 1e30, BestLib = 1e30, BestRead = 1e30, BestIsal = 1e30;
  bool Ok = true;
  for (int I = 0; I < Runs; ++I) {
    const double C = ChildSeconds({Kivzip, "test", Archive});
    if (C < 0) Ok = false;
    else BestChild = std::min(BestChild, C);
    const double R = ReadSeconds(Archive);
    if (R >= 0) BestRead = std::min(BestRead, R);
#ifdef KIVZIP_HAVE_ISAL
    const double T1 = ThreadSeconds();
    Ok = IsalInflate(E, Whole) && Ok;
    BestIsal = std::min(BestIsal, ThreadSeconds() - T1);
#endif
    const double T0 = ThreadSeconds();
    size_t Got = 0;
    const bool Good = libdeflate_deflate_decompress(Dec, E.Stream.data(), E.Stream.size(),
                                                    Whole.data(), Whole.size(),
                                                    &Got) == LIBDEFLATE_SUCCESS &&
                      Got == E.Size && libdeflate_crc32(0, Whole.data(), Got) == E.Crc;
    BestLib = std::min(BestLib, ThreadSeconds() - T0);
    Ok = Ok && Good;
  }
  libdeflate_free_decompressor(Dec);
  const double MB = double(E.Size) / 1e6;
  std::printf("%s: %.1f MB deflated to %.1f%%, best of %d rounds\n", Archive.c_str(), MB,
              100.0 * double(E.Stream.size()) / double(E.Size), Runs);
  std::printf("  kivzip test (whole process, user+sys)   %7.3f s  %7.1f MB/s\n", BestChild,
              MB / BestChild);
  std::printf("  libdeflate + crc32 (in memory, warm)    %7.3f s  %7.1f MB/s\n", BestLib,
              MB / BestLib);
  std::printf("  reading the archive alone (128 KiB)     %7.3f s  (%.2f of libdeflate)\n", BestRead,
              BestRead / BestLib);
  if (BestIsal < 1e30)
    std::printf("  ISA-L inflate + crc32 (in memory)       %7.3f s  (%.2f of libdeflate)\n",
                BestIsal, BestIsal / BestLib);
  std::printf("  ratio kivzip CPU / libdeflate CPU:       %.2f%s\n", BestChild / BestLib,
              Ok ? "" : "  FAILED");
  return Ok ? 0 : 1;
}
#endif

int main(int Argc, char** Argv) {
  if (Argc >= 4 && std::strcmp(Argv[1], "--process") == 0) {
#ifdef KIVZIP_HAVE_LIBDEFLATE
    return ProcessMode(Argv[2], Argv[3], Argc > 4 ? std::max(1, std::atoi(Argv[4])) : 7);
#else
    std::fprintf(stderr, "built without libdeflate\n");
    return 2;
#endif
  }
  if (Argc < 2) {
    std::fprintf(stderr, "usage: %s ARCHIVE.zip [RUNS]\n", Argv[0]);
    return 2;
  }
  const int Runs = Argc > 2 ? std::max(1, std::atoi(Argv[2])) : 5;
  TEntry E;
  if (!LoadFirstEntry(Argv[1], E)) {
    std::fprintf(stderr, "%s: no deflated first entry\n", Argv[1]);
    return 2;
  }
  std::printf("entry: %u bytes deflated to %zu (%.1f%%), best of %d runs\n", E.Size,
              E.Stream.size(), 100.0 * double(E.Stream.size()) / double(E.Size), Runs);

  std::vector<uint8_t> Out;
  Out.reserve(E.Size);
  TEntryFacts Facts;
  Facts.Method = 8;
  Facts.CompressedSize = int32_t(E.Stream.size());
  Facts.UncompressedSize = int32_t(E.Size);
  Facts.Crc = E.Crc;
  Facts.CheckCrc = true;
  auto Ours = [&] {
    Out.clear();
    return DecodeBuffer(Facts, E.Stream.data(), E.Stream.size(), Out) == errNone &&
           Out.size() == E.Size;
  };

  std::vector<uint8_t> Chunk(1 << 16);
  auto Zlib = [&](bool WithCrc) {
    z_stream Z{};
    if (inflateInit2(&Z, -15) != Z_OK) return false;
    Z.next_in = const_cast<uint8_t*>(E.Stream.data());
    Z.avail_in = uInt(E.Stream.size());
    uLong Crc = crc32(0, nullptr, 0);
    int R;
    do {
      Z.next_out = Chunk.data();
      Z.avail_out = uInt(Chunk.size());
      R = inflate(&Z, Z_NO_FLUSH);
      if (WithCrc) Crc = crc32(Crc, Chunk.data(), uInt(Chunk.size() - Z.avail_out));
    } while (R == Z_OK);
    const bool Ok = R == Z_STREAM_END && Z.total_out == E.Size && (!WithCrc || Crc == E.Crc);
    inflateEnd(&Z);
    return Ok;
  };

  std::vector<TContender> C = {
      {"kivzip inflate + CRC-32 (driver)", Ours},
      {"zlib inflate (64 KiB chunks)", [&] { return Zlib(false); }},
      {"zlib inflate + crc32", [&] { return Zlib(true); }},
  };
#ifdef KIVZIP_HAVE_LIBDEFLATE
  std::vector<uint8_t> Whole(E.Size);
  libdeflate_decompressor* Dec = libdeflate_alloc_decompressor();
  auto Libdeflate = [&](bool WithCrc) {
    size_t Got = 0;
    const bool Ok =
        libdeflate_deflate_decompress(Dec, E.Stream.data(), E.Stream.size(), Whole.data(),
                                      Whole.size(), &Got) == LIBDEFLATE_SUCCESS &&
        Got == E.Size;
    return Ok && (!WithCrc || libdeflate_crc32(0, Whole.data(), Got) == E.Crc);
  };
  C.push_back({"libdeflate (whole buffer)", [&] { return Libdeflate(false); }});
  C.push_back({"libdeflate + crc32", [&] { return Libdeflate(true); }});
#endif
#ifdef KIVZIP_HAVE_ISAL
  std::vector<uint8_t> IsalOut(E.Size);
  C.push_back({"ISA-L inflate + crc32", [&] { return IsalInflate(E, IsalOut); }});
#endif
  if (Argc > 3)
    C.erase(std::remove_if(
                C.begin(), C.end(),
                [&](const TContender& X) { return std::string(X.Name).rfind(Argv[3], 0) != 0; }),
            C.end());
  Race(C, Runs);
  const double MB = double(E.Size) / 1e6;
  bool AllOk = true;
  for (const TContender& X : C) {
    std::printf("%-34s %8.1f MB/s%s\n", X.Name, MB / X.Best, X.Ok ? "" : "  FAILED");
    AllOk = AllOk && X.Ok;
  }
  if (C.size() < 3) return AllOk ? 0 : 1;
  std::printf("ratio kivzip / zlib:              %.2f (zlib with crc32: %.2f)\n",
              C[1].Best / C[0].Best, C[2].Best / C[0].Best);
#ifdef KIVZIP_HAVE_LIBDEFLATE
  libdeflate_free_decompressor(Dec);
  std::printf("ratio kivzip / libdeflate:        %.2f (libdeflate with crc32: %.2f)\n",
              C[3].Best / C[0].Best, C[4].Best / C[0].Best);
#endif
  return AllOk ? 0 : 1;
}
