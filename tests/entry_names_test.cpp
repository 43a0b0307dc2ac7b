#include "tests/support/TestSupport.h"

#include "platform/FileSystem.h"

#include <gtest/gtest.h>

namespace {
std::vector<uint8_t> Bytes(const std::string& S) {
  return {S.begin(), S.end()};
}
} // namespace

TEST(WildcardMatch, Table) {
  struct Case {
    const char* Name;
    const char* Pattern;
    bool Match;
  } Cases[] = {
      {"README", "*.*", false},
      {"README.TXT", "*.*", true},
      {"readme.txt", "*.*", true},
      {"readme.txt", "*.TXT", true},
      {"readme.txt.bak", "*.TXT", false},
      {"a.tar.gz", "*.gz", true},
      {"a.tar.gz", "*.tar", false},
      {"abc", "ab?", true},
      {"ab", "ab?", false},
      {"ab", "ab*", true},
      {"abc", "*c*", true},
      {"abc", "a*b*c*d", false},
      {"abc.", "abc", true},                   // one trailing "." dropped
      {"ab..", "ab", false},                   // only one at the top level
      {"ab..", "*b", true},                    // the recursion drops the second
      {"readme.txt", "/tmp/TEMP/*.TXT", true}, // the pattern's directory part is ignored
      {"docs/readme.txt", "*.TXT", true},
      {"a.txt", "a.txt", true},
      {"A.TXT", "a.txt", true},
      {"a.txt", "b.txt", false},
      {"", "*", true},
      {"", "**", true},
      {"", "*.*", false},
      {"x", "", false},
      {"*", "x", true}, // symmetric: stars on the name side match too
      {"?", "xy", false},
      {"?b", "ab", true},
      {"a?", "a*", true}, // "?" facing "*" consumes it as one character
      {"a", "*?", true},
      {"\xE4.txt", "\xC4.TXT", false}, // only a to z fold
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(WildcardMatch(C.Name, C.Pattern), C.Match) << C.Name << " ~ " << C.Pattern;
    EXPECT_EQ(WildcardMatch(C.Pattern, C.Name), WildcardMatch(C.Name, C.Pattern))
        << "not symmetric: " << C.Name << " ~ " << C.Pattern;
  }
}

TEST(WildcardMatch, HostileStarsStayPolynomial) {
  // Exponential without remembering sub-matches: would not finish in hours.
  std::string Name(200, 'a'), Pattern;
  for (int I = 0; I < 60; ++I) Pattern += "*a";
  Pattern += "b";
  EXPECT_FALSE(WildcardMatch(Name, Pattern));
  std::string Stars(255, '*');
  EXPECT_TRUE(WildcardMatch(Stars, "*.*"));
  std::string Mixed;
  for (int I = 0; I < 120; ++I) Mixed += "*.";
  EXPECT_TRUE(WildcardMatch(Mixed, Mixed));
  EXPECT_FALSE(WildcardMatch(Name + "....", Pattern + "...."));
}

TEST(CleanStoredPath, NamesCannotClimbOut) {
  struct Case {
    const char* Stored;
    const char* Clean;
  } Cases[] = {
      {"docs/readme.txt", "docs/readme.txt"},
      {"docs\\readme.txt", "docs/readme.txt"},
      {"../../x", "x"},
      {"/etc/x", "etc/x"},
      {"C:\\x", "x"},
      {"c:x", "x"},
      {"a/./b/../c", "a/b/c"},
      {"..", ""},
      {".", ""},
      {"./", ""},
      {"a//b", "a/b"},
      {"docs/", "docs/"},
      {"\\\\server\\share\\f", "server/share/f"},
      {"a:b", "b"},
      {"ab:c", "ab:c"},
  };
  for (const auto& C : Cases) EXPECT_EQ(CleanStoredPath(C.Stored), C.Clean) << C.Stored;
}

