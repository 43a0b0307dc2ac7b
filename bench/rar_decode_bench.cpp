// Decodes every entry of each RAR archive named, in archive order as one
// solid run per archive, checking each CRC and writing nothing: the RAR
// decoders alone, for bench/rar_bench.sh. Exit 1 when an entry fails.
#include "extract/rar/solid.h"
#include "tests/support/RarBlocks.h"

#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
  int Failed = 0;
  for (int I = 1; I < argc; ++I) {
    std::ifstream In(argv[I], std::ios::binary);
    const std::vector<uint8_t> A((std::istreambuf_iterator<char>(In)),
                                 std::istreambuf_iterator<char>());
    TSolidRun Run;
    for (const TRarFileBlock& B : RarFileBlocks(A)) {
      if (B.IsDirectory() || (B.Flags & 0x07)) continue; // encrypted or split
      const size_t N = size_t(std::min<int64_t>(B.Facts.PackedSize,
                                                int64_t(A.size()) - int64_t(B.DataOffset)));
      std::vector<uint8_t> Out;
      std::string Detail;
      if (DecodeRarBuffer(Run, B.Facts, A.data() + B.DataOffset, N, Out, &Detail, false) !=
          errNone) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[I], B.Name.c_str(), Detail.c_str());
        Failed = 1;
      }
    }
  }
  return Failed;
}
