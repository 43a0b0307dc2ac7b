// The methods other archivers write (bzip2, LZMA, xz, Zstandard, PPMd) and
// passwords: archives made here by the real tools, each entry decoded to the
// bytes it was made from; hand-made entries for what no tool here writes and
// for damage and hostile headers.
#include "tests/support/LegacyTesting.h"
#include "tests/support/legacy_encoders.h"

#include "extract/libs/Bzip2Blocks.h"
#include "extract/libs/LibDecoders.h"

#include <gtest/gtest.h>

namespace {

using TBytesVec = std::vector<uint8_t>;

TBytesVec Words(size_t N, uint32_t Seed) {
  static const char* const W[] = {"bzip", "lzma", "zstd", "ppmd", "of", "the", "\n", "archive"};
  return WordsOf(W, N, Seed);
}

// The files every archive is made from.
const std::vector<std::pair<std::string, TBytesVec>>& SourceFiles() {
  static const std::vector<std::pair<std::string, TBytesVec>> Files = {
      {"words.txt", Words(400000, 1)},     {"random.bin", RandomBytes(100000, 2)},
      {"zeros.bin", TBytesVec(300000, 0)}, {"one.txt", {'x'}},
      {"empty.txt", {}}};
  return Files;
}

void WriteSources(const TScratchDir& Dir) {
  fs::create_directories(Dir.Path() / "src");
  for (const auto& [Name, Bytes] : SourceFiles()) WriteFileBytes(Dir / ("src/" + Name), Bytes);
}

// Extracts every entry (with Password) and compares with the sources.
void ExpectAllDecoded(const std::string& Zip, const std::string& Out,
                      const std::string& Password = "") {
  std::map<std::string, TExtractedEntry> Got;
  TKivZip Z(nullptr);
  Z.SetFileName(Zip);
  Z.SetFileSpec("*");
  Z.SetExtractDir(Out);
  Z.SetPassword(Password);
  Z.OnEntryDone = [&](TObject*&, const std::string& Target, TKivError Result) {
    Got[Z.StoredName] = {Result, Z.ErrorDetail, ReadFileBytes(Target)};
  };
  Z.Extract("*", 0);
  ASSERT_EQ(Got.size(), SourceFiles().size());
  for (const auto& [Name, Bytes] : SourceFiles()) {
    const auto It = Got.find(Name);
    ASSERT_NE(It, Got.end()) << Name;
    EXPECT_EQ(It->second.Result, errNone) << Name << ": " << It->second.Detail;
    EXPECT_TRUE(It->second.Bytes == Bytes) << Name;
  }
}

std::string PythonZip(const std::string& Method, const std::string& Extra = "") {
  return "python3 -c \"import zipfile, os; z = zipfile.ZipFile('../a.zip', 'w', zipfile." +
         Method + Extra + "); [z.write(f) for f in sorted(os.listdir('.'))]; z.close()\"";
}

struct TToolCase {
  const char* Name;
  const char* Tool;
  std::string Command; // run inside src/, writes ../a.zip
  uint16_t Method;     // what the archive must hold (checked by 7z where present)
  std::string Password;
};

std::vector<TToolCase> ToolCases() {
  return {
      {"7z BZip2", "7z", "7z a -tzip -mm=BZip2 ../a.zip . >/dev/null", 12},
      {"7z LZMA with end marker", "7z", "7z a -tzip -mm=LZMA ../a.zip . >/dev/null", 14},
      {"7z LZMA without end marker", "7z", "7z a -tzip -mm=LZMA:eos=off ../a.zip . >/dev/null",
       14},
      {"7z xz", "7z", "7z a -tzip -mm=xz ../a.zip . >/dev/null", 95},
      {"7z PPMd", "7z", "7z a -tzip -mm=PPMd ../a.zip . >/dev/null", 98},
      {"7z PPMd cut-off", "7z", "7z a -tzip -mx=9 -mm=PPMd:mem=1m ../a.zip . >/dev/null", 98},
      {"Info-ZIP bzip2", "zip", "zip -q -Z bzip2 ../a.zip *", 12},
      {"Python bzip2", "python3", PythonZip("ZIP_BZIP2"), 12},
      {"Python LZMA", "python3", PythonZip("ZIP_LZMA"), 14},
      {"7z ZipCrypto", "7z", "7z a -tzip -mem=ZipCrypto -pPW ../a.zip . >/dev/null", 8, "PW"},
      {"7z ZipCrypto BZip2", "7z", "7z a -tzip -mm=BZip2 -mem=ZipCrypto -pPW ../a.zip . >/dev/null",
       12, "PW"},
      {"7z ZipCrypto PPMd", "7z", "7z a -tzip -mm=PPMd -mem=ZipCrypto -pPW ../a.zip . >/dev/null",
       98, "PW"},
      {"7z AES-256 PPMd (AE-2)", "7z",
       "7z a -tzip -mm=PPMd:o=16 -mem=AES256 -pPW ../a.zip . >/dev/null", 99, "PW"},
      {"7z AES-128 (AE-2)", "7z", "7z a -tzip -mem=AES128 -pPW ../a.zip . >/dev/null", 99, "PW"},
      {"7z AES-192 (AE-2)", "7z", "7z a -tzip -mem=AES192 -pPW ../a.zip . >/dev/null", 99, "PW"},
      {"7z AES-256 LZMA (AE-2)", "7z",
       "7z a -tzip -mm=LZMA -mem=AES256 '-ppass w0rd' ../a.zip . >/dev/null", 99, "pass w0rd"},
      {"Info-ZIP traditional (flag bit 3)", "zip", "zip -q -e -P PW ../a.zip *", 8, "PW"},
      {"Info-ZIP traditional bzip2", "zip", "zip -q -Z bzip2 -e -P PW ../a.zip *", 12, "PW"},
      {"bsdtar traditional (flag bit 3)", "bsdtar",
       "bsdtar --format zip --options zip:encryption=zipcrypt --passphrase PW -cf ../a.zip *", 8,
       "PW"},
      {"bsdtar AES-128 (AE-1)", "bsdtar",
       "bsdtar --format zip --options zip:encryption=aes128 --passphrase PW -cf ../a.zip *", 99,
       "PW"},
      {"bsdtar AES-256 (AE-1)", "bsdtar",
       "bsdtar --format zip --options zip:encryption=aes256 --passphrase PW -cf ../a.zip *", 99,
       "PW"},
  };
}

TEST(ZipMethods, DecodesWhatTheToolsWrite) {
  for (const TToolCase& C : ToolCases()) {
    SCOPED_TRACE(C.Name);
    if (!HaveTool(C.Tool)) {
      std::cout << "[ SKIPPED  ] " << C.Name << ": " << C.Tool << " not installed\n";
      continue;
    }
    TScratchDir Dir;
    WriteSources(Dir);
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir / "src") + " && " + C.Command), 0);
    TKivZip Z(nullptr);
    Z.SetFileSpec("*");
    const TListing L = ListArchive(Z, Dir / "a.zip");
    ASSERT_FALSE(L.Entries.empty());
    for (const TListedEntry& E : L.Entries) {
      if (E.Name == "words.txt") {
        EXPECT_EQ(E.MethodCode, C.Method);
      }
    }
    ExpectAllDecoded(Dir / "a.zip", Dir / "out", C.Password);
  }
}

