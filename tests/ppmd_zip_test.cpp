// ZIP method 98 (PPMd variant I) against 7-Zip's encoder: orders, memory
// sizes small enough to make the model restart or cut itself down many times,
// both restore methods, passwords; then damage and hostile headers.
#include "extract/zip/ZipPpmd.h"
#include "tests/support/LegacyTesting.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using TBytesVec = std::vector<uint8_t>;

// A few MB that keep the model busy: text, machine code, noise, runs and
// tables of numbers.
const TBytesVec& MixedData() {
  static const TBytesVec Data = [] {
    std::mt19937 Rng(15);
    TBytesVec B;
    static const char* Words[] = {"context", "model", "escape", "symbol", "order", "\n", "the"};
    for (int Block = 0; Block < 40; ++Block) {
      switch (Block % 5) {
      case 0:
        for (int I = 0; I < 30000; ++I) {
          const std::string W = std::string(Words[Rng() % 7]) + (Rng() % 4 ? " " : ". ");
          B.insert(B.end(), W.begin(), W.end());
        }
        break;
      case 1:
        for (int I = 0; I < 40000; ++I) B.push_back(uint8_t(Rng()));
        break;
      case 2: B.insert(B.end(), 20000 + Rng() % 20000, uint8_t(Rng())); break;
      case 3:
        for (uint32_t I = 0; I < 12000; ++I) {
          const uint32_t V = I * 2654435761u >> (Rng() % 24);
          for (int K = 0; K < 4; ++K) B.push_back(uint8_t(V >> (8 * K)));
        }
        break;
      default:
        for (int I = 0; I < 50000; ++I) B.push_back(uint8_t(0x40 + (I * 7 + I / 300) % 96));
      }
    }
    return B;
  }();
  return Data;
}

struct TArchived {
  TBytesVec Packed;  // the entry's data as stored
  uint16_t Flags = 0;
  uint16_t Method = 0;
};

// The one file of a 7z-made ZIP.
TArchived SevenZip(const TScratchDir& Dir, const std::string& Switches, const TBytesVec& Input) {
  WriteFileBytes(Dir / "f", Input);
  EXPECT_EQ(RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && rm -f a.zip && 7z a -tzip " +
                       Switches + " a.zip f >/dev/null"),
            0);
  const TBytesVec Z = ReadFileBytes(Dir / "a.zip");
  TArchived A;
  if (Z.size() < 30) return A;
  A.Flags = uint16_t(Z[6] | Z[7] << 8);
  A.Method = uint16_t(Z[8] | Z[9] << 8);
  const size_t Packed = Z[18] | Z[19] << 8 | Z[20] << 16 | size_t(Z[21]) << 24;
  const size_t Data = 30 + (Z[26] | Z[27] << 8) + (Z[28] | Z[29] << 8);
  if (Data + Packed > Z.size()) return A;
  A.Packed.assign(Z.begin() + long(Data), Z.begin() + long(Data + Packed));
  return A;
}

TBytesVec ExtractOne(const std::string& Zip, const std::string& Out, const std::string& Password,
                     TKivError& Result, std::string& Detail) {
  TBytesVec Bytes;
  TKivZip Z(nullptr);
  Z.SetFileName(Zip);
  Z.SetFileSpec("*");
  Z.SetExtractDir(Out);
  Z.SetPassword(Password);
  Result = errFClosed; // until the entry is done
  Z.OnEntryDone = [&](TObject*&, const std::string& Target, TKivError R) {
    Result = R;
    Detail = Z.ErrorDetail;
    Bytes = ReadFileBytes(Target);
  };
  Z.Extract("*", 0);
  return Bytes;
}

