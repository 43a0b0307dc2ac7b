// The fast paths for archives of many entries: directory records and local
// headers read through a read-ahead buffer, local headers in another order
// than the directory, and names that are a folder in one entry and a file in
// another.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {
struct TTested {
  int Sound = 0;
  std::vector<std::string> Failed;
};

// Tests every entry of the archive in memory.
TTested TestAll(const std::string& Path) {
  TTested R;
  TKivZip Zip(nullptr);
  Zip.SetFileName(Path);
  Zip.SetExtractType(dirUserDef);
  Zip.SetFileSpec("*");
  Zip.ExtractTarget = etTestOnly;
  Zip.OnEntryDone = [&](TObject*&, const std::string&, TKivError E) {
    if (E == errNone)
      ++R.Sound;
    else
      R.Failed.push_back(Zip.StoredName + ": " + Zip.ErrorDetail);
  };
  Zip.Extract("*", 0);
  return R;
}

} // namespace

// Records of one size, shifted by a longer first name, cross the end of a
// 64 KiB read-ahead block at every offset; so do the local headers.
TEST(ManyEntries, RecordsStraddleTheReadAheadBlockAtEveryOffset) {
  TScratchDir Dir;
  const int Count = 1600; // about 93 KB of directory and 69 KB of local headers
  const size_t RecordSize = 46 + 12;
  for (size_t Shift = 0; Shift < RecordSize; ++Shift) {
    SCOPED_TRACE("shift " + std::to_string(Shift));
    std::vector<TZipEntrySpec> Entries;
    char Name[32];
    for (int I = 0; I < Count; ++I) {
      std::snprintf(Name, sizeof Name, "d%02d/%06d.t", I % 7, I);
      std::string N = Name;
      if (I == 0) N += std::string(Shift, 'x');
      Entries.push_back({N, Bytes(std::to_string(I % 10))});
    }
    WriteFileBytes(Dir / "s.zip", BuildZip(Entries));
    TKivZip Zip(nullptr);
    Zip.SetExtractType(dirUserDef);
    Zip.SetFileSpec("*");
    const TListing L = ListArchive(Zip, Dir / "s.zip");
    ASSERT_EQ(L.Entries.size(), size_t(Count));
    for (int I = 1; I < Count; I += 97) EXPECT_EQ(L.Entries[size_t(I)].Stored, Entries[size_t(I)].Name);
    EXPECT_EQ(L.Entries.back().Stored, Entries.back().Name);
    const TTested T = TestAll(Dir / "s.zip");
    EXPECT_EQ(T.Sound, Count);
    EXPECT_TRUE(T.Failed.empty()) << T.Failed.front();
  }
}

// The directory in reverse order of the local headers: every entry still
// comes from its own local header.
TEST(ManyEntries, LocalHeadersInAnotherOrderThanTheDirectory) {
  TScratchDir Dir;
  std::vector<TZipEntrySpec> Entries;
  for (int I = 0; I < 3000; ++I)
    Entries.push_back({"f" + std::to_string(I) + ".txt", Bytes(std::string(size_t(I % 50), char('a' + I % 26)))});
  std::vector<uint8_t> B = BuildZip(Entries);
  // Reverse the central records.
  const size_t End = B.size() - 22;
  const size_t DirAt = size_t(B[End + 16]) | size_t(B[End + 17]) << 8 | size_t(B[End + 18]) << 16 |
                       size_t(B[End + 19]) << 24;
  std::vector<std::vector<uint8_t>> Records;
  for (size_t At = DirAt; At < End;) {
    const size_t Len = 46 + (B[At + 28] | B[At + 29] << 8) + (B[At + 30] | B[At + 31] << 8) +
                       (B[At + 32] | B[At + 33] << 8);
    Records.emplace_back(B.begin() + long(At), B.begin() + long(At + Len));
    At += Len;
  }
  ASSERT_EQ(Records.size(), Entries.size());
  std::reverse(Records.begin(), Records.end());
  size_t At = DirAt;
  for (const auto& R : Records) {
    std::copy(R.begin(), R.end(), B.begin() + long(At));
    At += R.size();
  }
  WriteFileBytes(Dir / "r.zip", B);
  const TTested T = TestAll(Dir / "r.zip");
  EXPECT_EQ(T.Sound, 3000);
  EXPECT_TRUE(T.Failed.empty()) << T.Failed.front();
  TKivZip Zip(nullptr);
  Zip.SetFileName(Dir / "r.zip");
  Zip.SetExtractDir(Dir / "out");
  Zip.SetFileSpec("*");
  EXPECT_EQ(Zip.Extract("*", 0), errNone);
  for (int I = 0; I < 3000; I += 101)
    EXPECT_EQ(ReadFileBytes(Dir / ("out/f" + std::to_string(I) + ".txt")), Entries[size_t(I)].Data);
}

// A name that is a folder for one entry and a file for another: the later
// entry fails with words and what the earlier one made stays as it was, in
// both orders, also when overwriting is allowed.
TEST(ManyEntries, FolderAndFileOfTheSameName) {
  const struct {
    const char* What;
    std::vector<TZipEntrySpec> Entries;
    const char* Kept;   // the earlier entry's file
    const char* Refused; // the later entry's stored name
  } Cases[] = {
      {"folder first", {{"a/b.txt", Bytes("inside")}, {"a", Bytes("a file")}}, "a/b.txt", "a"},
      {"file first", {{"a", Bytes("a file")}, {"a/b.txt", Bytes("inside")}}, "a", "a/b.txt"},
  };
  for (const auto& C : Cases) {
    for (const bool Overwrite : {false, true}) {
      SCOPED_TRACE(std::string(C.What) + (Overwrite ? ", overwriting" : ""));
      TScratchDir Dir;
      WriteFileBytes(Dir / "a.zip", BuildZip(C.Entries));
      TKivZip Zip(nullptr);
      Zip.SetFileName(Dir / "a.zip");
      Zip.SetFileSpec("*");
      Zip.SetExtractType(dirStored);
      std::map<std::string, TKivError> Results;
      Zip.OnExtractErr = [&](TObject*&, const std::string&, const std::string&, TKivError,
                             bool& Action) { Action = Overwrite; };
      Zip.OnEntryDone = [&](TObject*&, const std::string&, TKivError E) {
        Results[Zip.StoredName] = E;
      };
      {
        TChdir In(Dir.Path().string());
        Zip.Extract("*", 0);
      }
      const TZipEntrySpec& Earlier = C.Entries[0];
      EXPECT_EQ(Results.at(Earlier.Name), errNone);
      // Failed, or passed over as an existing name when not overwriting.
      EXPECT_TRUE(!Results.count(C.Refused) || Results.at(C.Refused) != errNone);
      EXPECT_EQ(ReadFileBytes(Dir / C.Kept), Earlier.Data);
      EXPECT_EQ(fs::is_directory(Dir / "a"), std::string(C.Kept) == "a/b.txt");
    }
  }
}