// Entries no tool here puts into a ZIP: the zstd and xz programs' output
// wrapped in a hand-made record.
TEST(ZipMethods, ZstdAndXzEntriesFromTheirOwnTools) {
  const struct {
    const char* Tool;
    const char* Command;
    uint16_t Method;
  } Cases[] = {{"zstd", "zstd -q -19 -c", 93}, {"zstd", "zstd -q --long=27 -c", 93},
               {"xz", "xz -q -9 -c", 95},      {"xz", "xz -q --check=sha256 -c", 95}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Command);
    if (!HaveTool(C.Tool)) continue;
    TScratchDir Dir;
    WriteSources(Dir);
    std::vector<TZipEntrySpec> Entries;
    for (const auto& [Name, Bytes] : SourceFiles()) {
      ASSERT_EQ(RunCommand(std::string(C.Command) + " " + ShellQuote(Dir / ("src/" + Name)) +
                           " > " + ShellQuote(Dir / "packed")),
                0);
      Entries.push_back(LegacyEntry(Name, C.Method, 0, ReadFileBytes(Dir / "packed"), Bytes));
    }
    WriteFileBytes(Dir / "a.zip", BuildZip(Entries));
    ExpectAllDecoded(Dir / "a.zip", Dir / "out");
  }
}

TBytesVec Packed(const std::string& Command, const TBytesVec& Input) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "in", Input);
  EXPECT_EQ(RunCommand(Command + " " + ShellQuote(Dir / "in") + " > " + ShellQuote(Dir / "out")),
            0);
  return ReadFileBytes(Dir / "out");
}

// The first entry's compressed bytes of a 7z-made ZIP, with its flags.
TBytesVec SevenZipEntry(const std::string& Method, const TBytesVec& Input, uint16_t& Flags) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "f", Input);
  EXPECT_EQ(RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && 7z a -tzip -mm=" + Method +
                       " a.zip f >/dev/null"),
            0);
  const TBytesVec Z = ReadFileBytes(Dir / "a.zip");
  if (Z.size() < 30) return {};
  Flags = uint16_t(Z[6] | Z[7] << 8);
  const size_t Packed = Z[18] | Z[19] << 8 | Z[20] << 16 | size_t(Z[21]) << 24;
  const size_t Data = 30 + (Z[26] | Z[27] << 8) + (Z[28] | Z[29] << 8);
  return TBytesVec(Z.begin() + long(Data), Z.begin() + long(Data + Packed));
}

// Damage in every library method ends the entry with errBadBlock: a cut
// stream and flipped bytes in the middle.
TEST(ZipMethods, DamagedLibraryStreamsAreBadBlocks) {
  const TBytesVec Original = Words(200000, 9);
  struct TCase {
    const char* Name;
    const char* Tool;
    uint16_t Method;
    TBytesVec Stream;
    uint16_t Flags = 0;
  };
  std::vector<TCase> Cases;
  if (HaveTool("bzip2")) Cases.push_back({"bzip2", "bzip2", 12, Packed("bzip2 -c", Original)});
  if (HaveTool("zstd")) Cases.push_back({"zstd", "zstd", 93, Packed("zstd -q -c", Original)});
  if (HaveTool("xz")) Cases.push_back({"xz", "xz", 95, Packed("xz -q -c", Original)});
  if (HaveTool("7z")) {
    uint16_t Flags = 0;
    TBytesVec S = SevenZipEntry("LZMA", Original, Flags);
    Cases.push_back({"LZMA", "7z", 14, S, Flags});
  }
  if (Cases.empty()) GTEST_SKIP() << "no compressor here";
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_GT(C.Stream.size(), 100u);
    // Sound first: the cases below fail for their damage alone.
    const TDecoded Sound = DecodeAs(C.Method, C.Flags, C.Stream, Original);
    EXPECT_EQ(Sound.Result, errNone) << Sound.Detail;
    EXPECT_TRUE(Sound.Out == Original);
    const TBytesVec Cut(C.Stream.begin(), C.Stream.begin() + long(C.Stream.size() / 2));
    const TDecoded R1 = DecodeAs(C.Method, C.Flags, Cut, Original);
    EXPECT_EQ(R1.Result, errBadBlock) << R1.Detail;
    EXPECT_LT(R1.Out.size(), Original.size());
    TBytesVec Flipped = C.Stream;
    for (size_t I = Flipped.size() / 3; I < Flipped.size() / 3 + 16; ++I) Flipped[I] ^= 0x5A;
    const TDecoded R2 = DecodeAs(C.Method, C.Flags, Flipped, Original);
    EXPECT_EQ(R2.Result, errBadBlock) << R2.Detail;
    // More bytes than the entry declares are not written.
    const TDecoded R3 = DecodeUnchecked(C.Method, C.Flags, C.Stream, 1000);
    EXPECT_EQ(R3.Result, errBadBlock) << R3.Detail;
    EXPECT_LE(R3.Out.size(), 1000u);
  }
}

