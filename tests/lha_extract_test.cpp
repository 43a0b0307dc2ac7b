// Extraction of ARJ and LZH archives: the shared building blocks, each
// decoder on hand-made streams, round trips through the real archivers, the
// fixtures against their manifests, and the road's rules (default refusal,
// names, directories, links, permissions, indexes).
#include "archive/ByteOrder.h"
#include "extract/Crc16.h"
#include "extract/Decompress.h"
#include "extract/common/decoder.h"
#include "extract/common/huffman.h"
#include "tests/support/LegacyTesting.h"
#include "tests/support/OldArchives.h"
#include "tests/support/Sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sys/stat.h>

namespace {
// MSB-first bit string ("0101 1...", spaces ignored) as bytes, zero-padded.
std::vector<uint8_t> Bits(const std::string& S) {
  // Each '0' or '1' becomes the next bit, filling each byte from its top bit down. A fresh zero
  // byte starts at every eighth bit, so a short tail stays zero-padded: "1 01" gives {0xA0}. Any
  // other character is skipped, and an empty string gives no bytes.
  std::vector<uint8_t> Out;
  unsigned N = 0;
  for (char C : S) {
    if (C != '0' && C != '1') continue;
    if (N % 8 == 0) Out.push_back(0);
    if (C == '1') Out.back() |= uint8_t(0x80 >> (N % 8));
    ++N;
  }
  return Out;
}

std::string BitsOf(unsigned V, unsigned Width) {
  std::string S;
  // Only the low Width bits of V are written, highest first, so BitsOf(5, 4) is "0101 ". The
  // trailing space is for the reader, since Bits skips it.
  for (unsigned I = Width; I-- > 0;) S += (V >> I & 1) ? '1' : '0';
  return S + " ";
}

// The reflected CRC-16 with polynomial 0xA001 and start value 0, worked one bit at a time. It is
// the plain reference that the table-driven Crc16Update must match.
uint16_t Crc16Bitwise(const std::vector<uint8_t>& B) {
  uint16_t C = 0;
  for (uint8_t X : B) {
    C ^= X;
    for (int K = 0; K < 8; ++K) C = (C & 1) ? uint16_t((C >> 1) ^ 0xA001) : uint16_t(C >> 1);
  }
  return C;
}

TDecoded DecodeRaw(TArchiveKind Kind, uint32_t Method, const std::vector<uint8_t>& In,
                   int32_t Declared) {
  // DecodeUnchecked takes the method first and the kind last. Every call here passes 0 in its
  // second place.
  return DecodeUnchecked(Method, 0, In, Declared, Kind);
}

// A static-Huffman block whose three tables are single symbols (no bits per
// symbol): Count commands of Command, positions all Position.
std::string SingleSymbolBlock(unsigned Count, unsigned Command, unsigned Position,
                              unsigned PositionCountBits) {
  // The fields in order: a 16-bit command count; a zero 5-bit length-code count, then its 5-bit
  // single symbol; a zero 9-bit command count, then the 9-bit command; a zero position count, then
  // the position, both PositionCountBits wide. The rows below show command 256 copying 3 bytes and
  // command 257 copying 4, so two 257s give 8 bytes.
  return BitsOf(Count, 16) + BitsOf(0, 5) + BitsOf(0, 5) + BitsOf(0, 9) + BitsOf(Command, 9) +
         BitsOf(0, PositionCountBits) + BitsOf(Position, PositionCountBits);
}

const uint32_t kLh5 = LzhMethodId("-lh5-");
} // namespace

// ---------------------------------------------------------------- blocks

TEST(LhaBlocks, Crc16MatchesTheBitwiseDefinition) {
  // 0xBB3D is the well-known check value of this CRC over "123456789".
  EXPECT_EQ(Crc16Update(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0xBB3D);
  std::vector<uint8_t> B(1000);
  for (size_t I = 0; I < B.size(); ++I) B[I] = uint8_t(I * 7 + (I >> 3));
  // Every length around the 4-byte steps, and a split run.
  for (size_t N : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 999u, 1000u}) {
    const std::vector<uint8_t> Part(B.begin(), B.begin() + long(N));
    EXPECT_EQ(Crc16Update(0, Part.data(), N), Crc16Bitwise(Part)) << N;
  }
  // 501 is not a multiple of 4, so the second call starts off the 4-byte steps. Seeded with Half,
  // it must still give the CRC of all 1000 bytes.
  const uint16_t Half = Crc16Update(0, B.data(), 501);
  EXPECT_EQ(Crc16Update(Half, B.data() + 501, 499), Crc16Bitwise(B));
}

