// The inputs of arc_bench.sh: files shaped so that arc 5.21 picks stored,
// packed, squeezed or crunched for them (squeezed: many small files in
// OUTDIR/squeeze, which must exist), and archives of the crunched methods
// 5-7 (which no archiver here writes) made by the tests' encoder.
//
//   make_arc_bench OUTDIR MEGABYTES
#include "extract/Crc16.h"
#include "tests/support/ArcTesting.h"
#include "tests/support/legacy_encoders.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {
void Write(const std::string& Path, const std::vector<uint8_t>& B) {
  FILE* F = std::fopen(Path.c_str(), "wb");
  if (!F || std::fwrite(B.data(), 1, B.size(), F) != B.size()) {
    std::perror(Path.c_str());
    std::exit(1);
  }
  std::fclose(F);
}

// Random bytes between long runs: run-length coding alone wins.
std::vector<uint8_t> LongRuns(size_t N) {
  std::mt19937 Rng(2);
  std::vector<uint8_t> R;
  while (R.size() < N) {
    for (int I = 0; I < 300; ++I) R.push_back(uint8_t(Rng()));
    R.insert(R.end(), 200 + Rng() % 300, uint8_t(Rng() % 0x90));
  }
  R.resize(N);
  return R;
}

// Byte values drawn with skewed odds, never one twice in a row: Huffman
// codes win, but only for files of a few KB (arc crunches larger ones).
std::vector<uint8_t> Skewed(size_t N, unsigned Seed) {
  std::mt19937 Rng(Seed);
  std::vector<uint8_t> R;
  while (R.size() < N) {
    unsigned K = 0;
    while (K < 15 && (Rng() & 1)) ++K;
    const uint8_t B = uint8_t("etaoinsrhldcumfp"[K]);
    if (R.empty() || R.back() != B) R.push_back(B);
  }
  return R;
}

// One member, 29-byte header, then the end marker.
std::vector<uint8_t> ArcOf(const char* Name, uint8_t Method, const std::vector<uint8_t>& Packed,
                           const std::vector<uint8_t>& Original) {
  std::vector<uint8_t> A = {0x1A, Method};
  std::string N(Name);
  N.resize(13, '\0');
  A.insert(A.end(), N.begin(), N.end());
  auto U32 = [&](uint32_t V) {
    for (int K = 0; K < 4; ++K) A.push_back(uint8_t(V >> (8 * K)));
  };
  U32(uint32_t(Packed.size()));
  const uint16_t Crc = Crc16Update(0, Original.data(), Original.size());
  for (uint8_t B : {0x21, 0x2A, 0x00, 0x60, int(Crc & 0xFF), int(Crc >> 8)}) A.push_back(uint8_t(B));
  U32(uint32_t(Original.size()));
  A.insert(A.end(), Packed.begin(), Packed.end());
  A.push_back(0x1A);
  A.push_back(0);
  return A;
}
} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_arc_bench OUTDIR MEGABYTES\n");
    return 2;
  }
  const std::string Dir = argv[1];
  const size_t N = size_t(std::atof(argv[2]) * 1048576);
  Write(Dir + "/STORED.BIN", RandomBytes(N, 1));
  Write(Dir + "/PACKED.BIN", LongRuns(N));
  constexpr size_t kSqueezeFile = 6000;
  for (size_t I = 0; I * kSqueezeFile < N; ++I) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "/squeeze/S%04zu.TXT", I);
    Write(Dir + Name, Skewed(kSqueezeFile, unsigned(I)));
  }
  const auto Text = TextLike(N, 4);
  Write(Dir + "/TEXT.TXT", Text);
  Write(Dir + "/m5.arc", ArcOf("TEXT.TXT", 5, CrunchForTest(Text, false), Text));
  Write(Dir + "/m6.arc", ArcOf("TEXT.TXT", 6, CrunchForTest(Rle90ForTest(Text), false), Text));
  Write(Dir + "/m7.arc", ArcOf("TEXT.TXT", 7, CrunchForTest(Rle90ForTest(Text), true), Text));
  return 0;
}
