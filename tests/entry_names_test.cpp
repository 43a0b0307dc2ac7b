/*
 * Tests the handling of entry names: matching names against a wildcard file spec, cleaning stored
 * paths so that they stay below the target, and splitting a stored path into a target directory
 * and a file name. WildcardMatch is checked against a table, against the exponential Reference
 * matcher on random short strings, and on inputs that are only quick if sub-matches are
 * remembered. SplitEntryPath and ListArchive create directories relative to the current one, so
 * those tests first enter a scratch directory with TChdir.
 */
#include "tests/support/TestSupport.h"

#include "platform/FileSystem.h"

#include <gtest/gtest.h>

// The rows show these rules: only a to z fold case; one trailing dot is dropped on each side;
// directory parts are ignored; wildcards act the same on either side. With "ab.." against "*b",
// the top level drops one dot, the star tries "b." against "b", and the recursive call drops the
// other dot.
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
  }
}

namespace {
// The matcher step by step as designed, exponential: the reference that the
// remembering matcher must agree with on every small input.
bool AllStars(const std::string& S) {
  // True only for a non-empty run of stars, so an empty leftover is never all stars.
  return !S.empty() && S.find_first_not_of('*') == std::string::npos;
}
char Up(char C) {
  // Only a to z are raised, so bytes above 127 keep their case, which the table's last row depends
  // on.
  return C >= 'a' && C <= 'z' ? char(C - 32) : C;
}
// Exponential reference matcher. A star on either side tries every suffix of the other side by
// recursion, and Top says whether directory parts are still to be cut.
bool Reference(std::string N, std::string P, bool Top) {
  // Runs on every recursive call as well, so a remainder ending in a dot loses it there: "b."
  // against "b" matches.
  if (!N.empty() && N.back() == '.') N.pop_back();
  if (!P.empty() && P.back() == '.') P.pop_back();
  if (Top) {
    // Keeps what follows the last slash or backslash, or the whole string if there is none.
    N = N.substr(N.find_last_of("/\\") == std::string::npos ? 0 : N.find_last_of("/\\") + 1);
    P = P.substr(P.find_last_of("/\\") == std::string::npos ? 0 : P.find_last_of("/\\") + 1);
  }
  // When only one side is empty, it matches just if the other side is all stars: "" against "**"
  // is true, "" against "*.*" false.
  if (N.empty() != P.empty()) return N.empty() ? AllStars(P) : AllStars(N);
  size_t I = 0, J = 0;
  while (I < N.size() && J < P.size()) {
    // A "?" on either side uses up one character of the other side, even a star, so "a?" matches
    // "a*".
    if (N[I] == '?' || P[J] == '?') {
      ++I, ++J;
    } else if (N[I] == '*') {
      // A trailing star matches whatever is left. Otherwise the rest of the name is tried against
      // each non-empty suffix of the pattern from J on.
      if (++I >= N.size()) return true;
      for (size_t K = J; K < P.size(); ++K)
        if (Reference(N.substr(I), P.substr(K), false)) return true;
      return false;
    } else if (P[J] == '*') {
      // The same as the name-side star, with the two sides swapped.
      if (++J >= P.size()) return true;
      for (size_t K = I; K < N.size(); ++K)
        if (Reference(N.substr(K), P.substr(J), false)) return true;
      return false;
    } else if (Up(N[I]) == Up(P[J])) {
      ++I, ++J;
    } else {
      return false;
    }
  }
  // If both sides are used up, it is a match. Otherwise the side that is not finished must have
  // only stars left.
  if (I >= N.size() && J >= P.size()) return true;
  return I >= N.size() ? AllStars(P.substr(J)) : AllStars(N.substr(I));
}
} // namespace

TEST(WildcardMatch, AgreesWithTheStepByStepMatcher) {
  uint32_t Seed = 12345;
  // A fixed-seed linear congruential step, so every run sees the same inputs. It returns bits 16
  // to 30 of the state, a value from 0 to 32767.
  auto Next = [&] { return Seed = Seed * 1103515245u + 12345u, (Seed >> 16) & 0x7FFF; };
  // Letters of both cases, a dot, both wildcards and a slash, so that every rule gets hit.
  const char Alphabet[] = "aB.*?/";
  for (int T = 0; T < 100000; ++T) {
    std::string X, Y;
    // Lengths of 0 to 7 keep the exponential Reference fast enough for 100000 pairs.
    for (unsigned I = 0, L = Next() % 8; I < L; ++I) X += Alphabet[Next() % 6];
    for (unsigned I = 0, L = Next() % 8; I < L; ++I) Y += Alphabet[Next() % 6];
    ASSERT_EQ(WildcardMatch(X, Y), Reference(X, Y, true)) << "'" << X << "' ~ '" << Y << "'";
  }
  // "*" alone takes a shorter way; it must give the same answers.
  const char Names[] = "a.*?/\\";
  // The second pass adds backslash to the names and uses "*" as the only pattern.
  for (int T = 0; T < 20000; ++T) {
    std::string X;
    for (unsigned I = 0, L = Next() % 7; I < L; ++I) X += Names[Next() % 6];
    ASSERT_EQ(WildcardMatch(X, "*"), Reference(X, "*", true)) << "'" << X << "' ~ '*'";
  }
}