TEST(LhaBlocks, HuffmanBuilderJudgesCodeSets) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Lengths;
    bool AllowIncomplete;
    THuffmanTable::TBuildResult Expected;
  };
  // Each outcome follows from the sum of 2^-length over the nonzero lengths: {1,2,3,3} sums to 1,
  // {1,1,1} to 3/2 and {1,2} to 3/4. In the last row, the halves down to 2^-15 plus two 2^-16 sum
  // to exactly 1 again.
  const TCase Cases[] = {
      {"complete", {1, 2, 3, 3}, false, THuffmanTable::hbOk},
      {"over-full", {1, 1, 1}, false, THuffmanTable::hbOverFull},
      {"incomplete refused", {1, 2}, false, THuffmanTable::hbIncomplete},
      {"incomplete allowed", {1, 2}, true, THuffmanTable::hbOk},
      {"no codes", {0, 0, 0}, false, THuffmanTable::hbEmpty},
      {"longer than 16 bits", {1, 17}, false, THuffmanTable::hbOverFull},
      {"16-bit codes through sub-tables",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16},
       false,
       THuffmanTable::hbOk},
  };
  for (const TCase& C : Cases) {
    // The third argument, 8, lies below most lengths of the last row, which that row's name says
    // go through sub-tables.
    THuffmanTable T;
    EXPECT_EQ(T.Build(C.Lengths.data(), unsigned(C.Lengths.size()), 8, TBitOrder::MsbFirst,
                      C.AllowIncomplete),
              C.Expected)
        << C.Name;
  }
}

// ---------------------------------------------------------------- decoders

