// Writes the archives of bench/legacy_bench.sh: one ZIP per legacy method,
// each holding a few MB made by the test encoders (which never ship).
//
//   make_legacy_zips_bench OUTDIR [MEGABYTES]
#include "tests/support/TestSupport.h"
#include "tests/support/legacy_encoders.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int Argc, char** Argv) {
  if (Argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR [MEGABYTES]\n", Argv[0]);
    return 2;
  }
  const std::string Dir = Argv[1];
  const size_t Mb = Argc > 2 ? size_t(std::atoi(Argv[2])) : 4;
  fs::create_directories(Dir);

  // Four files per archive: text and program-like data, 3:1 as in old disks.
  struct TPart {
    std::string Name;
    std::vector<uint8_t> Data;
  };
  std::vector<TPart> Parts;
  const size_t Quarter = Mb * 1024 * 1024 / 4;
  for (uint32_t I = 0; I < 3; ++I)
    Parts.push_back({"TEXT" + std::to_string(I) + ".TXT", TextLike(Quarter, 11 + I)});
  Parts.push_back({"PROGRAM.EXE", BinaryLike(Quarter, 17)});

  struct TMethod {
    std::string File;
    uint16_t Method;
    uint16_t Flags;
  } Methods[] = {{"shrink.zip", 1, 0},
                 {"reduce1.zip", 2, 0},
                 {"reduce4.zip", 5, 0},
                 {"implode-4k-2trees.zip", 6, 0},
                 {"implode-8k-3trees.zip", 6, 6}};
  for (const auto& M : Methods) {
    std::vector<TZipEntrySpec> Entries;
    for (const auto& P : Parts) {
      TZipEntrySpec E;
      E.Name = P.Name;
      E.Method = M.Method;
      E.Flags = M.Flags;
      E.Crc = Crc32Of(P.Data);
      E.Unpacked = int64_t(P.Data.size());
      if (M.Method == 1)
        E.Data = Shrink(P.Data);
      else if (M.Method == 6)
        E.Data = Implode(P.Data, M.Flags & 2, M.Flags & 4);
      else
        E.Data = Reduce(P.Data, M.Method - 1);
      Entries.push_back(std::move(E));
    }
    const auto Zip = BuildZip(Entries);
    WriteFileBytes(Dir + "/" + M.File, Zip);
    std::printf("%-24s %9zu bytes\n", M.File.c_str(), Zip.size());
  }
  return 0;
}
