// The command-line tool's failures in words: one line on stderr naming the
// file, the component's code in brackets, the documented exit code, and the
// same words as "message" in the JSON listing.
#include "tests/support/OldArchives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Counts newline characters, so one message that ends in a newline gives 1 and a doubled message
// gives 2.
size_t Lines(const std::string& S) {
  return size_t(std::count(S.begin(), S.end(), '\n'));
}
} // namespace

// Each case runs one command and compares all of stderr with a single line built from the case.
// List cases also rerun as list --json and must carry the same words there.
TEST(CliMessages, EveryFailureIsOneLineInWords) {
  TScratchDir Dir;
  const auto Four = BuildZip({{"a.txt", Bytes("a")},
                              {"b.txt", Bytes("b")},
                              {"c.txt", Bytes("c")},
                              {"d.txt", Bytes("d")}});
  WriteFileBytes(Dir / "four.zip", Four);
  // Dropping the last 22 bytes removes the smallest ZIP end-of-central-directory record (one with
  // no comment), so the directory cannot be found.
  WriteFileBytes(Dir / "noend.zip", std::vector<uint8_t>(Four.begin(), Four.end() - 22));
  WriteFileBytes(Dir / "locked.zip", Four);
  ::chmod((Dir / "locked.zip").c_str(), 0);
  WriteFileText(Dir / "junk.bin", "this is no archive at all");
  WriteFileText(Dir / "empty.zip", "");
  // The explicit length keeps the embedded zero bytes, which would otherwise end the literal
  // early.
  WriteFileBytes(Dir / "a.zoo", Bytes(std::string("ZOO 2.10 Archive.\x1a\0\0\xdc\xa7\xc4\xfd", 24)));
  // The 8-byte RAR 5 signature, given with its length for the same reason, is followed by 16
  // filler bytes; the case for this file expects a RAR 5 refusal.
  WriteFileBytes(Dir / "five.rar", Bytes(std::string("Rar!\x1a\x07\x01\x00", 8) + "0123456789abcdef"));
  // A folder that has the name of the entry, so writing a.txt into blocked fails with "Is a
  // directory".
  fs::create_directories(Dir.Path() / "blocked/a.txt"); // a folder where a file goes
  // Root reads everything: the unreadable archive is tried as another user.
  const std::string AsUser = ::geteuid() == 0 && HaveTool("setpriv")
                                 ? "setpriv --reuid=65534 --regid=65534 --clear-groups "
                                 : "";
  auto Q = [&](const std::string& Name) { return ShellQuote(Dir / Name); };

  struct Case {
    std::string Args;    // after "kivzip"
    std::string Subject; // the file the line names
    std::string Words;
    std::string Tag; // in brackets, empty for none
    int Rc;
    // Only cases whose Args start with "list " may set this, because the JSON rerun cuts off those
    // five characters.
    bool Json; // a list whose JSON "message" carries the words
    std::string Prefix = "";
  } Cases[] = {
      {"list " + ShellQuote(Dir.Path().string()), Dir.Path().string(),
       "is a folder, not an archive (list and test read the archives in it with --recursive)",
       "FName", 2, true},
      {"list " + Q("missing.zip"), Dir / "missing.zip", "No such file or directory", "FName", 2,
       true},
      {"list " + Q("locked.zip"), Dir / "locked.zip", "cannot be opened: Permission denied",
       "FName", 2, true, AsUser},
      {"list " + Q("empty.zip"), Dir / "empty.zip", "is empty, so no archive", "FName", 2, true},
      {"extract -d " + Q("out") + " " + Q("junk.bin"), Dir / "junk.bin",
       "not an archive of a kind kivzip reads (ZIP, ARJ, LZH, ARC, PAK, RAR 1.5 to 4.x)",
       "Unsupported", 2, false},
      {"list " + Q("junk.bin"), Dir / "junk.bin",
       "not an archive of a kind kivzip reads (ZIP, ARJ, LZH, ARC, PAK, RAR 1.5 to 4.x)",
       "Unsupported", 2, true},
      {"list " + Q("a.zoo"), Dir / "a.zoo", "ZOO archives are recognised but not read",
       "Unsupported", 2, true},
      {"list " + Q("five.rar"), Dir / "five.rar",
       "RAR 5 archives are not read (only the RAR 1.5 to 4.x format)", "Unsupported", 2, true},
      {"list " + Q("noend.zip"), Dir / "noend.zip",
       "no ZIP directory found: the file is cut short, or it is not a ZIP archive", "InvalidZip",
       2, true},
      {"extract --index 9 -d " + Q("out") + " " + Q("four.zip"), Dir / "four.zip",
       "there is no entry 9: the listing has 4 entries", "IndexOutOfRange", 2, false},
      {"extract -d " + Q("out") + " " + Q("four.zip") + " nine.txt", Dir / "four.zip",
       "no entry matches nine.txt", "NoMatchingFile", 2, false},
      {"extract --spec '*.gif' -d " + Q("out") + " " + Q("four.zip"), Dir / "four.zip",
       "no entry matches the wildcard *.gif", "NoMatchingFile", 2, false},
      {"extract -d " + Q("blocked") + " " + Q("four.zip") + " a.txt", Dir / "blocked/a.txt",
       "cannot create the file: Is a directory", "FOpen", 2, false},
      {"test " + Q("a.zoo"), Dir / "a.zoo", "ZOO archives are recognised but not read",
       "Unsupported", 2, false},
      {"frob x", "", "frob is not a command; the commands are list, extract and test (see kivzip --help)",
       "", 1, false},
      {"list --bogus " + Q("four.zip"), "",
       "The following argument was not expected: --bogus (see kivzip --help)", "", 1, false},
  };
  for (const auto& C : Cases) {
    // A case is skipped only under root when it has no setpriv prefix and names the locked file.
    // Root could open that file, so the permission error would not appear.
    if (!C.Prefix.empty() || ::geteuid() != 0 || C.Args.find("locked") == std::string::npos) {
      // For example, "kivzip: <dir>/empty.zip: is empty, so no archive [FName]\n". Usage errors
      // have no subject and no tag, so they give only "kivzip: " and the words.
      const std::string Line = "kivzip: " + (C.Subject.empty() ? "" : C.Subject + ": ") + C.Words +
                               (C.Tag.empty() ? "" : " [" + C.Tag + "]") + "\n";
      const TCliRun R = RunKivzip(C.Args, "", C.Prefix);
      EXPECT_EQ(R.Rc, C.Rc) << C.Args;
      EXPECT_EQ(R.Err, Line) << C.Args; // the one line, nothing doubled
      EXPECT_EQ(Lines(R.Err), 1u) << C.Args;
      // Cases without JSON must not print a listing table header on stdout.
      EXPECT_TRUE(C.Json || R.Out.find("Archive:") == std::string::npos) << C.Args;
      if (C.Json) {
        EXPECT_EQ(R.Out, "") << C.Args << ": a refused archive shows no table";
        // substr(5) drops "list ", and the rest of the arguments follow "list --json".
        const TCliRun J = RunKivzip("list --json " + C.Args.substr(5), "", C.Prefix);
        EXPECT_EQ(J.Rc, C.Rc) << C.Args;
        // The whole of stdout must be one JSON document, or parse throws and the test fails; a
        // refused archive still gives an object.
        const auto Obj = nlohmann::json::parse(J.Out);
        EXPECT_EQ(Obj["message"], C.Words) << C.Args;
        // The JSON "error" field holds the same code as the brackets, or an empty string when
        // there is none.
        EXPECT_EQ(Obj["error"], C.Tag) << C.Args;
        EXPECT_EQ(J.Err, Line) << C.Args;
      }
    }
  }
}

TEST(CliMessages, HelpListsTheExitCodes) {
  const TCliRun H = RunKivzip("--help");
  EXPECT_EQ(H.Rc, 0);
  EXPECT_NE(H.Out.find("Exit codes: 0 success; 1 wrong usage"), std::string::npos) << H.Out;
  EXPECT_NE(H.Out.find("2 a failure"), std::string::npos);
}