TEST(SplitEntryPath, TargetDirectoryByExtractType) {
  TScratchDir Dir;
  TChdir Into(Dir.Path());
  const std::string Cwd = GetCurrentDir();
  TKivZip Zip(nullptr);

  Zip.SetExtractType(dirStored);
  Zip.SplitEntryPath("docs/sub/readme.txt");
  EXPECT_EQ(Zip.ExtractDir(), Cwd + "/docs/sub/");
  EXPECT_EQ(Zip.EntryName, "readme.txt");
  EXPECT_TRUE(fs::is_directory(Dir.Path() / "docs/sub"));

  Zip.SplitEntryPath("top.txt");
  EXPECT_EQ(Zip.ExtractDir(), Cwd + "/");
  EXPECT_EQ(Zip.EntryName, "top.txt");

  Zip.SetExtractType(dirCurrent);
  Zip.SplitEntryPath("deep/er/x.txt");
  EXPECT_EQ(Zip.ExtractDir(), Cwd + "/");
  EXPECT_FALSE(fs::exists(Dir.Path() / "deep"));

  Zip.SetExtractDir("  hold1  ");
  EXPECT_EQ(Zip.ExtractType(), dirUserDef);
  Zip.SplitEntryPath("deep/er/x.txt");
  EXPECT_EQ(Zip.ExtractDir(), "hold1/");
  EXPECT_TRUE(fs::is_directory(Dir.Path() / "hold1"));
  EXPECT_FALSE(fs::exists(Dir.Path() / "deep"));

  Zip.SetExtractDir(Cwd + "/u/v/w");
  Zip.SplitEntryPath("x.txt");
  EXPECT_EQ(Zip.ExtractDir(), Cwd + "/u/v/w/");
  EXPECT_TRUE(fs::is_directory(Dir.Path() / "u/v/w"));

  Zip.SplitEntryPath("docs/");
  EXPECT_EQ(Zip.EntryName, "");
  Zip.SplitEntryPath(std::string(300, 'n'));
  EXPECT_EQ(Zip.EntryName.size(), 255u);
}

TEST(SplitEntryPath, HostileNamesCreateNothingOutside) {
  TScratchDir Outer;
  fs::create_directories(Outer.Path() / "work");
  TChdir Into(Outer.Path() / "work");
  TKivZip Zip(nullptr);
  const char* Names[] = {"../../escape/x", "/etc/kivzip-x/y", "C:\\kivzip-c\\z", "..\\..\\up\\w",
                         "a/../../../b/c"};
  for (const char* N : Names) {
    Zip.SplitEntryPath(N);
    const std::string Dir = Zip.ExtractDir();
    EXPECT_EQ(Dir.rfind(GetCurrentDir() + "/", 0), 0u) << N << " -> " << Dir;
  }
  EXPECT_FALSE(fs::exists(Outer.Path() / "escape"));
  EXPECT_FALSE(fs::exists(Outer.Path() / "up"));
  EXPECT_FALSE(fs::exists("/etc/kivzip-x"));
  EXPECT_TRUE(fs::is_directory(Outer.Path() / "work/etc/kivzip-x"));
  EXPECT_TRUE(fs::is_directory(Outer.Path() / "work/kivzip-c"));
}

TEST(SplitEntryPath, DeeplyNestedNameIsHandledWithoutRecursion) {
  TScratchDir Dir;
  TChdir Into(Dir.Path());
  std::string Name;
  while (Name.size() < 65000) Name += "a/";
  Name += "f";
  TKivZip Zip(nullptr);
  Zip.SplitEntryPath(Name);
  EXPECT_EQ(Zip.EntryName, "f");
  // Far beyond what a path may be: nothing is created, nothing crashes.
  EXPECT_FALSE(fs::exists(Dir.Path() / "a"));
}

TEST(ReadEntryName, ListingCreatesStoredDirectoriesBelowTheCurrentOne) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.zip", BuildZip({{"docs/readme.txt", Bytes("r")},
                                          {"../../../evil/x.txt", Bytes("e")},
                                          {"src/main.c", Bytes("m")}}));
  fs::create_directories(Dir.Path() / "cwd");
  TChdir Into(Dir.Path() / "cwd");
  TKivZip Zip(nullptr);
  Zip.SetFileSpec("*.TXT");
  const TListing L = ListArchive(Zip, Dir / "a.zip");
  ASSERT_EQ(L.Entries.size(), 2u);
  EXPECT_EQ(L.Entries[0].Dir, GetCurrentDir() + "/docs/");
  EXPECT_EQ(L.Entries[1].Dir, GetCurrentDir() + "/evil/");
  EXPECT_EQ(L.Entries[1].Stored, "../../../evil/x.txt");
  // Directories of every record are created, matching or not.
  EXPECT_TRUE(fs::is_directory(Dir.Path() / "cwd/docs"));
  EXPECT_TRUE(fs::is_directory(Dir.Path() / "cwd/src"));
  EXPECT_TRUE(fs::is_directory(Dir.Path() / "cwd/evil"));
  EXPECT_FALSE(fs::exists(Dir.Path() / "evil"));
  EXPECT_EQ(L.NumFiles, 2);
}
