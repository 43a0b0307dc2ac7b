// ZIP at every size: archives past 2 and 4 GiB (sparse files), ZIP64 records
// and extra fields, entries of 4 GiB and more, more than 65,535 entries, RAR
// sizes with high words, and a directory that promises more than it holds.
#include "tests/support/Fixtures.h"
#include "tests/support/OldArchives.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <optional>

namespace {
constexpr uint32_t kAllOnes = 0xFFFFFFFF;

// CRC-32 of N zero bytes after Crc, by zlib: doubling with crc32_combine.
uint32_t CrcOfZeros(uint32_t Crc, uint64_t N) {
  uint32_t Block = 0; // CRC of 2^k zero bytes
  const uint8_t Zero = 0;
  Block = uint32_t(crc32(0, &Zero, 1));
  uint64_t Len = 1;
  while (N > 0) {
    if (N & 1) Crc = uint32_t(crc32_combine(Crc, Block, z_off_t(Len)));
    N >>= 1;
    Block = uint32_t(crc32_combine(Block, Block, z_off_t(Len)));
    Len *= 2;
  }
  return Crc;
}

// Bytes at offsets of a file that may have holes (left as zeros, taking no
// disk space).
struct TLayout {
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> Pieces;
  uint64_t Size = 0;
  void Put(uint64_t At, const std::vector<uint8_t>& B) {
    Pieces.push_back({At, B});
    Size = std::max(Size, At + B.size());
  }
  std::vector<uint8_t> Flat() const {
    std::vector<uint8_t> Out(size_t(Size), 0);
    for (const auto& [At, B] : Pieces) std::copy(B.begin(), B.end(), Out.begin() + long(At));
    return Out;
  }
  bool WriteSparse(const std::string& Path) const {
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (Fd < 0) return false;
    bool Ok = ::ftruncate(Fd, off_t(Size)) == 0;
    for (const auto& [At, B] : Pieces)
      Ok = Ok && ::pwrite(Fd, B.data(), B.size(), off_t(At)) == ssize_t(B.size());
    return ::close(Fd) == 0 && Ok;
  }
};

void Put64(TBytes& B, uint64_t V) {
  B.u32(uint32_t(V)).u32(uint32_t(V >> 32));
}

// One entry of a hand-built archive. Its data is Data followed by Zeros zero
// bytes, which the file leaves as a hole.
struct TBigEntry {
  std::string Name;
  std::vector<uint8_t> Data;
  uint64_t Zeros = 0;
  uint16_t Method = 0;
  std::optional<uint64_t> Unpacked; // Data.size() + Zeros when unset
  std::optional<uint32_t> Crc;      // of the stored bytes when unset
  // Central fields that hold all ones, their values in the ZIP64 extra field.
  bool Z64Unpacked = false, Z64Packed = false, Z64Offset = false, Z64Disk = false;
  std::optional<std::string> Extra; // the central extra field as given instead
  bool LocalZ64 = false; // local sizes all ones, their values in a local ZIP64 field
};

struct TBigZip {
  std::vector<TBigEntry> Entries;
  bool Zip64End = false;    // a ZIP64 end record and locator
  bool ClassicOnes = false; // the classic end record's fields all ones
};

struct TBuilt {
  TLayout Layout;
  uint64_t Zip64EndAt = 0, LocatorAt = 0, EndAt = 0, DirectoryAt = 0;
};

TBuilt BuildBigZip(const TBigZip& Z) {
  TBuilt R;
  uint64_t At = 0;
  TBytes Central;
  for (const TBigEntry& E : Z.Entries) {
    const uint64_t Offset = At, Packed = E.Data.size() + E.Zeros;
    const uint64_t Unpacked = E.Unpacked ? *E.Unpacked : Packed;
    uint32_t Crc =
        E.Crc ? *E.Crc
              : CrcOfZeros(uint32_t(crc32(0, E.Data.data(), uInt(E.Data.size()))), E.Zeros);
    TBytes L;
    L.u32(0x04034B50).u16(45).u16(0).u16(E.Method).u32(0x58210000).u32(Crc);
    L.u32(E.LocalZ64 ? kAllOnes : uint32_t(std::min<uint64_t>(Packed, kAllOnes)))
        .u32(E.LocalZ64 ? kAllOnes : uint32_t(std::min<uint64_t>(Unpacked, kAllOnes)));
    L.u16(unsigned(E.Name.size())).u16(E.LocalZ64 ? 20 : 0).str(E.Name);
    if (E.LocalZ64) {
      L.u16(1).u16(16);
      Put64(L, Unpacked);
      Put64(L, Packed);
    }
    L.raw(E.Data);
    R.Layout.Put(Offset, L.bytes());
    At = Offset + L.size() + E.Zeros;
    std::string Extra;
    if (E.Extra) {
      Extra = *E.Extra;
    } else if (E.Z64Unpacked || E.Z64Packed || E.Z64Offset || E.Z64Disk) {
      TBytes X;
      if (E.Z64Unpacked) Put64(X, Unpacked);
      if (E.Z64Packed) Put64(X, Packed);
      if (E.Z64Offset) Put64(X, Offset);
      if (E.Z64Disk) X.u32(0);
      TBytes H;
      H.u16(1).u16(unsigned(X.size())).raw(X.bytes());
      Extra.assign(H.bytes().begin(), H.bytes().end());
    }
    Central.u32(0x02014B50).u16(0x031E).u16(45).u16(0).u16(E.Method).u32(0x58210000).u32(Crc);
    Central.u32(E.Z64Packed ? kAllOnes : uint32_t(Packed));
    Central.u32(E.Z64Unpacked ? kAllOnes : uint32_t(Unpacked));
    Central.u16(unsigned(E.Name.size())).u16(unsigned(Extra.size())).u16(0);
    Central.u16(E.Z64Disk ? 0xFFFF : 0).u16(0).u32(0x81A40000);
    Central.u32(E.Z64Offset ? kAllOnes : uint32_t(Offset)).str(E.Name).str(Extra);
  }
  R.DirectoryAt = At;
  R.Layout.Put(At, Central.bytes());
  At += Central.size();
  const uint64_t Count = Z.Entries.size();
  if (Z.Zip64End) {
    R.Zip64EndAt = At;
    TBytes E;
    E.u32(0x06064B50);
    Put64(E, 44);
    E.u16(45).u16(45).u32(0).u32(0);
    Put64(E, Count);
    Put64(E, Count);
    Put64(E, Central.size());
    Put64(E, R.DirectoryAt);
    R.Layout.Put(At, E.bytes());
    At += E.size();
    R.LocatorAt = At;
    TBytes L;
    L.u32(0x07064B50).u32(0);
    Put64(L, R.Zip64EndAt);
    L.u32(1);
    R.Layout.Put(At, L.bytes());
    At += L.size();
  }
  R.EndAt = At;
  TBytes End;
  const bool Ones = Z.ClassicOnes;
  End.u32(0x06054B50).u16(0).u16(0);
  End.u16(Ones || Count > 0xFFFF ? 0xFFFF : unsigned(Count));
  End.u16(Ones || Count > 0xFFFF ? 0xFFFF : unsigned(Count));
  End.u32(Ones ? kAllOnes : uint32_t(Central.size()));
  End.u32(Ones || R.DirectoryAt >= kAllOnes ? kAllOnes : uint32_t(R.DirectoryAt));
  End.u16(0);
  R.Layout.Put(At, End.bytes());
  return R;
}

void Patch(std::vector<uint8_t>& B, uint64_t At, uint64_t V, int Width) {
  for (int I = 0; I < Width; ++I) B[size_t(At) + size_t(I)] = uint8_t(V >> (8 * I));
}

struct TExtracted {
  std::map<std::string, TKivError> Results;
  std::map<std::string, std::vector<uint8_t>> Files;
};

// Extracts every entry into Out (or only tests them), recording each result.
TExtracted ExtractAll(const std::string& Archive, const std::string& Out, bool TestOnly,
                      const std::string& Name = "*") {
  TExtracted R;
  TKivZip Zip(nullptr);
  Zip.SetExtractDir(Out);
  Zip.SetFileSpec("*");
  Zip.ExtractTarget = TestOnly ? etTestOnly : etFiles;
  Zip.OnExtractErr = [](TObject*&, const std::string&, const std::string&, TKivError,
                        bool& Action) { Action = true; };
  std::map<std::string, std::string> Targets;
  Zip.OnEntryDone = [&](TObject*& S, const std::string& Target, TKivError E) {
    const std::string Stored = static_cast<TKivZip*>(S)->StoredName;
    R.Results[Stored] = E;
    Targets[Stored] = Target;
  };
  Zip.SetFileName(Archive);
  Zip.Extract(Name, 0);
  if (!TestOnly)
    for (const auto& [Stored, E] : R.Results)
      if (E == errNone) R.Files[Stored] = ReadFileBytes(Targets[Stored]);
  return R;
}

TListing ListPath(const std::string& Path) {
  TKivZip Zip(nullptr);
  Zip.SetExtractType(dirUserDef);
  Zip.SetFileSpec("*");
  return ListArchive(Zip, Path);
}

std::vector<std::string> StoredNames(const TListing& L) {
  std::vector<std::string> N;
  for (const auto& E : L.Entries) N.push_back(E.Stored);
  return N;
}

bool Contains(const std::vector<uint8_t>& B, const std::string& S) {
  return std::search(B.begin(), B.end(), S.begin(), S.end()) != B.end();
}
} // namespace