// Header fields that would make a library allocate too much fail with words;
// the same streams within the limits decode.
TEST(ZipMethods, MemoryLimitsOfTheLibraries) {
  // A zstd frame with one raw block holding "x", window exponent given.
  auto ZstdFrame = [](uint8_t WindowLog) {
    return TBytesVec{0x28, 0xB5, 0x2F, 0xFD, 0x00, uint8_t((WindowLog - 10) << 3), 0x09, 0x00, 0x00,
                     'x'};
  };
  TDecoded R = DecodeAs(93, 0, ZstdFrame(17), {'x'});
  EXPECT_EQ(R.Result, errNone) << R.Detail;
  R = DecodeAs(93, 0, ZstdFrame(28), {'x'});
  EXPECT_EQ(R.Result, errNone) << R.Detail;
  R = DecodeAs(93, 0, ZstdFrame(29), {'x'});
  EXPECT_EQ(R.Result, errUnsupported);
  EXPECT_NE(R.Detail.find("256 MiB"), std::string::npos) << R.Detail;

  if (!HaveTool("7z")) GTEST_SKIP() << "7z not installed";
  const TBytesVec Original = Words(100000, 3);
  uint16_t Flags = 0;
  TBytesVec S = SevenZipEntry("LZMA", Original, Flags);
  ASSERT_GT(S.size(), 9u);
  // A 2 GiB dictionary for a 100,000-byte entry is cut to the entry's size.
  S[5] = 0, S[6] = 0, S[7] = 0, S[8] = 0x80;
  R = DecodeAs(14, Flags, S, Original);
  EXPECT_EQ(R.Result, errNone) << R.Detail;
  EXPECT_TRUE(R.Out == Original);
  // An entry declared at 1 GiB may not have a dictionary that large.
  R = DecodeUnchecked(14, Flags, S, 1 << 30);
  EXPECT_EQ(R.Result, errUnsupported);
  EXPECT_NE(R.Detail.find("256 MiB"), std::string::npos) << R.Detail;
  // A 256 MiB one is within the limit (the entry ends early, but decodes first).
  S[8] = 0x10;
  R = DecodeUnchecked(14, Flags, S, 1 << 30);
  EXPECT_EQ(R.Result, errBadBlock) << R.Detail;
  EXPECT_TRUE(R.Out == Original);
}

// ---- bzip2 blocks decoded on several threads ----

// Tuning for one scope, the default again afterwards.
struct TThreadMode {
  TThreadMode(unsigned Threads, unsigned Bzip2FalseCutEvery) {
    LibTuning() = {Threads, Bzip2FalseCutEvery};
  }
  ~TThreadMode() { LibTuning() = {}; }
};

void PutBits(TBytesVec& B, uint64_t Bit, uint64_t V, unsigned N) {
  for (unsigned I = 0; I < N; ++I, ++Bit) {
    const uint8_t Mask = uint8_t(0x80 >> (Bit % 8));
    if (V >> (N - 1 - I) & 1)
      B[Bit / 8] |= Mask;
    else
      B[Bit / 8] &= uint8_t(~Mask);
  }
}

// Over 3 MB of text, random bytes and a long run: many blocks.
TBytesVec ThreadedInput() {
  TBytesVec Original = Words(1200000, 21);
  const TBytesVec Random = RandomBytes(400000, 22), More = Words(900000, 23);
  Original.insert(Original.end(), Random.begin(), Random.end());
  Original.insert(Original.end(), 600000, 0);
  Original.insert(Original.end(), More.begin(), More.end());
  return Original;
}

// Both signatures are found at every bit offset, in order, also where one
// ends on the last bit; nothing past the end is read.
TEST(Bzip2Blocks, SignaturesAtEveryBitOffset) {
  TBytesVec B = RandomBytes(4000, 31);
  std::vector<std::pair<uint64_t, bool>> Placed;
  uint64_t Bit = 3;
  for (unsigned I = 0; I < 32; ++I) {
    const bool End = I % 3 == 1;
    PutBits(B, Bit, End ? kBzEndMagic : kBzBlockMagic, 48);
    Placed.push_back({Bit, End});
    Bit += 48 + 9 * I + 1; // every offset within a byte, some signatures adjacent
  }
  const uint64_t Last = B.size() * 8 - 48;
  PutBits(B, Last, kBzBlockMagic, 48);
  Placed.push_back({Last, false});
  std::vector<std::pair<uint64_t, bool>> Found;
  for (uint64_t From = 0;;) {
    bool IsEnd = false;
    const uint64_t At = FindBzip2Magic(B.data(), B.size() * 8, From, IsEnd);
    if (At == kBzNoMagic) break;
    Found.push_back({At, IsEnd});
    From = At + 1;
  }
  EXPECT_EQ(Found, Placed);
  bool IsEnd = false;
  EXPECT_EQ(FindBzip2Magic(B.data(), B.size() * 8 - 1, Last - 40, IsEnd), kBzNoMagic);
  EXPECT_EQ(BzBits(B.data(), Placed[1].first, 48), kBzEndMagic);
}

