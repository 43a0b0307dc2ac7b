// ARC and PAK archives through the component: the reader places each entry's
// data (method 1's shorter header, Spark's longer one), the driver checks the
// CRC-16, the walk goes on past entries it cannot decode and ends cleanly at
// every kind of archive end.
#include "tests/support/ArcTesting.h"
#include "tests/support/Fixtures.h"
#include "tests/support/OldArchives.h"
#include "tests/support/Sha256.h"

#include <gtest/gtest.h>

namespace {
// Copies the bytes into a std::string, so a whole extracted body can be compared directly with the
// std::string bodies the tests expect.
std::string Str(const std::vector<uint8_t>& B) {
  return {B.begin(), B.end()};
}

// A crunched (method 8) member comes first: only that makes the archive ARC.
const std::string kFirst = "abab";
// Builds the leading method 8 member that every synthetic archive here starts with. The header is
// 0x1A, the method, a 13-byte name, the packed size, date 0x2A21, time 0x6000, the CRC-16 of
// kFirst and the unpacked size 4, followed by the packed data.
TBytes FirstMember() {
  // The packed data is a single leading byte 12 followed by the three codes 'a', 'b' and 257 in
  // 12-bit groups. These must unpack to kFirst, or the CRC and size checks fail.
  const auto Packed = [] {
    auto P = PackLzwGroups({'a', 'b', 257}, 12);
    P.insert(P.begin(), 12);
    return P;
  }();
  TBytes B;
  // 9 name characters plus 4 NULs fill the 13-byte name field exactly, which keeps every later
  // offset in place.
  B.u8(0x1A).u8(8).str(std::string("FIRST.TXT") + std::string(4, '\0'));
  B.u32(uint32_t(Packed.size())).u16(0x2A21).u16(0x6000).u16(Crc16Of(Bytes(kFirst)));
  B.u32(uint32_t(kFirst.size())).raw(Packed);
  return B;
}

// A member with a 29-byte header; Method as stored.
void Member(TBytes& B, const std::string& Name, uint8_t Method, const std::vector<uint8_t>& Data,
            const std::string& Original) {
  std::string N = Name;
  // Pads short names with NULs and truncates long ones, so the name field is always exactly 13
  // bytes.
  N.resize(13, '\0');
  // The header is 1+1+13+4+2+2+2+4 = 29 bytes. The date and time match FirstMember, so every
  // member carries the same valid DOS stamp.
  B.u8(0x1A).u8(Method).str(N).u32(uint32_t(Data.size())).u16(0x2A21).u16(0x6000);
  B.u16(Crc16Of(Bytes(Original))).u32(uint32_t(Original.size()));
  // Members with the 0x80 bit set gain 12 more header bytes, 41 in all. A reader that skips only
  // 29 bytes would take these values for data.
  if (Method & 0x80) B.u32(0xFFFFFD00).u32(0x12345678).u32(3); // load, exec, attributes
  B.raw(Data);
}

// Dir is declared before Path and so is built first, which Path's initializer relies on. The
// archive file lives only as long as this object.
struct TArcFile {
  TScratchDir Dir;
  std::string Path;
  explicit TArcFile(const std::vector<uint8_t>& Bytes) : Path(Dir / "T.ARC") {
    WriteFileBytes(Path, Bytes);
  }
};
} // namespace