// Archives that other tools write with ZIP64 records even though nothing is
// large: every entry lists, tests sound and extracts to the same bytes.
TEST(Zip64, ArchiversForcingZip64ListAndExtract) {
  TScratchDir Dir;
  fs::create_directories(Dir.Path() / "src/sub");
  std::string Text;
  for (int I = 0; I < 200; ++I) Text += "line " + std::to_string(I) + "\n";
  std::vector<uint8_t> Noise(70000);
  uint32_t X = 1;
  for (auto& B : Noise) B = uint8_t((X = X * 1103515245 + 12345) >> 16);
  WriteFileText(Dir / "src/a.txt", Text);
  WriteFileBytes(Dir / "src/sub/b.bin", Noise);
  const std::map<std::string, std::vector<uint8_t>> Expected = {{"a.txt", Bytes(Text)},
                                                                {"sub/b.bin", Noise}};
  const std::string Py = "import zipfile,sys\n"
                         "class W:\n"
                         "  def __init__(s,f): s.f=f\n"
                         "  def write(s,b): return s.f.write(b)\n"
                         "  def flush(s): s.f.flush()\n"
                         "streamed = sys.argv[2] == 'streamed'\n"
                         "f = open(sys.argv[1], 'wb')\n"
                         "with zipfile.ZipFile(W(f) if streamed else f, 'w', "
                         "zipfile.ZIP_DEFLATED) as z:\n"
                         "  for n in ['a.txt', 'sub/b.bin']:\n"
                         "    with z.open(n, 'w', force_zip64=True) as o:\n"
                         "      o.write(open('src/' + n, 'rb').read())\n";
  WriteFileText(Dir / "make.py", Py);
  struct Case {
    const char* What;
    const char* Tool;
    std::string Command;
    std::string Mark; // bytes that show the ZIP64 form was written
  } Cases[] = {
      {"zip -fz", "zip", "cd src && zip -q -r -fz ../out.zip a.txt sub", "PK\x06\x06"},
      {"bsdtar zip64", "bsdtar",
       "bsdtar --format zip --options zip:zip64 -cf out.zip -C src a.txt sub/b.bin", "PK\x06\x06"},
      {"python force_zip64", "python3", "python3 make.py out.zip seekable",
       std::string("\x01\x00\x10\x00", 4)},
      {"python force_zip64 streamed", "python3", "python3 make.py out.zip streamed",
       std::string("PK\x07\x08", 4)},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    if (!HaveTool(C.Tool)) continue;
    fs::remove(Dir / "out.zip");
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && " + C.Command), 0);
    const std::vector<uint8_t> Zip = ReadFileBytes(Dir / "out.zip");
    ASSERT_TRUE(Contains(Zip, C.Mark)) << "the tool wrote no ZIP64 form";
    const TListing L = ListPath(Dir / "out.zip");
    EXPECT_EQ(L.Result, errNone);
    std::map<std::string, int64_t> Sizes;
    for (const auto& E : L.Entries)
      if (E.Stored.back() != '/') Sizes[E.Stored] = E.Unpacked;
    EXPECT_EQ(Sizes, (std::map<std::string, int64_t>{{"a.txt", int64_t(Text.size())},
                                                     {"sub/b.bin", 70000}}));
    fs::remove_all(Dir / "x");
    const TExtracted R = ExtractAll(Dir / "out.zip", Dir / "x", false);
    for (const auto& [Name, Data] : Expected) {
      EXPECT_EQ(R.Results.count(Name) ? R.Results.at(Name) : errNoMatchingFile, errNone) << Name;
      EXPECT_TRUE(R.Files.count(Name) && R.Files.at(Name) == Data) << Name;
    }
    const TCliRun T = RunKivzip("test " + ShellQuote(Dir / "out.zip"));
    EXPECT_EQ(T.Rc, 0) << T.Out << T.Err;
    EXPECT_EQ(T.Err, "");
  }
}