TEST(ZipPpmd, DecodesWhat7ZipWrites) {
  SKIP_WITHOUT_TOOL("7z");
  // Order, MiB and restore method are what the switches make 7z write for this
  // input (it trims memory to the input's size); 0 where not checked.
  const struct {
    const char* Switches;
    unsigned Order, MiB, Restore;
    const char* Password = "";
  } Cases[] = {
      {"-mm=PPMd", 8, 16, 0},
      {"-mx=1 -mm=PPMd", 4, 1, 0},
      {"-mm=PPMd:o=2:mem=1m", 2, 1, 0},
      {"-mm=PPMd:o=16:mem=1m", 16, 1, 0},
      {"-mx=9 -mm=PPMd", 12, 0, 1},
      {"-mx=9 -mm=PPMd:o=16:mem=1m", 16, 1, 1},
      {"-mx=9 -mm=PPMd:o=3:mem=2m", 3, 2, 1},
      {"-mx=7 -mm=PPMd:o=6:mem=4m", 6, 4, 1},
      {"-mm=PPMd -mem=ZipCrypto -pPW", 0, 0, 0, "PW"},
      {"-mx=9 -mm=PPMd:mem=1m -mem=ZipCrypto -pPW", 0, 0, 0, "PW"},
      {"-mm=PPMd:o=5 -mem=AES128 -pPW", 0, 0, 0, "PW"},
      {"-mx=9 -mm=PPMd:o=10:mem=2m -mem=AES256 '-ppass w0rd'", 0, 0, 0, "pass w0rd"},
  };
  const TBytesVec& Input = MixedData();
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Switches);
    TScratchDir Dir;
    const TArchived A = SevenZip(Dir, C.Switches, Input);
    ASSERT_GT(A.Packed.size(), 2u);
    if (*C.Password == 0) {
      ASSERT_EQ(A.Method, 98);
      const unsigned Props = A.Packed[0] | A.Packed[1] << 8;
      EXPECT_EQ((Props & 15) + 1, C.Order);
      if (C.MiB) {
        EXPECT_EQ(((Props >> 4) & 0xFF) + 1, C.MiB);
      }
      EXPECT_EQ(Props >> 12, C.Restore);
    }
    TKivError R;
    std::string Detail;
    const TBytesVec Out = ExtractOne(Dir / "a.zip", Dir / "out", C.Password, R, Detail);
    EXPECT_EQ(R, errNone) << Detail;
    EXPECT_TRUE(Out == Input) << Out.size() << " of " << Input.size() << " bytes";
  }
}

// 7z stores entries this small, so these are made by hand: the header (order
// 6, 1 MiB, restart), then the coder's four bytes. The first symbol comes from
// the order-0 context of 256 symbols of frequency 1: 'x' is the interval
// [120, 121) of 257, so the coder's low end is 120 * (0xFFFFFFFF / 257).
TEST(ZipPpmd, EmptyAndOneByteEntries) {
  const TBytesVec X = {0x05, 0x00, 0x77, 0x88, 0x77, 0x88};
  TDecoded R = DecodeAs(98, 0, X, {'x'});
  EXPECT_EQ(R.Result, errNone) << R.Detail;
  EXPECT_TRUE(R.Out == TBytesVec{'x'});
  // One interval further is 'y'; the CRC sees the difference.
  R = DecodeAs(98, 0, {0x05, 0x00, 0x78, 0x98, 0x78, 0x98}, {'x'});
  EXPECT_NE(R.Result, errNone);
  R = DecodeAs(98, 0, {0x05, 0x00, 0x00, 0x00, 0x00, 0x00}, {});
  EXPECT_EQ(R.Result, errNone) << R.Detail;
  EXPECT_TRUE(R.Out.empty());
  R = DecodeAs(98, 0, {}, {});
  EXPECT_EQ(R.Result, errNone) << R.Detail;
}

