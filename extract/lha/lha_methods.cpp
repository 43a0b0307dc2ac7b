// LZH method ids and ARJ method numbers -> rows. LZH checks CRC-16, ARJ
// CRC-32; LZH histories start as spaces, ARJ refuses a copy from before the
// first byte (the decoders choose the fill by kind).
#include "extract/common/decoder.h"

// Factories a row's Make field points to; the rows for -lh0-, -lz4-, -lhd- and ARJ method 0 set no
// Make.
std::unique_ptr<TStreamDecoder> MakeStaticHuffman(const TMethodRow& Row);
std::unique_ptr<TStreamDecoder> MakeLh1Adaptive(const TMethodRow& Row);
std::unique_ptr<TStreamDecoder> MakeLArc(const TMethodRow& Row);
std::unique_ptr<TStreamDecoder> MakeArjFastest(const TMethodRow& Row);

namespace {
// Static Huffman variant: position symbols | position-count width << 8.
constexpr uint32_t kPositions4 = 14 | 4 << 8; // histories up to 8 KiB
// 16 position symbols, count in 5 bits: TStaticHuffman reads Variant & 0xFF = 16 and Variant >> 8
// = 5. The top symbol 15 reaches distance 2^14 + (2^14 - 1) + 1 = 32768, the 15-bit history of
// -lh6-.
constexpr uint32_t kPositions16 = 16 | 5 << 8;
// Symbol 16 reaches 65536, the 16-bit -lh7- history; under ARJ's smaller history, longer distances
// fail as "position beyond the history".
constexpr uint32_t kPositions17 = 17 | 5 << 8;
// ARJ rows give their history in bytes as WindowSize; LZH rows give WindowBits.
constexpr uint32_t kArjHistory = 26624;

// -lzs- carries Variant 's' only as a value other than 5: TLArcDecoder checks Variant == 5 alone
// to choose -lz5-.
const TMethodRow kLhaRows[] = {
    {.Kind = akLzh, .Method = LzhMethodId("-lh0-"), .Check = ckCrc16},
    {.Kind = akLzh, .Method = LzhMethodId("-lz4-"), .Check = ckCrc16},
    {.Kind = akLzh, .Method = LzhMethodId("-lhd-"), .Check = ckCrc16, .Directory = true},
    {.Kind = akLzh,
     .Method = LzhMethodId("-lh1-"),
     .Make = MakeLh1Adaptive,
     .Check = ckCrc16,
     .WindowBits = 12},
    {.Kind = akLzh,
     .Method = LzhMethodId("-lh4-"),
     .Make = MakeStaticHuffman,
     .Check = ckCrc16,
     .WindowBits = 12,
     .Variant = kPositions4},
    {.Kind = akLzh,
     .Method = LzhMethodId("-lh5-"),
     .Make = MakeStaticHuffman,
     .Check = ckCrc16,
     .WindowBits = 13,
     .Variant = kPositions4},
    {.Kind = akLzh,
     .Method = LzhMethodId("-lh6-"),
     .Make = MakeStaticHuffman,
     .Check = ckCrc16,
     .WindowBits = 15,
     .Variant = kPositions16},
    {.Kind = akLzh,
     .Method = LzhMethodId("-lh7-"),
     .Make = MakeStaticHuffman,
     .Check = ckCrc16,
     .WindowBits = 16,
     .Variant = kPositions17},
    {.Kind = akLzh,
     .Method = LzhMethodId("-lzs-"),
     .Make = MakeLArc,
     .Check = ckCrc16,
     .WindowBits = 11,
     .Variant = 's'},
    {.Kind = akLzh,
     .Method = LzhMethodId("-lz5-"),
     .Make = MakeLArc,
     .Check = ckCrc16,
     .WindowBits = 12,
     .Variant = 5},
    {.Kind = akArj, .Method = 0, .Check = ckCrc32},
    {.Kind = akArj,
     .Method = 1,
     .Make = MakeStaticHuffman,
     .Check = ckCrc32,
     .WindowSize = kArjHistory,
     .Variant = kPositions17},
    {.Kind = akArj,
     .Method = 2,
     .Make = MakeStaticHuffman,
     .Check = ckCrc32,
     .WindowSize = kArjHistory,
     .Variant = kPositions17},
    {.Kind = akArj,
     .Method = 3,
     .Make = MakeStaticHuffman,
     .Check = ckCrc32,
     .WindowSize = kArjHistory,
     .Variant = kPositions17},
    {.Kind = akArj,
     .Method = 4,
     .Make = MakeArjFastest,
     .Check = ckCrc32,
     .WindowSize = kArjHistory},
};
} // namespace

// A view of the 15 rows (10 LZH, 5 ARJ); the array is static, so the span stays valid for the
// whole program.
std::span<const TMethodRow> LhaMethodRows() {
  return kLhaRows;
}