// Hand-built ZIP64 end records and locators: sound ones list, damaged ones end
// cleanly as an invalid archive.
TEST(Zip64, EndRecordsAndLocators) {
  TScratchDir Dir;
  TBigZip Z;
  Z.Entries = {{"one.txt", Bytes("first")}, {"two.txt", Bytes("second entry")}};
  Z.Zip64End = true;
  TBigZip Ones = Z;
  Ones.ClassicOnes = true;
  const TBuilt Plain = BuildBigZip(Z), AllOnes = BuildBigZip(Ones);
  const uint64_t LocOffset = Plain.LocatorAt + 8; // where the locator names the record
  struct Case {
    const char* What;
    std::function<std::vector<uint8_t>()> Make;
    TKivError Result;
  } Cases[] = {
      {"classic fields hold the values", [&] { return Plain.Layout.Flat(); }, errNone},
      {"classic fields all ones", [&] { return AllOnes.Layout.Flat(); }, errNone},
      {"locator points outside the file",
       [&] {
         auto B = Plain.Layout.Flat();
         Patch(B, LocOffset, B.size() + 1000, 8);
         return B;
       },
       errInvalidZip},
      {"locator points past the largest offset",
       [&] {
         auto B = AllOnes.Layout.Flat();
         Patch(B, LocOffset, ~uint64_t(0), 8);
         return B;
       },
       errInvalidZip},
      {"locator points at itself",
       [&] {
         auto B = AllOnes.Layout.Flat();
         Patch(B, LocOffset, Plain.LocatorAt, 8);
         return B;
       },
       errInvalidZip},
      {"locator points at garbage (a local header)",
       [&] {
         auto B = AllOnes.Layout.Flat();
         Patch(B, LocOffset, 0, 8);
         return B;
       },
       errInvalidZip},
      {"ZIP64 directory offset outside the file",
       [&] {
         auto B = AllOnes.Layout.Flat();
         Patch(B, AllOnes.Zip64EndAt + 48, uint64_t(1) << 40, 8);
         return B;
       },
       errInvalidZip},
      {"ZIP64 directory size past its record",
       [&] {
         auto B = AllOnes.Layout.Flat();
         Patch(B, AllOnes.Zip64EndAt + 40, ~uint64_t(0) - 5, 8);
         return B;
       },
       errInvalidZip},
      {"ZIP64 record size beyond the locator",
       [&] {
         auto B = AllOnes.Layout.Flat();
         Patch(B, AllOnes.Zip64EndAt + 4, 1000, 8);
         return B;
       },
       errInvalidZip},
      {"ZIP64 count disagrees with the classic count",
       [&] {
         auto B = Plain.Layout.Flat();
         Patch(B, Plain.Zip64EndAt + 24, 3, 8);
         Patch(B, Plain.Zip64EndAt + 32, 3, 8);
         return B;
       },
       errInvalidZip},
      {"ZIP64 offset disagrees with the classic offset",
       [&] {
         auto B = Plain.Layout.Flat();
         Patch(B, Plain.Zip64EndAt + 48, Plain.DirectoryAt + 1, 8);
         return B;
       },
       errInvalidZip},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    WriteFileBytes(Dir / "z.zip", C.Make());
    const TListing L = ListPath(Dir / "z.zip");
    EXPECT_EQ(L.Result, C.Result);
    EXPECT_TRUE(L.TotalsFired);
    if (C.Result == errNone) {
      EXPECT_EQ(StoredNames(L), (std::vector<std::string>{"one.txt", "two.txt"}));
      TExtracted R = ExtractAll(Dir / "z.zip", Dir / "x", false);
      EXPECT_EQ(R.Files["two.txt"], Bytes("second entry"));
    } else {
      EXPECT_TRUE(L.Entries.empty());
    }
  }
}