// Only fixtures that detect as akArc or akPak are extracted, and only manifest entries that carry
// a sha256 are checked. Requiring at least 8 checks stops a run that finds no fixtures from
// passing quietly.
TEST(ArcExtract, FixturesExtractToTheirManifestHashes) {
  SKIP_WITHOUT_FIXTURES();
  size_t Checked = 0;
  for (const auto& F : FixturesOfFormat("arc/pak")) {
    const std::string Kind = F.Manifest.value("detected_kind", "");
    if (Kind != "akArc" && Kind != "akPak") continue; // the walk refuses the kind
    SCOPED_TRACE(F.Name());
    TScratchDir Dir;
    TKivError Result = errNone;
    const auto Got = ExtractArcFrom(F.Path, Dir / "out", &Result);
    for (const auto& E : F.Manifest["entries"]) {
      if (!E.contains("sha256")) continue;
      const std::string Name = E["name"].get<std::string>();
      SCOPED_TRACE(Name);
      ASSERT_TRUE(Got.count(Name));
      EXPECT_EQ(Got.at(Name).Result, errNone) << Got.at(Name).Detail;
      EXPECT_EQ(Sha256Hex(Got.at(Name).Bytes), E["sha256"].get<std::string>());
      ++Checked;
    }
  }
  EXPECT_GE(Checked, 8u);
}

TEST(ArcExtract, ArchivesArcMakesExtractWhole) {
  SKIP_WITHOUT_TOOL("arc");
  TScratchDir Dir;
  const std::map<std::string, std::string> Files = {
      {"A_TEXT.TXT", Words(50000, 1)},   // crunched first: ARC
      {"B_NOISE.BIN", Noise(3000, 2)},   // stored
      {"C_SMALL.TXT", Words(200, 3)},    // packed or squeezed
      {"D_RUNS.BIN", std::string(9000, 'z') + Noise(100, 4)},
  };
  for (const auto& [Name, Body] : Files) MakeFile(Dir, Name, Body, "200101011200.00");
  for (const char* Command : {"a", "aq"}) {
    SCOPED_TRACE(Command);
    // Removing the archive makes arc build a new one for each command instead of adding members to
    // the previous run's archive.
    fs::remove(Dir / "T.ARC");
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && arc " + Command +
                         " T.ARC A_TEXT.TXT B_NOISE.BIN C_SMALL.TXT D_RUNS.BIN >/dev/null 2>&1"),
              0);
    TKivError Result = errNone;
    const auto Got = ExtractArcFrom(Dir / "T.ARC", Dir / (std::string("out_") + Command), &Result);
    EXPECT_EQ(Result, errNone);
    ASSERT_EQ(Got.size(), Files.size());
    for (const auto& [Name, Body] : Files) {
      SCOPED_TRACE(Name);
      EXPECT_EQ(Got.at(Name).Result, errNone) << Got.at(Name).Detail;
      EXPECT_TRUE(Str(Got.at(Name).Bytes) == Body);
    }
  }
}