// A bzip2 entry of many blocks decodes alike on one thread and on several:
// the bytes, and for damage the error, its words and every byte that
// reached the output before it. FalseCutEvery makes the boundary scanner
// report a signature inside a block, as data may hold one by chance.
TEST(ZipMethods, Bzip2BlocksOnSeveralThreads) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not installed";
  const TBytesVec Original = ThreadedInput();
  const std::string Py = "python3 -c \"import bz2, sys; d = open(sys.argv[1], 'rb').read(); "
                         "sys.stdout.buffer.write(";
  const TBytesVec One = Packed(Py + "bz2.compress(d, 1))\"", Original);
  // Two streams one after another, the second with 900k blocks.
  const TBytesVec Two = Packed(
      Py + "bz2.compress(d[:len(d) // 3], 1) + bz2.compress(d[len(d) // 3:], 9))\"", Original);
  ASSERT_GT(One.size(), 100000u);
  ASSERT_GT(Two.size(), 100000u);

  // A block signature near the middle of One, for damage to it.
  bool IsEnd = false;
  const uint64_t Middle = FindBzip2Magic(One.data(), One.size() * 8, One.size() * 4, IsEnd);
  ASSERT_NE(Middle, kBzNoMagic);
  ASSERT_FALSE(IsEnd);

  struct TCase {
    const char* Name;
    TBytesVec Stream;
    int64_t Declared = 0; // 0: Original's size, checked against its CRC
  };
  std::vector<TCase> Cases = {{"one stream", One}, {"two streams", Two}};
  auto Damaged = [](const char* Name, TBytesVec S, size_t From, size_t Count) {
    for (size_t I = From; I < From + Count && I < S.size(); ++I) S[I] ^= 0x5A;
    return TCase{Name, std::move(S)};
  };
  Cases.push_back(Damaged("data of a middle block", One, One.size() / 2, 16));
  Cases.push_back(Damaged("a middle block's signature", One, Middle / 8 + 2, 1));
  Cases.push_back(Damaged("a middle block's CRC", One, Middle / 8 + 7, 1));
  Cases.push_back(Damaged("the combined CRC", One, One.size() - 2, 1));
  Cases.push_back(Damaged("the second stream", Two, Two.size() * 2 / 3, 16));
  Cases.push_back(Damaged("the second stream's combined CRC", Two, Two.size() - 2, 1));
  Cases.push_back({"cut in the middle", TBytesVec(One.begin(), One.begin() + long(One.size() / 2))});
  Cases.push_back({"cut inside the end signature", TBytesVec(One.begin(), One.end() - 7)});
  Cases.push_back({"more than declared", One, int64_t(Original.size() / 2)});

  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Run = [&](unsigned Threads, unsigned FalseCutEvery) {
      const TThreadMode Mode(Threads, FalseCutEvery);
      return C.Declared ? DecodeUnchecked(12, 0, C.Stream, int32_t(C.Declared))
                        : DecodeAs(12, 0, C.Stream, Original);
    };
    const TDecoded InOrder = Run(1, 0);
    if (C.Declared) {
      EXPECT_EQ(InOrder.Result, errBadBlock) << InOrder.Detail;
      EXPECT_EQ(InOrder.Out.size(), size_t(C.Declared));
    } else if (C.Stream == One || C.Stream == Two) {
      EXPECT_EQ(InOrder.Result, errNone) << InOrder.Detail;
      EXPECT_TRUE(InOrder.Out == Original);
    } else {
      EXPECT_EQ(InOrder.Result, errBadBlock) << InOrder.Detail;
      // Damage past the first block: the blocks before it were written.
      EXPECT_GT(InOrder.Out.size(), 200000u);
    }
    for (const auto& [Threads, Every] : {std::pair{2u, 0u}, {3u, 0u}, {2u, 2u}, {2u, 5u}}) {
      SCOPED_TRACE("threads " + std::to_string(Threads) + ", false cut every " +
                   std::to_string(Every));
      const TDecoded R = Run(Threads, Every);
      EXPECT_EQ(R.Result, InOrder.Result);
      EXPECT_EQ(R.Detail, InOrder.Detail);
      EXPECT_EQ(R.Out.size(), InOrder.Out.size());
      EXPECT_TRUE(R.Out == InOrder.Out);
    }
  }
}