// The extra field holds only the values whose central fields are all ones, in
// the order unpacked, packed, local header offset, disk.
TEST(Zip64, ExtraFieldsWithSomeOfTheValues) {
  TScratchDir Dir;
  const std::vector<uint8_t> Data = Bytes("hello, extra fields");
  const uint32_t Crc = uint32_t(crc32(0, Data.data(), uInt(Data.size())));
  auto Entry = [&](bool U, bool P, bool O, bool D) {
    TBigEntry E{"e.txt", Data};
    E.Z64Unpacked = U;
    E.Z64Packed = P;
    E.Z64Offset = O;
    E.Z64Disk = D;
    return E;
  };
  auto Raw = [&](const std::string& Extra, bool U, bool P) {
    TBigEntry E = Entry(U, P, false, false);
    E.Extra = Extra;
    return E;
  };
  auto Local = [](TBigEntry E) {
    E.LocalZ64 = true;
    return E;
  };
  auto Le64 = [](uint64_t V) {
    std::string S;
    for (int I = 0; I < 8; ++I) S += char(V >> (8 * I));
    return S;
  };
  const std::string N = std::to_string(Data.size());
  const int64_t Size = int64_t(Data.size());
  struct Case {
    const char* What;
    TBigEntry E;
    int64_t Packed, Unpacked;
    TKivError Extracted;
  } Cases[] = {
      {"unpacked only", Entry(true, false, false, false), Size, Size, errNone},
      {"packed only", Entry(false, true, false, false), Size, Size, errNone},
      {"offset only", Entry(false, false, true, false), Size, Size, errNone},
      {"all four", Entry(true, true, true, true), Size, Size, errNone},
      {"packed and offset", Entry(false, true, true, false), Size, Size, errNone},
      {"another extra field first",
       Raw(std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9) + std::string("\x01\x00\x08\x00", 4) +
               Le64(Data.size()),
           true, false),
       Size, Size, errNone},
      // Fields of all ones with no value behind them keep their own value.
      {"extra field cut after the first value",
       Raw(std::string("\x01\x00\x08\x00", 4) + Le64(Data.size()), true, true), 0xFFFFFFFF, Size,
       errBadBlock},
      {"all ones and no extra field", Raw("", true, false), Size, 0xFFFFFFFF, errBadBlock},
      // Some writers give the ZIP64 values in the local header alone; the
      // listing shows the central record as it stands.
      {"values in the local header only", Local(Raw("", true, true)), 0xFFFFFFFF, 0xFFFFFFFF,
       errNone},
      {"extra field longer than the record says",
       Raw(std::string("\x01\x00\x20\x00", 4) + Le64(Data.size()), true, false), Size, 0xFFFFFFFF,
       errBadBlock},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TBigZip Z;
    // A first entry puts the local header at an offset other than 0.
    Z.Entries = {{"first.txt", Bytes("1")}, C.E, {"after.txt", Bytes("after")}};
    Z.Entries[1].Crc = Crc;
    WriteFileBytes(Dir / "e.zip", BuildBigZip(Z).Layout.Flat());
    const TListing L = ListPath(Dir / "e.zip");
    ASSERT_EQ(StoredNames(L), (std::vector<std::string>{"first.txt", "e.txt", "after.txt"}));
    EXPECT_EQ(L.Entries[1].Packed, C.Packed);
    EXPECT_EQ(L.Entries[1].Unpacked, C.Unpacked);
    EXPECT_EQ(L.TotalUnpacked, 1 + C.Unpacked + 5);
    EXPECT_EQ(L.TotalPacked, 1 + C.Packed + 5);
    fs::remove_all(Dir / "x");
    const TExtracted R = ExtractAll(Dir / "e.zip", Dir / "x", false);
    EXPECT_EQ(R.Results.at("e.txt"), C.Extracted);
    if (C.Extracted == errNone) {
      EXPECT_EQ(R.Files.at("e.txt"), Data);
    }
    EXPECT_EQ(R.Files.at("after.txt"), Bytes("after"));
  }
}