TEST(WildcardMatch, HostileStarsStayPolynomial) {
  // Exponential without remembering sub-matches: would not finish in hours.
  std::string Name(200, 'a'), Pattern;
  for (int I = 0; I < 60; ++I) Pattern += "*a";
  Pattern += "b";
  EXPECT_FALSE(WildcardMatch(Name, Pattern));
  std::string Stars(255, '*');
  // On the name side, 255 stars match anything, including "*.*".
  EXPECT_TRUE(WildcardMatch(Stars, "*.*"));
  std::string Mixed;
  for (int I = 0; I < 120; ++I) Mixed += "*.";
  EXPECT_TRUE(WildcardMatch(Mixed, Mixed));
  // With four more dots on both sides, the answer is still false, because the 'b' is still
  // missing.
  EXPECT_FALSE(WildcardMatch(Name + "....", Pattern + "...."));
}

// Backslashes become slashes. Leading slashes, drive prefixes, "." and ".." parts and empty parts
// are dropped, not resolved, and a trailing slash is kept. Only a single character before a colon
// counts as a drive: "a:b" gives "b", while "ab:c" stays as it is.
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
  // Entering the scratch directory keeps created directories inside it. Cwd is read afterwards, so
  // expected paths take the form that GetCurrentDir gives.
  TChdir Into(Dir.Path());
  const std::string Cwd = GetCurrentDir();
  TKivZip Zip(nullptr);

  // dirStored puts the stored directories under the current one and creates them on disk.
  Zip.SetExtractType(dirStored);
  Zip.SplitEntryPath("docs/sub/readme.txt");
  EXPECT_EQ(Zip.ExtractDir(), Cwd + "/docs/sub/");
  EXPECT_EQ(Zip.EntryName, "readme.txt");
  EXPECT_TRUE(fs::is_directory(Dir.Path() / "docs/sub"));

  Zip.SplitEntryPath("top.txt");
  EXPECT_EQ(Zip.ExtractDir(), Cwd + "/");
  EXPECT_EQ(Zip.EntryName, "top.txt");

  // dirCurrent ignores the stored directories, so nothing under "deep" is made.
  Zip.SetExtractType(dirCurrent);
  Zip.SplitEntryPath("deep/er/x.txt");
  EXPECT_EQ(Zip.ExtractDir(), Cwd + "/");
  EXPECT_FALSE(fs::exists(Dir.Path() / "deep"));

  // SetExtractDir switches the type to dirUserDef and trims the spaces. The relative "hold1/" is
  // used as given and created, and the stored directories are still ignored.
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

  // A stored name ending in a slash gives an empty file name, and names longer than 255 characters
  // are cut to 255.
  Zip.SplitEntryPath("docs/");
  EXPECT_EQ(Zip.EntryName, "");
  Zip.SplitEntryPath(std::string(300, 'n'));
  EXPECT_EQ(Zip.EntryName.size(), 255u);
}

// Each target must start with the current directory and a slash. Absolute and drive paths are
// rebuilt below it, so "/etc/kivzip-x/y" creates work/etc/kivzip-x, and nothing is made above
// work.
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

// With the spec *.TXT, two of the three records are listed, with their directories cleaned to
// below the current one. The directory of every record, src included, is still created under cwd.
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
  // Stored keeps the raw name, and only Dir is cleaned.
  EXPECT_EQ(L.Entries[1].Stored, "../../../evil/x.txt");
  // Directories of every record are created, matching or not.
  EXPECT_TRUE(fs::is_directory(Dir.Path() / "cwd/docs"));
  EXPECT_TRUE(fs::is_directory(Dir.Path() / "cwd/src"));
  EXPECT_TRUE(fs::is_directory(Dir.Path() / "cwd/evil"));
  EXPECT_FALSE(fs::exists(Dir.Path() / "evil"));
  EXPECT_EQ(L.NumFiles, 2);
}