// An xz stream of several blocks (sizes in their headers, as xz -T writes
// them) decodes alike on one thread and on several, sound or damaged; a block
// asking for a dictionary above the limit fails the same way in both.
TEST(ZipMethods, XzBlocksOnSeveralThreads) {
  if (!HaveTool("xz")) GTEST_SKIP() << "xz not installed";
  const TBytesVec Original = ThreadedInput();
  const TBytesVec Sound = Packed("xz -q -T2 --block-size=700KiB -c", Original);
  ASSERT_GT(Sound.size(), 1000u);
  // The second block: after the 12-byte stream header and the first block
  // (header, data padded to 4 bytes, 8-byte CRC64).
  auto Vli = [&](size_t& At) {
    uint64_t V = 0;
    for (unsigned Shift = 0;; Shift += 7) {
      V |= uint64_t(Sound[At] & 0x7F) << Shift;
      if (!(Sound[At++] & 0x80)) return V;
    }
  };
  size_t At = 12 + 2;
  ASSERT_EQ(Sound[13] & 0xC0, 0xC0) << "block sizes not in the header";
  const uint64_t Packed1 = Vli(At);
  const size_t Second = 12 + (Sound[12] + 1) * 4 + ((Packed1 + 3) & ~uint64_t(3)) + 8;
  ASSERT_LT(Second + 16, Sound.size());
  const size_t HeaderSize = (Sound[Second] + 1) * 4;
  At = Second + 2;
  Vli(At);
  Vli(At);
  ASSERT_EQ(Sound[At], 0x21); // LZMA2, one property byte: the dictionary size
  TBytesVec BigDictionary = Sound;
  BigDictionary[At + 2] = 36; // 1 GiB
  const uint32_t Crc = Crc32Of(TBytesVec(BigDictionary.begin() + long(Second),
                                         BigDictionary.begin() + long(Second + HeaderSize - 4)));
  for (int K = 0; K < 4; ++K) BigDictionary[Second + HeaderSize - 4 + K] = uint8_t(Crc >> (8 * K));

  struct TCase {
    const char* Name;
    TBytesVec Stream;
    TKivError Expected;
  };
  TBytesVec Flipped = Sound;
  for (size_t I = Sound.size() / 2; I < Sound.size() / 2 + 16; ++I) Flipped[I] ^= 0x5A;
  const TCase Cases[] = {
      {"sound", Sound, errNone},
      {"damaged data in a middle block", Flipped, errBadBlock},
      {"cut in the middle", TBytesVec(Sound.begin(), Sound.begin() + long(Sound.size() / 2)),
       errBadBlock},
      {"cut in the first block", TBytesVec(Sound.begin(), Sound.begin() + long(Sound.size() / 5)),
       errBadBlock},
      {"cut in the index", TBytesVec(Sound.begin(), Sound.end() - 20), errBadBlock},
      {"second block's dictionary above the limit", BigDictionary, errUnsupported}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDecoded InOrder;
    {
      const TThreadMode Mode(1, 0);
      InOrder = DecodeAs(95, 0, C.Stream, Original);
    }
    EXPECT_EQ(InOrder.Result, C.Expected) << InOrder.Detail;
    if (C.Expected == errNone) {
      EXPECT_TRUE(InOrder.Out == Original);
    }
    for (unsigned Threads : {2u, 3u}) {
      SCOPED_TRACE("threads " + std::to_string(Threads));
      const TThreadMode Mode(Threads, 0);
      const TDecoded R = DecodeAs(95, 0, C.Stream, Original);
      EXPECT_EQ(R.Result, InOrder.Result);
      EXPECT_EQ(R.Detail, InOrder.Detail);
      EXPECT_EQ(R.Out.size(), InOrder.Out.size());
      EXPECT_TRUE(R.Out == InOrder.Out);
    }
  }
  // More than the entry declares: the same bytes reach the output.
  const int32_t Declared = int32_t(Original.size() / 2);
  TDecoded InOrder;
  {
    const TThreadMode Mode(1, 0);
    InOrder = DecodeUnchecked(95, 0, Sound, Declared);
  }
  const TThreadMode Mode(2, 0);
  const TDecoded R = DecodeUnchecked(95, 0, Sound, Declared);
  EXPECT_EQ(InOrder.Result, errBadBlock);
  EXPECT_EQ(R.Result, errBadBlock);
  EXPECT_EQ(R.Detail, InOrder.Detail);
  EXPECT_EQ(R.Out.size(), size_t(Declared));
  EXPECT_TRUE(R.Out == InOrder.Out);
}

// One file in an encrypted archive made by 7z with the password "PW"; for
// traditional encryption the archive is made again until "nope" fails the
// header's one-byte check (1 in 256 passes it by chance).
struct TEncrypted {
  TScratchDir Dir;
  std::string Zip;
  TBytesVec Original = Words(50000, 11);
  explicit TEncrypted(const std::string& Method) {
    WriteFileBytes(Dir / "f.txt", Original);
    Zip = Dir / "a.zip";
    for (int Try = 0; Try < 20; ++Try) {
      fs::remove(Zip);
      EXPECT_EQ(RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && 7z a -tzip -mem=" +
                           Method + " -pPW a.zip f.txt >/dev/null"),
                0);
      TKivZip Z(nullptr);
      Z.SetFileName(Zip);
      Z.SetExtractDir(Dir / "probe");
      Z.ExtractTarget = etTestOnly;
      Z.SetPassword("nope");
      std::string Detail;
      Z.OnEntryDone = [&](TObject*&, const std::string&, TKivError) { Detail = Z.ErrorDetail; };
      Z.Extract("f.txt", 0);
      if (Detail == "wrong password") return;
    }
    ADD_FAILURE() << "every archive made let \"nope\" pass the one-byte check";
  }
};

struct TPasswordRun {
  TKivError Result = errNone;
  std::string Detail;
  bool FileMade = false;
  TBytesVec Bytes;
  std::vector<std::string> Asked; // entry names OnPassword was fired for
  std::string PasswordAfter;
};