// Sparse files: a hole of zeros is a stored entry with a known CRC, so headers
// and the directory sit past 2 and 4 GiB at the cost of a few kilobytes.
TEST(Zip64, SparseArchivesPast2And4GiB) {
  TScratchDir Dir;
  struct Case {
    const char* What;
    uint64_t Zeros;
    bool Zip64;
  } Cases[] = {
      {"past 2 GiB, no ZIP64 records", 2200000000u, false},
      {"past 4 GiB, ZIP64 records", (uint64_t(1) << 32) + 100, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TBigZip Z;
    TBigEntry Big{"big.bin", Bytes("head"), C.Zeros};
    Big.Z64Unpacked = Big.Z64Packed = C.Zip64;
    TBigEntry Tail{"tail.txt", Bytes("the tail")};
    Tail.Z64Offset = C.Zip64;
    Z.Entries = {Big, Tail};
    Z.Zip64End = C.Zip64;
    const TBuilt B = BuildBigZip(Z);
    if (!B.Layout.WriteSparse(Dir / "s.zip")) GTEST_SKIP() << "no room for a sparse file";
    const TListing L = ListPath(Dir / "s.zip");
    EXPECT_EQ(L.Result, errNone);
    ASSERT_EQ(StoredNames(L), (std::vector<std::string>{"big.bin", "tail.txt"}));
    const int64_t BigSize = int64_t(4 + C.Zeros);
    EXPECT_EQ(L.Entries[0].Packed, BigSize);
    EXPECT_EQ(L.Entries[0].Unpacked, BigSize);
    EXPECT_EQ(L.TotalUnpacked, BigSize + 8);
    TExtracted R = ExtractAll(Dir / "s.zip", Dir / "x", false, "tail.txt");
    EXPECT_EQ(R.Files["tail.txt"], Bytes("the tail"));
    const TCliRun J = RunKivzip("list --json " + ShellQuote(Dir / "s.zip"));
    ASSERT_EQ(J.Rc, 0) << J.Err;
    const auto Doc = nlohmann::json::parse(J.Out);
    EXPECT_EQ(Doc["entries"][0]["unpacked"].get<int64_t>(), BigSize);
    EXPECT_EQ(Doc["totals"]["packed"].get<int64_t>(), BigSize + 8);
    const TCliRun T = RunKivzip("list " + ShellQuote(Dir / "s.zip"));
    EXPECT_NE(T.Out.find(std::to_string(BigSize)), std::string::npos) << T.Out;
    fs::remove(Dir / "s.zip");
  }
}

// An entry of more than 4 GiB: deflated zeros (a 1 MiB block repeated, each
// flushed so it stands alone) decode through `kivzip test` with the right
// size and CRC.
TEST(Zip64, DeflatedEntryPast4GiBTestsSound) {
  const std::vector<uint8_t> Zeros(1 << 20, 0);
  z_stream S = {};
  ASSERT_EQ(deflateInit2(&S, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> Block(1 << 16);
  S.next_in = const_cast<Bytef*>(Zeros.data());
  S.avail_in = uInt(Zeros.size());
  S.next_out = Block.data();
  S.avail_out = uInt(Block.size());
  ASSERT_EQ(deflate(&S, Z_FULL_FLUSH), Z_OK);
  Block.resize(Block.size() - S.avail_out);
  deflateEnd(&S);
  const uint64_t Blocks = 4097; // 4 GiB and 1 MiB
  std::vector<uint8_t> Stream;
  Stream.reserve(Block.size() * Blocks + 2);
  for (uint64_t I = 0; I < Blocks; ++I) Stream.insert(Stream.end(), Block.begin(), Block.end());
  Stream.push_back(0x03); // a last, empty block of fixed codes
  Stream.push_back(0x00);
  TBigEntry E{"zeros.bin", Stream};
  E.Method = 8;
  E.Unpacked = Blocks << 20;
  E.Crc = CrcOfZeros(0, Blocks << 20);
  E.Z64Unpacked = true;
  TBigZip Z;
  Z.Entries = {E};
  Z.Zip64End = true;
  TScratchDir Dir;
  WriteFileBytes(Dir / "z.zip", BuildBigZip(Z).Layout.Flat());
  const TCliRun T = RunKivzip("test " + ShellQuote(Dir / "z.zip"));
  EXPECT_EQ(T.Rc, 0) << T.Out << T.Err;
  EXPECT_NE(T.Out.find("OK    zeros.bin"), std::string::npos) << T.Out;
}

// More than 65,535 entries: the ZIP64 end record holds the count, by hand and
// as Python writes it.
TEST(Zip64, MoreThan65535Entries) {
  TScratchDir Dir;
  const int Count = 70000;
  char Name[32];
  TBigZip Z;
  Z.Zip64End = true;
  for (int I = 0; I < Count; ++I) {
    std::snprintf(Name, sizeof Name, "d/%05d", I);
    Z.Entries.push_back({Name, Bytes(std::to_string(I))});
  }
  WriteFileBytes(Dir / "hand.zip", BuildBigZip(Z).Layout.Flat());
  std::vector<std::string> Archives = {"hand.zip"};
  if (HaveTool("python3") &&
      RunCommand("cd " + ShellQuote(Dir.Path().string()) +
                 " && python3 -c \"import zipfile\nwith zipfile.ZipFile('py.zip','w') as z:\n"
                 " for i in range(70000): z.writestr('d/%05d' % i, str(i))\"") == 0)
    Archives.push_back("py.zip");
  for (const std::string& A : Archives) {
    SCOPED_TRACE(A);
    TKivZip Zip(nullptr);
    Zip.SetExtractType(dirUserDef);
    Zip.SetFileSpec("*");
    const TListing L = ListArchive(Zip, Dir / A);
    EXPECT_EQ(L.Result, errNone);
    ASSERT_EQ(L.Entries.size(), size_t(Count));
    EXPECT_EQ(L.NumFiles, Count);
    EXPECT_EQ(L.Entries.back().Stored, "d/69999");
    EXPECT_EQ(Zip.DeclaredEntries, Count);
    EXPECT_EQ(Zip.EntriesFound, Count);
    TExtracted R = ExtractAll(Dir / A, Dir / "x", false, "69999");
    EXPECT_EQ(R.Files["d/69999"], Bytes("69999"));
    // Past 65,535 by index too, and by path in the tool (which extracts the
    // row it found by its index).
    fs::remove_all(Dir / "x");
    Zip.SetExtractDir(Dir / "x");
    EXPECT_EQ(Zip.Extract("", 69001), errNone);
    EXPECT_EQ(ReadFileBytes(Dir / "x/69000"), Bytes("69000"));
    fs::remove_all(Dir / "y");
    const TCliRun T = RunKivzip("extract -d " + ShellQuote(Dir / "y") + " " + ShellQuote(Dir / A) +
                                " d/65537 d/00001");
    EXPECT_EQ(T.Rc, 0) << T.Err;
    EXPECT_EQ(ReadFileBytes(Dir / "y/d/65537"), Bytes("65537"));
    EXPECT_EQ(ReadFileBytes(Dir / "y/d/00001"), Bytes("1"));
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir / "y/d"), fs::directory_iterator()), 2);
  }
}