// How an archive may end, and members the walk must step over.
TEST(ArcExtract, MarkerVariantsExtractOrEndCleanly) {
  const std::string Old = "old stored\r\n";
  // Besides FirstMember, the body holds a method 1 member, two Spark members, a member with no
  // decoder and a plain method 2 member. Together they exercise every way the reader places an
  // entry's data.
  TBytes Body = FirstMember();
  // Method 1: 25 bytes of header, no unpacked size.
  Body.u8(0x1A).u8(1).str(std::string("OLD.TXT") + std::string(6, '\0'));
  Body.u32(uint32_t(Old.size())).u16(0x2A21).u16(0x6000).u16(Crc16Of(Bytes(Old))).str(Old);
  Member(Body, "SPARK", 0x82, Bytes("spark data"), "spark data");
  // The expected output is "qqqqq", so the 0x90 byte with count 5 must expand to five q's in
  // total.
  Member(Body, "SPARKRLE", 0x83, {'q', 0x90, 5}, "qqqqq");
  // Method 0x14 has no decoder. It must be reported as errUnknownCompression, and its 3 data bytes
  // must be skipped by the packed size so that LAST.TXT is still found.
  Member(Body, "UNKNOWN.DAT", 0x14, Bytes("???"), "???");
  Member(Body, "LAST.TXT", 2, Bytes("last"), "last");
  const std::map<std::string, std::string> Expected = {
      {"FIRST.TXT", kFirst}, {"OLD.TXT", Old},   {"SPARK", "spark data"},
      {"SPARKRLE", "qqqqq"}, {"LAST.TXT", "last"}};
  struct {
    const char* Name;
    std::vector<uint8_t> End;
  } Ends[] = {
      {"end marker", {0x1A, 0x00}},
      // arc itself leaves the bytes of an earlier try behind its end marker.
      {"junk behind the end marker", {0x1A, 0x00, 0x1A, 0x08, 'J', 'U', 'N', 'K', 0, 0, 0}},
      {"junk and no end marker", {'J', 'U', 'N', 'K', 'J', 'U', 'N', 'K', 'J', 'U', 'N', 'K'}},
      {"no end marker", {}},
      {"Spark's end of a directory", {0x1A, 0x80}},
      {"a marker cut short", {0x1A}},
  };
  for (const auto& E : Ends) {
    SCOPED_TRACE(E.Name);
    TBytes B = Body;
    B.raw(E.End);
    TArcFile A(B.bytes());
    TKivError Result = errNone;
    const auto Got = ExtractArcFrom(A.Path, A.Dir / "out", &Result);
    // Detection must still accept the archive whatever its end looks like. Only errUnsupported is
    // ruled out.
    EXPECT_NE(Result, errUnsupported);
    // The +1 is UNKNOWN.DAT, which is reported but is not in Expected. An end variant misread as
    // an extra entry would change this count.
    ASSERT_EQ(Got.size(), Expected.size() + 1);
    for (const auto& [Name, Bytes] : Expected) {
      SCOPED_TRACE(Name);
      EXPECT_EQ(Got.at(Name).Result, errNone) << Got.at(Name).Detail;
      EXPECT_EQ(Str(Got.at(Name).Bytes), Bytes);
    }
    EXPECT_EQ(Got.at("UNKNOWN.DAT").Result, errUnknownCompression);
  }
}

TEST(ArcExtract, DamagedEntriesFailAndTheWalkGoesOn) {
  TBytes B = FirstMember();
  // Declared sets both the header's CRC and its unpacked size. For example, BADCRC stores "abcd"
  // under the CRC of "abce" with the same length 4, so only the CRC disagrees.
  struct {
    const char* Name;
    uint8_t Method;
    std::vector<uint8_t> Data;
    std::string Declared; // what the header promises
    const char* Words;
  } Cases[] = {
      {"BADCRC.TXT", 2, Bytes("abcd"), "abce", "CRC mismatch"},
      {"SHORT.TXT", 2, Bytes("abc"), "abcd", "size differs"},
      {"LONGRUN.TXT", 3, {'x', 0x90, 200}, "xxxx", "more data than the declared size"},
      {"BADTREE.TXT", 4, {1, 0, 5, 0, 0xFF, 0xFE}, "x", "points outside itself"},
      {"BADCODE.TXT", 9, PackLzwGroups({'a', 400}, 13), "aa", "code not yet defined"},
  };
  for (const auto& C : Cases) Member(B, C.Name, C.Method, C.Data, C.Declared);
  Member(B, "GOOD.TXT", 2, Bytes("good"), "good");
  B.u8(0x1A).u8(0);
  TArcFile A(B.bytes());
  const auto Got = ExtractArcFrom(A.Path, A.Dir / "out");
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_TRUE(Got.count(C.Name));
    EXPECT_EQ(Got.at(C.Name).Result, errBadBlock);
    EXPECT_NE(Got.at(C.Name).Detail.find(C.Words), std::string::npos) << Got.at(C.Name).Detail;
    // Whatever a damaged member produces, the output must never grow past the size its header
    // declares.
    EXPECT_LE(Got.at(C.Name).Bytes.size(), C.Declared.size());
  }
  ASSERT_TRUE(Got.count("GOOD.TXT"));
  // GOOD.TXT follows all five failures, so its intact content shows that the walk resynchronised
  // after each one.
  EXPECT_EQ(Str(Got.at("GOOD.TXT").Bytes), "good");
}