// Extracts f.txt with Password set and a handler answering from Answers in
// turn ("!cancel" cancels); no handler when Answers is null.
TPasswordRun RunWithPassword(TEncrypted& A, const std::string& Password,
                             const std::vector<std::string>* Answers) {
  TPasswordRun R;
  TKivZip Z(nullptr);
  const std::string Out = A.Dir / "out";
  fs::remove_all(Out);
  Z.SetFileName(A.Zip);
  Z.SetExtractDir(Out);
  Z.SetPassword(Password);
  size_t Next = 0;
  if (Answers)
    Z.OnPassword = [&](TObject*&, const std::string& Name, std::string& Pw, bool& Cancel) {
      R.Asked.push_back(Name);
      if (Next >= Answers->size()) return;
      const std::string& Answer = (*Answers)[Next++];
      if (Answer == "!cancel")
        Cancel = true;
      else
        Pw = Answer;
    };
  Z.OnEntryDone = [&](TObject*&, const std::string& Target, TKivError Result) {
    R.Result = Result;
    R.Detail = Z.ErrorDetail;
    R.FileMade = fs::exists(Target);
    if (R.FileMade) R.Bytes = ReadFileBytes(Target);
  };
  Z.Extract("f.txt", 0);
  R.PasswordAfter = Z.Password();
  return R;
}

TEST(ZipPasswords, PasswordPropertyAndEvent) {
  SKIP_WITHOUT_TOOL("7z");
  const std::vector<std::string> None, Right{"PW"}, WrongThenRight{"nope", "PW"},
      Cancel{"!cancel"}, SameWrong{"nope"}, Empty{""};
  const struct {
    const char* Name;
    std::string Password;
    const std::vector<std::string>* Answers; // null: no handler
    TKivError Result;
    const char* Detail;
    size_t Asked;
  } Cases[] = {
      {"right password", "PW", nullptr, errNone, "", 0},
      {"no password, no handler", "", nullptr, errUnsupported, "no password given", 0},
      {"wrong password, no handler", "nope", nullptr, errUnsupported, "wrong password", 0},
      {"no password, handler gives it", "", &Right, errNone, "", 1},
      {"wrong password, handler gives the right one", "nope", &Right, errNone, "", 1},
      {"handler wrong, then right", "", &WrongThenRight, errNone, "", 2},
      {"handler cancels", "nope", &Cancel, errUnsupported, "cancelled", 1},
      {"handler gives the same wrong one again", "nope", &SameWrong, errUnsupported,
       "wrong password", 1},
      {"handler gives an empty one", "", &Empty, errUnsupported, "no password given", 1},
      {"handler leaves it unchanged", "", &None, errUnsupported, "no password given", 1},
  };
  for (const char* Method : {"ZipCrypto", "AES256"}) {
    TEncrypted A(Method);
    for (const auto& C : Cases) {
      SCOPED_TRACE(std::string(Method) + ": " + C.Name);
      const TPasswordRun R = RunWithPassword(A, C.Password, C.Answers);
      EXPECT_EQ(R.Result, C.Result) << R.Detail;
      EXPECT_NE(R.Detail.find(C.Detail), std::string::npos) << R.Detail;
      EXPECT_EQ(R.Asked.size(), C.Asked);
      for (const std::string& Name : R.Asked) EXPECT_EQ(Name, "f.txt");
      if (C.Result == errNone) {
        EXPECT_TRUE(R.Bytes == A.Original);
        EXPECT_EQ(R.PasswordAfter, "PW"); // kept for the entries that follow
      } else {
        EXPECT_FALSE(R.FileMade); // nothing is made for an entry that cannot be opened
      }
    }
  }
}

// The password never goes into the stored form.
TEST(ZipPasswords, PasswordIsNeverStored) {
  TKivZip Z(nullptr);
  Z.SetPassword("secret");
  for (const TStoredProperty& P : Z.StoredProperties()) {
    EXPECT_NE(P.Name, "Password");
    EXPECT_EQ(P.Value.find("secret"), std::string::npos);
  }
}

namespace {
// Extracts Name from Zip into Out with the password "PW": the entry's
// outcome and its words.
std::pair<TKivError, std::string> ExtractWithPW(const std::string& Zip, const std::string& Out,
                                                const std::string& Name) {
  TKivZip K(nullptr);
  K.SetFileName(Zip);
  K.SetExtractDir(Out);
  K.SetPassword("PW");
  TKivError Result = errNone;
  std::string Detail;
  K.OnEntryDone = [&](TObject*&, const std::string&, TKivError R) {
    Result = R;
    Detail = K.ErrorDetail;
  };
  K.Extract(Name, 0);
  return {Result, Detail};
}
} // namespace