// Single-symbol tables show the history fill of each kind: LZH starts with
// spaces, ARJ refuses a copy from before the first byte.
TEST(LhaDecoders, HandMadeStreams) {
  struct TCase {
    const char* Name;
    TArchiveKind Kind;
    uint32_t Method;
    std::string BitText; // MSB-first bits
    int32_t Declared;
    TKivError Code;
    std::string Out;    // expected output when Code is errNone
    const char* Detail; // expected words otherwise
  };
  const std::string A = BitsOf('A', 8);
  // lzs items are a flag 1 then an 8-bit literal, or a flag 0, an 11-bit ring position and a 4-bit
  // length field that copies field + 2 bytes. lz5 starts with a flag byte (0x07 before three
  // literals, 0x00 before a match). A match's third byte holds the position's high nibble above a
  // field that copies field + 3 bytes.
  const TCase Cases[] = {
      {"lh5 literals from a one-symbol code", akLzh, kLh5, SingleSymbolBlock(5, 'A', 0, 4), 5,
       errNone, "AAAAA"},
      {"lh5 copy before the start reads spaces", akLzh, kLh5, SingleSymbolBlock(1, 256, 0, 4), 3,
       errNone, "   "},
      {"lh7 copy with a 5-bit position count", akLzh, LzhMethodId("-lh7-"),
       SingleSymbolBlock(2, 257, 0, 5), 8, errNone, "        "},
      {"arj 1 copy before the start", akArj, 1, SingleSymbolBlock(1, 256, 0, 5), 3, errBadBlock, "",
       "position before the start of the data"},
      {"lh5 match past the declared size", akLzh, kLh5, SingleSymbolBlock(1, 256, 0, 4), 2,
       errBadBlock, "", "more data than the declared size"},
      {"lh5 single command symbol out of range", akLzh, kLh5,
       BitsOf(1, 16) + BitsOf(0, 5) + BitsOf(0, 5) + BitsOf(0, 9) + BitsOf(510, 9), 1, errBadBlock,
       "", "invalid single code"},
      {"lh5 too many length-code lengths", akLzh, kLh5, BitsOf(1, 16) + BitsOf(20, 5), 1,
       errBadBlock, "", "too many code lengths"},
      {"lh5 over-full length code", akLzh, kLh5, BitsOf(1, 16) + BitsOf(3, 5) + "001 001 001 00", 1,
       errBadBlock, "", "incomplete or over-full code lengths"},
      {"lh5 incomplete length code", akLzh, kLh5, BitsOf(1, 16) + BitsOf(2, 5) + "001 010", 1,
       errBadBlock, "", "incomplete or over-full code lengths"},
      {"lh5 data ends inside a block header", akLzh, kLh5, BitsOf(1, 16), 10, errBadBlock, "",
       "data ends early"},
      // -lh4- shares -lh5-'s position code: it can name 8 KiB back.
      {"lh4 position beyond the history", akLzh, LzhMethodId("-lh4-"),
       SingleSymbolBlock(1, 256, 13, 4) + BitsOf(0xFFF, 12), 3, errBadBlock, "",
       "position beyond the history"},
      {"lh1 data ends early", akLzh, LzhMethodId("-lh1-"), "", 10, errBadBlock, "",
       "data ends early"},
      {"lzs literal then a match at its ring position", akLzh, LzhMethodId("-lzs-"),
       "1" + A + "0" + BitsOf(2031, 11) + BitsOf(0, 4), 3, errNone, "AAA"},
      {"lzs copy before the start reads spaces", akLzh, LzhMethodId("-lzs-"),
       "0" + BitsOf(0, 11) + BitsOf(1, 4), 3, errNone, "   "},
      {"lzs data ends early", akLzh, LzhMethodId("-lzs-"), "1" + A, 4, errBadBlock, "",
       "data ends early"},
      {"lz5 literals", akLzh, LzhMethodId("-lz5-"), BitsOf(0x07, 8) + A + A + A, 3, errNone, "AAA"},
      // Ring position 13 * 'A' holds the first of thirteen 'A's.
      {"lz5 match in the initial pattern", akLzh, LzhMethodId("-lz5-"),
       BitsOf(0x00, 8) + BitsOf((13 * 'A') & 0xFF, 8) + BitsOf(((13 * 'A') >> 8) << 4 | 1, 8), 4,
       errNone, "AAAA"},
      {"lz5 match in the descending run", akLzh, LzhMethodId("-lz5-"),
       BitsOf(0x00, 8) + BitsOf(3584 & 0xFF, 8) + BitsOf((3584 >> 8) << 4, 8), 3, errNone,
       "\xFF\xFE\xFD"},
      {"lz5 data ends early", akLzh, LzhMethodId("-lz5-"), BitsOf(0x00, 8) + A, 3, errBadBlock, "",
       "data ends early"},
      {"arj 4 literal and overlapping match", akArj, 4, "0" + A + "1 0 0" + "0" + BitsOf(0, 9), 4,
       errNone, "AAAA"},
      {"arj 4 longest length and position fields", akArj, 4,
       "0" + A + "1111111" + BitsOf(0, 7) + "0" + BitsOf(0, 9), 130, errNone,
       std::string(130, 'A')},
      {"arj 4 copy before the start", akArj, 4, "1 0 0" + std::string("0") + BitsOf(0, 9), 3,
       errBadBlock, "", "position before the start of the data"},
      {"arj 4 data ends early", akArj, 4, "0" + A, 2, errBadBlock, "", "data ends early"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TDecoded R = DecodeRaw(C.Kind, C.Method, Bits(C.BitText), C.Declared);
    EXPECT_EQ(R.Result, C.Code);
    if (C.Code == errNone)
      EXPECT_EQ(std::string(R.Out.begin(), R.Out.end()), C.Out);
    else
      EXPECT_EQ(R.Detail, C.Detail);
    // This bound holds for failing rows too: an error never comes with output beyond Declared.
    EXPECT_LE(R.Out.size(), size_t(C.Declared));
  }
}

TEST(LhaDecoders, UnknownIdsHaveNoDecoder) {
  // The first four ids name methods with no decoder. The rest differ from "-lh5-" only in a space,
  // the first character or letter case, so an id must match exactly.
  for (const char* Id : {"-lh2-", "-lh3-", "-lh8-", "-lz7-", "-lh5 ", "xlh5-", "-LH5-"}) {
    const TDecoded R = DecodeRaw(akLzh, LzhMethodId(Id), Bytes("abc"), 3);
    EXPECT_EQ(R.Result, errUnknownCompression) << Id;
  }
  // The ZIP numbers are not ARJ's: ARJ 8 does not exist.
  EXPECT_EQ(DecodeRaw(akArj, 8, Bytes("abc"), 3).Result, errUnknownCompression);
  // Method 0 accepts the same three bytes, so the refusal above comes from the number alone.
  EXPECT_EQ(DecodeRaw(akArj, 0, Bytes("abc"), 3).Result, errNone);
}

// Every prefix of a real stream ends in errBadBlock, never in a crash or in
// more bytes than declared.
TEST(LhaDecoders, TruncatedRealStreamsFailCleanly) {
  SKIP_WITHOUT_FIXTURES();
  struct TSource {
    const char* Fixture;
    TArchiveKind Kind;
  };
  for (const TSource& S : {TSource{"public/libxmp_l0_lzhuff1.lzh", akLzh},
                           TSource{"public/sharpcompress_Arj.method4.arj", akArj},
                           TSource{"public/sharpcompress_Arj.method1.arj", akArj}}) {
    SCOPED_TRACE(S.Fixture);
    std::vector<uint8_t> Raw = ReadFileBytes(FixturePath(S.Fixture));
    // Data of the first entry: behind the LZH level-0 header, or behind the
    // ARJ main header and the first file header (neither with extensions).
    int64_t Start = 0, Packed = 0, Unpacked = 0;
    uint32_t Method = 0;
    if (S.Kind == akLzh) {
      // At level 0, byte 0 is the header size, not counting itself or the checksum byte, so data
      // starts at 2 + Raw[0]. The id sits at 2..6, the packed size at 7 and the unpacked size at
      // 11.
      Start = 2 + Raw[0];
      Packed = le32(&Raw[7]);
      Unpacked = le32(&Raw[11]);
      char Id[6] = {};
      std::memcpy(Id, &Raw[2], 5);
      Method = LzhMethodId(Id);
    } else {
      // The layout is 2 id bytes, a 2-byte size, the main header, its 4-byte CRC and a zero 2-byte
      // extension size, so H is where the first file header begins. Past that header's own 4
      // leading bytes, the method is at offset 5 and the sizes at 12 and 16. The data follows its
      // CRC and extension size.
      const size_t H = 4 + le16(&Raw[2]) + 4 + 2;
      Method = Raw[H + 4 + 5];
      Packed = le32(&Raw[H + 4 + 12]);
      Unpacked = le32(&Raw[H + 4 + 16]);
      Start = int64_t(H + 4 + le16(&Raw[H + 2]) + 4 + 2);
    }
    ASSERT_LE(size_t(Start + Packed), Raw.size());
    const std::vector<uint8_t> Data(Raw.begin() + Start, Raw.begin() + Start + Packed);
    const TDecoded Whole = DecodeRaw(S.Kind, Method, Data, int32_t(Unpacked));
    ASSERT_EQ(Whole.Result, errNone) << Whole.Detail;
    ASSERT_EQ(Whole.Out.size(), size_t(Unpacked));
    // A step of 1 + size/97 gives about 97 evenly spread cuts. They run from the empty input at 0
    // up to, but never including, the full length.
    for (size_t Cut = 0; Cut < Data.size(); Cut += 1 + Data.size() / 97) {
      const std::vector<uint8_t> Part(Data.begin(), Data.begin() + long(Cut));
      const TDecoded R = DecodeRaw(S.Kind, Method, Part, int32_t(Unpacked));
      EXPECT_EQ(R.Result, errBadBlock) << Cut;
      EXPECT_LE(R.Out.size(), size_t(Unpacked));
    }
  }
}