// The index of an extraction is checked against the ZIP64 count, not the
// all-ones classic count.
TEST(Zip64, IndexCheckUsesTheZip64Count) {
  TScratchDir Dir;
  TBigZip Z;
  Z.Entries = {{"a.txt", Bytes("a")}, {"b.txt", Bytes("b")}, {"c.txt", Bytes("c")}};
  Z.Zip64End = true;
  Z.ClassicOnes = true;
  WriteFileBytes(Dir / "i.zip", BuildBigZip(Z).Layout.Flat());
  TKivZip Zip(nullptr);
  Zip.SetExtractDir(Dir / "x");
  ListArchive(Zip, Dir / "i.zip");
  struct Case {
    int64_t Index;
    TKivError Result;
  } Cases[] = {{3, errNone}, {4, errIndexOutOfRange}, {65536, errIndexOutOfRange},
               {-1, errIndexOutOfRange}};
  for (const auto& C : Cases) EXPECT_EQ(Zip.Extract("", C.Index), C.Result) << C.Index;
  EXPECT_EQ(ReadFileBytes(Dir / "x/c.txt"), Bytes("c"));
}

// RAR file blocks with flag 0x100 carry the high words of both sizes.
TEST(Zip64, RarLargeFileSizesUseTheHighWords) {
  auto RarFile = [](const std::string& Name, const std::string& Data) {
    TRarBlock B;
    B.Name = Name;
    B.Data = Bytes(Data);
    return B;
  };
  TRarArchive A;
  TRarBlock Big = RarFile("BIG.BIN", "data");
  Big.Flags |= 0x0100;
  Big.HighUnpacked = 2;
  TRarBlock Far = RarFile("FAR.BIN", "data");
  Far.Flags |= 0x0100;
  Far.HighPacked = 1;
  A.Blocks = {RarFile("A.TXT", "data"), Big, Far, RarFile("NEVER.TXT", "data")};
  const TListing L = ListBytes(BuildRar(A));
  EXPECT_EQ(L.Result, errNone);
  // FAR.BIN's data would run 4 GiB past the end of the file: nothing follows.
  ASSERT_EQ(StoredNames(L), (std::vector<std::string>{"A.TXT", "BIG.BIN", "FAR.BIN"}));
  EXPECT_EQ(L.Entries[1].Unpacked, (int64_t(2) << 32) + 4);
  EXPECT_EQ(L.Entries[1].Packed, 4);
  EXPECT_EQ(L.Entries[2].Packed, (int64_t(1) << 32) + 4);
  EXPECT_EQ(L.Entries[2].Unpacked, 4);
}