// A damaged authentication code fails the entry even though every byte
// decoded (AE-2 has no CRC to catch it; AE-1's CRC still matches).
TEST(ZipPasswords, DamagedAesAuthenticationCode) {
  const struct {
    const char* Name;
    const char* Tool;
    std::string Command;
  } Cases[] = {
      {"AE-2 from 7z", "7z", "7z a -tzip -mem=AES256 -pPW a.zip f.txt >/dev/null"},
      {"AE-1 from bsdtar", "bsdtar",
       "bsdtar --format zip --options zip:encryption=aes128 --passphrase PW -cf a.zip f.txt"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (!HaveTool(C.Tool)) continue;
    TScratchDir Dir;
    const TBytesVec Original = Words(30000, 5);
    WriteFileBytes(Dir / "f.txt", Original);
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && " + C.Command), 0);
    TBytesVec Z = ReadFileBytes(Dir / "a.zip");
    const size_t Cen = Z.size() - 22 - (Z[Z.size() - 22 + 12] | Z[Z.size() - 22 + 13] << 8);
    ASSERT_EQ(Z[Cen], 'P');
    const size_t Packed = Z[Cen + 20] | Z[Cen + 21] << 8 | Z[Cen + 22] << 16;
    const size_t Data = 30 + (Z[26] | Z[27] << 8) + (Z[28] | Z[29] << 8);
    // With the password: sound, then the last code byte flipped.
    for (const bool Damage : {false, true}) {
      SCOPED_TRACE(Damage ? "damaged" : "sound");
      TBytesVec Copy = Z;
      if (Damage) Copy[Data + Packed - 1] ^= 1;
      WriteFileBytes(Dir / "b.zip", Copy);
      const auto [Result, Detail] =
          ExtractWithPW(Dir / "b.zip", Dir / (Damage ? "bad" : "good"), "f.txt");
      EXPECT_EQ(Result, Damage ? errBadBlock : errNone) << Detail;
      if (Damage) {
        EXPECT_NE(Detail.find("authentication code"), std::string::npos) << Detail;
      }
      EXPECT_TRUE(ReadFileBytes(Dir / (Damage ? "bad/f.txt" : "good/f.txt")) == Original);
    }
  }
}

// Strong encryption and an encrypted central directory are refused with words.
TEST(ZipPasswords, StrongEncryptionAndEncryptedDirectoryAreUnsupported) {
  const struct {
    const char* Name;
    uint16_t Flags;
    const char* Detail;
  } Cases[] = {{"strong encryption", 0x41, "strong encryption"},
               {"encrypted central directory", 0x2001, "encrypted central directory"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TScratchDir Dir;
    TZipEntrySpec E;
    E.Name = "x.txt";
    E.Data = TBytesVec(40, 7);
    E.Flags = C.Flags;
    WriteFileBytes(Dir / "a.zip", BuildZip({E}));
    const auto [Result, Detail] = ExtractWithPW(Dir / "a.zip", Dir / "out", "x.txt");
    EXPECT_EQ(Result, errUnsupported);
    EXPECT_NE(Detail.find(C.Detail), std::string::npos) << Detail;
  }
}

// libcrypto, libbz2, liblzma and libzstd are opened only when an entry needs
// them. Where one cannot be loaded (here a stand-in without its functions
// comes first on the library path) the entries that need it fail with words,
// and every other entry still decodes: traditional encryption needs no
// library, and each method only its own.
TEST(ZipPasswords, WithoutTheirLibraries) {
  if (!HaveTool("7z") || !HaveTool("cc")) GTEST_SKIP() << "7z or cc not installed";
  TScratchDir Dir;
  const TBytesVec Original = Words(20000, 5);
  WriteFileBytes(Dir / "f.txt", Original);
  const std::string D = ShellQuote(Dir.Path().string());
  ASSERT_EQ(RunCommand("cd " + D + " && 7z a -tzip -mem=AES256 -pPW aes.zip f.txt >/dev/null && " +
                       "7z a -tzip -mem=ZipCrypto -pPW zc.zip f.txt >/dev/null && " +
                       "7z a -tzip -mm=BZip2 bz.zip f.txt >/dev/null && " +
                       "7z a -tzip -mm=LZMA lzma.zip f.txt >/dev/null && " +
                       "7z a -tzip -mm=xz xz.zip f.txt >/dev/null && " +
                       "echo 'int kivzip_stand_in;' >s.c && cc -shared -fPIC -o stand-in.so s.c"),
            0);
  const bool Zstd = HaveTool("zstd");
  if (Zstd)
    WriteFileBytes(Dir / "zstd.zip",
                   BuildZip({LegacyEntry("f.txt", 93, 0, Packed("zstd -q -c", Original), Original)}));
  const std::string Bz2 = kLibBz2Name, Lzma = kLibLzmaName, ZstdLib = kLibZstdName;
  const struct {
    const char* Zip;
    std::string StandIn; // a library of that name without its functions comes first
    int Exit;
    std::string Words;
  } Cases[] = {
      {"aes.zip", "", 0, ""},
      {"aes.zip", "libcrypto.so.3", 2, "the cryptographic library libcrypto.so.3 could not be loaded"},
      {"zc.zip", "libcrypto.so.3", 0, ""},
      {"bz.zip", "", 0, ""},
      {"bz.zip", Bz2, 2, "bzip2 entry: the library " + Bz2 + " could not be loaded"},
      {"bz.zip", Lzma, 0, ""},
      {"lzma.zip", Lzma, 2, "LZMA entry: the library " + Lzma + " could not be loaded"},
      {"xz.zip", Lzma, 2, "xz entry: the library " + Lzma + " could not be loaded"},
      {"xz.zip", Bz2, 0, ""},
      {"zstd.zip", ZstdLib, 2, "Zstandard entry: the library " + ZstdLib + " could not be loaded"},
      {"zstd.zip", "", 0, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Zip) + " with a stand-in " + C.StandIn);
    if (std::string(C.Zip) == "zstd.zip" && !Zstd) continue;
    fs::remove_all(Dir / "out");
    fs::remove_all(Dir / "lib");
    fs::create_directories(Dir / "lib");
    if (!C.StandIn.empty()) fs::copy_file(Dir.Path() / "stand-in.so", Dir.Path() / "lib" / C.StandIn);
    std::string Out;
    const int Exit = RunCommand("LD_LIBRARY_PATH=" + D + "/lib " + ShellQuote(KIVZIP_CLI_PATH) +
                                    " extract --password PW -d " + D + "/out " + D + "/" + C.Zip +
                                    " 2>&1",
                                &Out);
    EXPECT_EQ(Exit, C.Exit) << Out;
    EXPECT_NE(Out.find(C.Words), std::string::npos) << Out;
    if (C.Exit == 0)
      EXPECT_TRUE(ReadFileBytes(Dir.Path() / "out" / "f.txt") == Original);
    else
      EXPECT_FALSE(fs::exists(Dir.Path() / "out" / "f.txt"));
  }
}

// Names on disk: code page 437 becomes UTF-8, Info-ZIP's Unicode path field
// is taken while its CRC matches the stored name; the listing stays as stored.
std::string UnicodePathField(const std::string& CrcOf, const std::string& Utf8) {
  const uint32_t Crc = Crc32Of(TBytesVec(CrcOf.begin(), CrcOf.end()));
  TBytes B;
  B.u16(0x7075).u16(unsigned(5 + Utf8.size())).u8(1).u32(Crc).str(Utf8);
  return std::string(B.bytes().begin(), B.bytes().end());
}

TEST(ZipNames, NamesOnDisk) {
  const struct {
    const char* Case;
    std::string Stored;
    uint16_t Flags;
    std::string Extra;
    std::string OnDisk;
  } Cases[] = {
      {"code page 437", "caf\x82 \x9c\xe1.txt", 0, "", "caf\xc3\xa9 \xc2\xa3\xc3\x9f.txt"},
      {"plain ASCII", "plain.txt", 0, "", "plain.txt"},
      {"UTF-8 flag", "na\xc3\xafve.txt", 0x800, "", "na\xc3\xafve.txt"},
      {"Unicode path field", "x\x82.txt", 0, UnicodePathField("x\x82.txt", "uni-\xc3\xb1.txt"),
       "uni-\xc3\xb1.txt"},
      {"stale Unicode path field", "y\x82.txt", 0, UnicodePathField("old.txt", "stale.txt"),
       "y\xc3\xa9.txt"},
  };
  TScratchDir Dir;
  std::vector<TZipEntrySpec> Entries;
  for (const auto& C : Cases) {
    TZipEntrySpec E;
    E.Name = C.Stored;
    E.Data = Bytes(C.Case);
    E.Flags = C.Flags;
    E.Extra = C.Extra;
    Entries.push_back(E);
  }
  TZipEntrySpec InDir;
  InDir.Name = "d\x8a/f.txt";
  InDir.Data = Bytes("in a directory");
  Entries.push_back(InDir);
  WriteFileBytes(Dir / "a.zip", BuildZip(Entries));

  // The listing keeps the stored bytes.
  TKivZip L(nullptr);
  L.SetFileSpec("*");
  L.SetExtractDir(Dir / "list"); // the listing makes no stored directories then
  const TListing Listed = ListArchive(L, Dir / "a.zip");
  ASSERT_EQ(Listed.Entries.size(), Entries.size());
  for (size_t I = 0; I < std::size(Cases); ++I) EXPECT_EQ(Listed.Entries[I].Stored, Cases[I].Stored);

  fs::create_directories(Dir.Path() / "out");
  TChdir Into(Dir.Path() / "out");
  TKivZip Z(nullptr);
  Z.SetFileName(Dir / "a.zip");
  Z.SetFileSpec("*");
  Z.SetExtractType(dirStored);
  EXPECT_EQ(Z.Extract("*", 0), errNone);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Case);
    EXPECT_TRUE(ReadFileBytes((Dir.Path() / "out" / C.OnDisk).string()) == Bytes(C.Case));
  }
  EXPECT_TRUE(ReadFileBytes((Dir.Path() / "out" / "d\xc3\xa8/f.txt").string()) ==
              Bytes("in a directory"));
  // Nothing under the stored bytes.
  size_t Count = 0;
  for (const auto& E : fs::recursive_directory_iterator(Dir.Path() / "out")) {
    (void)E;
    ++Count;
  }
  EXPECT_EQ(Count, std::size(Cases) + 2);
}