TEST(ZipPpmd, DamagedStreamsAreBadBlocks) {
  SKIP_WITHOUT_TOOL("7z");
  TScratchDir Dir;
  const TBytesVec Input(MixedData().begin(), MixedData().begin() + 600000);
  for (const char* Switches : {"-mm=PPMd:o=8:mem=1m", "-mx=9 -mm=PPMd:o=12:mem=1m"}) {
    SCOPED_TRACE(Switches);
    const TArchived A = SevenZip(Dir, Switches, Input);
    ASSERT_EQ(A.Method, 98);
    const TDecoded Sound = DecodeAs(98, A.Flags, A.Packed, Input);
    ASSERT_EQ(Sound.Result, errNone) << Sound.Detail;
    ASSERT_TRUE(Sound.Out == Input);

    // 7-Zip ends the stream with an end mark the declared size makes
    // unnecessary, so only cuts before it are damage.
    for (const size_t Keep : {size_t(1), size_t(4), A.Packed.size() / 2, A.Packed.size() - 32}) {
      const TBytesVec Cut(A.Packed.begin(), A.Packed.begin() + long(Keep));
      const TDecoded R = DecodeAs(98, A.Flags, Cut, Input);
      EXPECT_EQ(R.Result, errBadBlock) << "cut to " << Keep << ": " << R.Detail;
      EXPECT_FALSE(R.Detail.empty());
      EXPECT_LT(R.Out.size(), Input.size());
    }
    std::mt19937 Rng(98);
    for (int T = 0; T < 12; ++T) {
      TBytesVec Flipped = A.Packed;
      // Not in the end mark and the coder's last bytes.
      const size_t At = 2 + Rng() % (Flipped.size() - 34);
      for (size_t I = At; I < std::min(Flipped.size(), At + 1 + T % 3); ++I)
        Flipped[I] ^= uint8_t(1 + Rng() % 255);
      const TDecoded R = DecodeAs(98, A.Flags, Flipped, Input);
      EXPECT_NE(R.Result, errNone) << "flip at " << At;
      EXPECT_FALSE(R.Detail.empty());
    }
    // More output than declared is never written.
    const TDecoded R = DecodeUnchecked(98, A.Flags, A.Packed, 1000);
    EXPECT_EQ(R.Result, errNone) << R.Detail;
    EXPECT_TRUE(R.Out == TBytesVec(Input.begin(), Input.begin() + 1000));
  }
}

// The header's fields that cannot be decoded are refused with words before
// any memory is taken; memory at the limit is taken.
TEST(ZipPpmd, HostileHeaders) {
  static_assert(kZipPpmdMemoryLimit == uint64_t(128) << 20);
  auto WithHeader = [](unsigned Props) {
    return TBytesVec{uint8_t(Props), uint8_t(Props >> 8), 0x77, 0x88, 0x77, 0x88};
  };
  const struct {
    const char* Name;
    TBytesVec Stream;
    TKivError Expected;
    const char* Words;
  } Cases[] = {
      {"128 MiB", WithHeader(5 | 127 << 4), errNone, ""},
      {"129 MiB", WithHeader(5 | 128 << 4), errUnsupported, "129 MiB is above the 128 MiB limit"},
      {"256 MiB", WithHeader(5 | 255 << 4), errUnsupported, "256 MiB is above the 128 MiB limit"},
      {"order 1", WithHeader(0), errBadBlock, "order 1"},
      {"freeze", WithHeader(5 | 2 << 12), errUnsupported, "restore method 2"},
      {"restore 15", WithHeader(5 | 15u << 12), errUnsupported, "restore method 15"},
      {"one header byte", {5}, errBadBlock, "header"},
      {"a code no encoder writes", {5, 0, 0xFF, 0xFF, 0xFF, 0xFF}, errBadBlock, "damaged"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TDecoded R = DecodeAs(98, 0, C.Stream, {'x'});
    EXPECT_EQ(R.Result, C.Expected) << R.Detail;
    EXPECT_NE(R.Detail.find(C.Words), std::string::npos) << R.Detail;
    if (C.Expected == errNone) {
      EXPECT_TRUE(R.Out == TBytesVec{'x'});
    }
  }
}

} // namespace