// An end record that promises more entries than the directory holds: the
// listing of the ones read stays, handlers see both counts, and the command
// line calls the directory damaged.
TEST(Zip64, DirectoryWithFewerEntriesThanDeclaredIsDamaged) {
  TScratchDir Dir;
  auto Z = BuildZip({{"a.txt", Bytes("a")}, {"b.txt", Bytes("b")}, {"c.txt", Bytes("c")}});
  const std::vector<uint8_t> Sound = Z;
  // The third central record's signature broken.
  const std::string Sig = "PK\x01\x02";
  auto It = Z.begin();
  for (int I = 0; I < 3; ++I) It = std::search(It + (I ? 1 : 0), Z.end(), Sig.begin(), Sig.end());
  ASSERT_NE(It, Z.end());
  It[3] = 9;
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    size_t Listed;
    int Rc;
  } Cases[] = {{"sound", Sound, 3, 0}, {"third record damaged", Z, 2, 2}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    WriteFileBytes(Dir / "d.zip", C.Bytes);
    TKivZip Zip(nullptr);
    Zip.SetExtractType(dirUserDef);
    const TListing L = ListArchive(Zip, Dir / "d.zip");
    EXPECT_EQ(L.Result, errNone);
    EXPECT_EQ(L.Entries.size(), C.Listed);
    EXPECT_EQ(Zip.DeclaredEntries, 3);
    EXPECT_EQ(Zip.EntriesFound, int64_t(C.Listed));
    for (const char* Command : {"list", "list --json", "test"}) {
      const TCliRun R = RunKivzip(std::string(Command) + " " + ShellQuote(Dir / "d.zip"));
      EXPECT_EQ(R.Rc, C.Rc) << Command << R.Err;
      EXPECT_EQ(R.Err.find("directory damaged: 2 of 3 entries found") != std::string::npos,
                C.Rc != 0)
          << Command << R.Err;
      EXPECT_NE(R.Out.find("b.txt"), std::string::npos) << Command;
    }
  }
}