// The command-line tool and the window name the later methods; the
// component's MethodName keeps its table ("Unknown" for them).
TEST(ZipMethods, MethodLabels) {
  TBytes Aes;
  Aes.u16(0x9901).u16(7).u16(2).str("AE").u8(3).u16(14);
  const std::string AesField(Aes.bytes().begin(), Aes.bytes().end());
  const struct {
    uint16_t Method;
    std::string Extra;
    const char* Label;
  } Cases[] = {{8, "", "Deflated"}, {9, "", "Deflate64"}, {12, "", "BZip2"},
               {14, "", "LZMA"},    {93, "", "Zstd"},     {95, "", "XZ"},
               {98, "", "PPMd"},    {99, AesField, "LZMA"}, {99, "", "Unknown"}};
  std::vector<TZipEntrySpec> Entries;
  for (const auto& C : Cases) {
    TZipEntrySpec E;
    E.Name = "m" + std::to_string(Entries.size());
    E.Data = Bytes("data");
    E.Method = C.Method;
    E.Crc = 1;
    E.Extra = C.Extra;
    Entries.push_back(E);
  }
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.zip", BuildZip(Entries));
  TKivZip Z(nullptr);
  Z.SetFileName(Dir / "a.zip");
  Z.SetFileSpec("*");
  Z.SetExtractDir(Dir / "x");
  std::vector<std::pair<std::string, std::string>> Got;
  Z.OnRead = [&](TObject*&) { Got.push_back({MethodLabel(Z), Z.MethodName}); };
  ASSERT_EQ(Z.Activate(), errNone);
  ASSERT_EQ(Got.size(), std::size(Cases));
  for (size_t I = 0; I < Got.size(); ++I) {
    EXPECT_EQ(Got[I].first, Cases[I].Label) << I;
    EXPECT_EQ(Got[I].second, Cases[I].Method == 8 ? "Deflated" : "Unknown") << I;
  }
}

} // namespace
