/*
 * Runs the kivzip command-line tool as a child process through RunKivzip, then checks its exit
 * code, stdout, stderr and the files it wrote. CliTest's SetUp builds one ZIP with a dated,
 * commented entry, a directory entry, an entry whose CRC fails and a code page 437 name, and
 * several tests list, extract or test that archive. Status 0 means success, 1 a usage error, 2 a
 * failed archive or entry, and 130 an interrupted extraction. Other tests build LZH, RAR and ARJ
 * archives, call the external 7z tool, or drive the program on a pseudo-terminal to answer its
 * overwrite question and send Ctrl-C.
 */
#include "tests/support/Fixtures.h"
#include "tests/support/OldArchives.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// list --json prints one document per archive on its own line, so two archives on one command give
// two parsed documents here; blank lines are skipped.
std::vector<nlohmann::json> JsonLines(const std::string& Out) {
  std::vector<nlohmann::json> J;
  std::istringstream In(Out);
  std::string Line;
  while (std::getline(In, Line))
    if (!Line.empty()) J.push_back(nlohmann::json::parse(Line));
  return J;
}

class CliTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Leaving out the directory entry, these are the 4 file rows, in this order: docs/readme.txt,
    // pic.gif, bad.txt and the code page 437 name.
    WriteFileBytes(Dir / "a.zip", BuildZip({{"docs/readme.txt", Bytes("read me"), 0, 0, -1,
                                             0x2A216000, 0, 20, 0, "", "a note"},
                                            {"pic.gif", Bytes("GIF89a")},
                                            {"docs/", {}},
                                            {"bad.txt", Bytes("crc"), 0, 0xBAD},
                                            {"caf\x82.txt", Bytes("cp437 name")}},
                                           "the archive comment"));
  }
  TScratchDir Dir;
};
} // namespace

TEST_F(CliTest, ListTableShowsEntriesTotalsAndComment) {
  const TCliRun R = RunKivzip("list " + ShellQuote(Dir / "a.zip"));
  EXPECT_EQ(R.Rc, 0) << R.Err;
  EXPECT_NE(R.Out.find("2001-01-01 12:00"), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("docs/readme.txt  [a note]"), std::string::npos);
  EXPECT_NE(R.Out.find("café.txt"), std::string::npos); // code page 437 shown as UTF-8
  EXPECT_NE(R.Out.find("4 files"), std::string::npos);
  EXPECT_NE(R.Out.find("the archive comment"), std::string::npos);
  // The directory entry docs/ never gets a row of its own, and the total of 4 files excludes it.
  EXPECT_EQ(R.Out.find("docs/\n"), std::string::npos);
  // Listing creates nothing on disk.
  EXPECT_FALSE(fs::exists(Dir.Path() / "docs"));
}

TEST_F(CliTest, ListJsonHasExactlyTheDocumentedKeys) {
  WriteFileBytes(Dir / "prog.exe", std::vector<uint8_t>(100, 'M'));
  std::vector<uint8_t> Mz = {'M', 'Z'};
  Mz.resize(100, 0);
  // prog.exe starts with MZ and is otherwise zeros, so it holds no ZIP directory; the tool reports
  // InvalidZip for it while still listing a.zip.
  WriteFileBytes(Dir / "prog.exe", Mz);
  // '*.TXT' matches readme.txt, bad.txt and café.txt despite their lower-case names, which gives
  // the three entries checked below.
  const TCliRun R = RunKivzip("list --json --spec '*.TXT' " + ShellQuote(Dir / "a.zip") + " " +
                                  ShellQuote(Dir / "prog.exe"),
                              Dir.Path().string());
  // One failed archive makes the whole run end with status 2, even though a.zip listed fine.
  EXPECT_EQ(R.Rc, 2);
  EXPECT_NE(R.Err.find("InvalidZip"), std::string::npos);
  const auto J = JsonLines(R.Out);
  ASSERT_EQ(J.size(), 2u);
  std::vector<std::string> Keys;
  // Iteration over a parsed object yields its keys sorted, so this pins down the exact set of
  // top-level keys.
  for (auto It = J[0].begin(); It != J[0].end(); ++It) Keys.push_back(It.key());
  EXPECT_EQ(Keys, (std::vector<std::string>{"archive", "comment", "entries", "error", "kind",
                                            "message", "totals"}));
  EXPECT_EQ(J[0]["message"], "");
  EXPECT_EQ(J[0]["kind"], "zip");
  EXPECT_EQ(J[0]["error"], "None");
  EXPECT_EQ(J[0]["comment"], "the archive comment");
  ASSERT_EQ(J[0]["entries"].size(), 3u);
  const auto& E = J[0]["entries"][0];
  std::vector<std::string> EKeys;
  for (auto It = E.begin(); It != E.end(); ++It) EKeys.push_back(It.key());
  EXPECT_EQ(EKeys,
            (std::vector<std::string>{"comment", "crc", "date", "externalAttr", "internalAttr",
                                      "method", "methodCode", "name", "packed", "path", "ratio",
                                      "unpacked", "versionMadeBy", "versionNeeded"}));
  EXPECT_EQ(E["path"], "docs/readme.txt");
  EXPECT_EQ(E["name"], "readme.txt");
  EXPECT_EQ(E["date"], "2001-01-01T12:00:00");
  EXPECT_EQ(E["comment"], "a note");
  EXPECT_EQ(E["method"], "Stored");
  // Entry 2 is the third of the three matches in archive order, after readme.txt and bad.txt.
  EXPECT_EQ(J[0]["entries"][2]["name"], "café.txt");
  EXPECT_EQ(J[0]["totals"]["files"], 3);
  EXPECT_EQ(J[1]["error"], "InvalidZip");
  EXPECT_NE(J[1]["message"].get<std::string>().find("no ZIP directory found"), std::string::npos);
  EXPECT_EQ(J[1]["kind"], "zip");
  // An unreadable archive still gets its own line with the same keys and an empty entries array.
  EXPECT_TRUE(J[1]["entries"].empty());
  EXPECT_FALSE(fs::exists(Dir.Path() / "docs"));
}

TEST_F(CliTest, UsageHelpAndVersion) {
  EXPECT_EQ(RunKivzip("").Rc, 1);
  EXPECT_EQ(RunKivzip("list").Rc, 1);
  // The two overwrite options contradict each other, so the run fails as a usage error with status
  // 1.
  EXPECT_EQ(RunKivzip("extract --overwrite --never-overwrite x.zip").Rc, 1);
  const TCliRun H = RunKivzip("--help");
  EXPECT_EQ(H.Rc, 0);
  EXPECT_NE(H.Out.find("extract"), std::string::npos);
  const TCliRun V = RunKivzip("--version");
  EXPECT_EQ(V.Rc, 0);
  EXPECT_NE(V.Out.find("kivzip"), std::string::npos);
  const TCliRun M = RunKivzip("list " + ShellQuote(Dir / "missing.zip"));
  EXPECT_EQ(M.Rc, 2);
  EXPECT_NE(M.Err.find("missing.zip: No such file or directory [FName]"), std::string::npos);
}

TEST_F(CliTest, ExtractWithStoredPathsFlatAndIndex) {
  TCliRun R = RunKivzip("extract -d " + ShellQuote(Dir / "out") + " " + ShellQuote(Dir / "a.zip"));
  // The CRC failure on bad.txt gives status 2, yet the other entries are still written.
  EXPECT_EQ(R.Rc, 2); // bad.txt fails its CRC
  EXPECT_NE(R.Err.find("bad.txt: CRC mismatch"), std::string::npos) << R.Err;
  EXPECT_TRUE(fs::exists(Dir.Path() / "out/docs/readme.txt"));
  EXPECT_TRUE(fs::exists(Dir.Path() / "out/pic.gif"));

  // '*.txt' plus pic.gif selects every file row; --flat drops the docs/ part, so no docs folder is
  // made.
  R = RunKivzip("extract --flat -d " + ShellQuote(Dir / "flat") + " " + ShellQuote(Dir / "a.zip") +
                " '*.txt' pic.gif");
  EXPECT_TRUE(fs::exists(Dir.Path() / "flat/readme.txt"));
  EXPECT_TRUE(fs::exists(Dir.Path() / "flat/pic.gif"));
  EXPECT_FALSE(fs::exists(Dir.Path() / "flat/docs"));

  // Index 2 is pic.gif, the second row, because docs/ is not counted; index 9 is beyond the four
  // rows and fails.
  R = RunKivzip("extract --flat --index 2 -d " + ShellQuote(Dir / "idx") + " " +
                ShellQuote(Dir / "a.zip"));
  EXPECT_EQ(R.Rc, 0) << R.Err;
  EXPECT_EQ(ReadFileBytes(Dir / "idx/pic.gif"), Bytes("GIF89a"));
  EXPECT_FALSE(fs::exists(Dir.Path() / "idx/readme.txt"));
  R = RunKivzip("extract --index 9 -d " + ShellQuote(Dir / "idx") + " " +
                ShellQuote(Dir / "a.zip"));
  EXPECT_EQ(R.Rc, 2);

  R = RunKivzip("extract -d " + ShellQuote(Dir / "none") + " " + ShellQuote(Dir / "a.zip") +
                " nothing.here");
  EXPECT_EQ(R.Rc, 2);
  EXPECT_NE(R.Err.find("no entry matches nothing.here"), std::string::npos);
}

// With no terminal to ask on, the existing pic.gif is kept and a note goes to stderr.
// --never-overwrite keeps it the same way, and only --overwrite replaces it.
TEST_F(CliTest, ExistingTargetsWithoutTerminalAreLeftAlone) {
  fs::create_directories(Dir.Path() / "out");
  WriteFileText(Dir / "out/pic.gif", "mine");
  TCliRun R = RunKivzip("extract --flat -d " + ShellQuote(Dir / "out") + " " +
                        ShellQuote(Dir / "a.zip") + " pic.gif");
  EXPECT_EQ(ReadFileBytes(Dir / "out/pic.gif"), Bytes("mine"));
  EXPECT_NE(R.Err.find("left alone"), std::string::npos);
  R = RunKivzip("extract --never-overwrite --flat -d " + ShellQuote(Dir / "out") + " " +
                ShellQuote(Dir / "a.zip") + " pic.gif");
  EXPECT_EQ(ReadFileBytes(Dir / "out/pic.gif"), Bytes("mine"));
  R = RunKivzip("extract --overwrite --flat -d " + ShellQuote(Dir / "out") + " " +
                ShellQuote(Dir / "a.zip") + " pic.gif");
  EXPECT_EQ(R.Rc, 0);
  EXPECT_EQ(ReadFileBytes(Dir / "out/pic.gif"), Bytes("GIF89a"));
}

TEST_F(CliTest, TestCommandDecodesWithoutWriting) {
  TCliRun R = RunKivzip("test " + ShellQuote(Dir / "a.zip"), Dir.Path().string());
  EXPECT_EQ(R.Rc, 2);
  EXPECT_NE(R.Out.find("OK    docs/readme.txt"), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("FAIL  bad.txt: CRC mismatch"), std::string::npos);
  // 3 sound are readme.txt, pic.gif and café.txt, and 1 damaged is bad.txt; the directory entry is
  // in neither count.
  EXPECT_NE(R.Out.find("3 entries sound, 1 damaged"), std::string::npos);
  EXPECT_FALSE(fs::exists(Dir.Path() / "docs"));
  EXPECT_FALSE(fs::exists(Dir.Path() / "pic.gif"));
  // '*.gif' leaves bad.txt out, so nothing fails and the status is 0.
  R = RunKivzip("test --spec '*.gif' " + ShellQuote(Dir / "a.zip"));
  EXPECT_EQ(R.Rc, 0);
  // --quiet keeps the failures and the summary, and the same exit code.
  R = RunKivzip("test --quiet " + ShellQuote(Dir / "a.zip"));
  EXPECT_EQ(R.Rc, 2);
  EXPECT_EQ(R.Out.find("OK "), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("FAIL  bad.txt: CRC mismatch"), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("3 entries sound, 1 damaged"), std::string::npos) << R.Out;
  WriteFileBytes(Dir / "empty.zip", BuildZip({}));
  R = RunKivzip("test " + ShellQuote(Dir / "empty.zip"));
  EXPECT_EQ(R.Rc, 0);
}

// The tool turns on extraction of the other kinds: an ARJ archive extracts
// and tests like a ZIP one.
TEST_F(CliTest, ExtractsAndTestsArjArchives) {
  TArjArchive A;
  A.Entries = {{"ONE.TXT", Bytes("one")}, {"SUB/TWO.TXT", Bytes("two")}};
  // Each stored CRC is computed from the entry's own data, so both extract and test find the
  // entries sound.
  for (auto& E : A.Entries) E.Crc = Crc32Of(E.Data);
  WriteFileBytes(Dir / "a.arj", BuildArj(A));
  TCliRun R = RunKivzip("extract -d " + ShellQuote(Dir / "out") + " " + ShellQuote(Dir / "a.arj"));
  EXPECT_EQ(R.Rc, 0) << R.Err;
  EXPECT_EQ(ReadFileBytes(Dir / "out/ONE.TXT"), Bytes("one"));
  EXPECT_EQ(ReadFileBytes(Dir / "out/SUB/TWO.TXT"), Bytes("two"));
  R = RunKivzip("test " + ShellQuote(Dir / "a.arj"));
  EXPECT_EQ(R.Rc, 0) << R.Err;
  EXPECT_NE(R.Out.find("OK    SUB/TWO.TXT"), std::string::npos) << R.Out;
  const TCliRun H = RunKivzip("extract --help");
  EXPECT_EQ(H.Out.find("ZIP archive"), std::string::npos) << H.Out;
}

// Ctrl-C in the middle of an extraction: the entry being settled is
// finished, no further entry is started, and the program ends on its own
// with a failure status. The overwrite question on a terminal holds the
// extraction at the second entry until the interrupt has been sent.
TEST_F(CliTest, InterruptStopsAfterTheCurrentEntry) {
  const std::vector<uint8_t> Middle(300000, 'm');
  WriteFileBytes(Dir / "three.zip", BuildZip({{"first.bin", std::vector<uint8_t>(1000, 'f')},
                                              {"middle.bin", Middle},
                                              {"last.bin", std::vector<uint8_t>(1000, 'l')}}));
  const std::string Out = Dir / "out", Zip = Dir / "three.zip";
  fs::create_directories(Out);
  // A middle.bin already in the output folder makes the tool ask before overwriting it, which is
  // where the run waits.
  WriteFileText(Out + "/middle.bin", "old");
  int Master = -1;
  // forkpty starts the child on a new pseudo-terminal, so the tool finds a terminal and asks; the
  // parent reads and writes that terminal through Master.
  const pid_t Pid = ::forkpty(&Master, nullptr, nullptr, nullptr);
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    ::execl(KIVZIP_CLI_PATH, "kivzip", "extract", "--flat", "--quiet", "-d", Out.c_str(),
            Zip.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string Shown;
  bool Asked = false;
  // 300 polls of 100 ms bound the wait at about 30 seconds; a timeout just polls again.
  for (int Waits = 0; Waits < 300; ++Waits) {
    pollfd P{Master, POLLIN, 0};
    if (::poll(&P, 1, 100) <= 0) continue;
    char Buf[4096];
    const ssize_t N = ::read(Master, Buf, sizeof Buf);
    if (N <= 0) break; // the program has ended
    Shown.append(Buf, size_t(N));
    // SIGINT goes first and the y answer a tenth of a second later, so the signal has arrived
    // before the question is answered. The answer must still be carried out, since middle.bin is
    // checked below.
    if (!Asked && Shown.find("[N]one: ") != std::string::npos) {
      Asked = true;
      ASSERT_EQ(::kill(Pid, SIGINT), 0);
      ::usleep(100000);
      ASSERT_EQ(::write(Master, "y\n", 2), 2);
    }
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Pid, &Status, 0), Pid);
  ::close(Master);
  EXPECT_TRUE(Asked) << Shown;
  // The tool has to catch SIGINT and exit by itself; ending by the signal fails here.
  ASSERT_TRUE(WIFEXITED(Status)) << "ended by signal " << WTERMSIG(Status);
  // 130 is 128 plus SIGINT's number 2, the usual shell status after Ctrl-C.
  EXPECT_EQ(WEXITSTATUS(Status), 130) << Shown;
  // first.bin was done before the signal, middle.bin was answered and then written in full, and
  // last.bin was never started.
  EXPECT_EQ(ReadFileBytes(Out + "/first.bin"), std::vector<uint8_t>(1000, 'f'));
  EXPECT_EQ(ReadFileBytes(Out + "/middle.bin"), Middle);
  EXPECT_FALSE(fs::exists(Out + "/last.bin"));
  EXPECT_NE(Shown.find("interrupted"), std::string::npos) << Shown;
}

// Names of other kinds are shown whole and as UTF-8; an archive cut inside a
// name, or with encrypted headers, is a failure with words.
TEST_F(CliTest, ListShowsWholePathsAndSaysWhatStopsIt) {
  // The first entry sits in the folder sub and uses a level-1 header; the second entry's name
  // bytes are not UTF-8 and must be shown as the path given in Cases.
  std::vector<TLzhEntry> Lzh = {{"nums.txt", "sub", Bytes("12345")},
                                {"\x95\x5C\x8E\xA6.txt", "", Bytes("sjis")}};
  Lzh[0].Level = 1;
  WriteFileBytes(Dir / "a.lzh", BuildLzh(Lzh));
  TRarArchive Rar;
  TRarBlock Cut;
  Cut.Name = "dir\\exttime.txt";
  Rar.Blocks = {Cut};
  std::vector<uint8_t> RarBytes = BuildRar(Rar);
  RarBytes.resize(58); // inside the name
  WriteFileBytes(Dir / "cut.rar", RarBytes);
  // enc.rar is the uncut archive with only its main flags changed, and the tool must refuse it as
  // having encrypted headers.
  Rar.MainFlags = 0x80;
  WriteFileBytes(Dir / "enc.rar", BuildRar(Rar));
  struct {
    const char* File;
    int Rc;
    std::vector<std::string> Paths;
    const char *Error, *Stderr;
  } Cases[] = {
      {"a.lzh", 0, {"sub/nums.txt", "表示.txt"}, "None", ""},
      {"cut.rar", 2, {}, "the archive is cut short", "cut.rar: the archive is cut short\n"},
      {"enc.rar",
       2,
       {},
       "Unsupported",
       "enc.rar: RAR archive not read: encrypted headers [Unsupported]\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.File);
    const TCliRun T = RunKivzip("list " + ShellQuote(Dir / C.File));
    EXPECT_EQ(T.Rc, C.Rc);
    for (const auto& P : C.Paths)
      EXPECT_NE(T.Out.find("  " + P + "\n"), std::string::npos) << T.Out;
    const TCliRun J = RunKivzip("list --json " + ShellQuote(Dir / C.File));
    EXPECT_EQ(J.Rc, C.Rc);
    const auto Lines = JsonLines(J.Out);
    ASSERT_EQ(Lines.size(), 1u);
    std::vector<std::string> Paths;
    for (const auto& E : Lines[0]["entries"]) Paths.push_back(E["path"]);
    EXPECT_EQ(Paths, C.Paths);
    EXPECT_EQ(Lines[0]["error"], C.Error);
    const std::string Tail = C.Stderr;
    // Only the end of stderr is compared, so other lines may come before the final message.
    EXPECT_TRUE(T.Err.size() >= Tail.size() &&
                T.Err.compare(T.Err.size() - Tail.size(), Tail.size(), Tail) == 0)
        << T.Err;
  }
}
namespace {
// --password opens encrypted entries; without it (and without a terminal to
// ask on) they fail with words, as does a wrong one. The listing names an AES
// entry by the method it wraps.
TEST_F(CliTest, PasswordOption) {
  SKIP_WITHOUT_TOOL("7z");
  WriteFileText(Dir / "secret.txt", "the secret text, the secret text, the secret text");
  // 7z creates enc.zip in Dir holding secret.txt, encrypted with AES-256 under the password PW;
  // its output is thrown away.
  ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir.Path().string()) +
                       " && 7z a -tzip -mem=AES256 -pPW enc.zip secret.txt >/dev/null"),
            0);
  const std::string Enc = ShellQuote(Dir / "enc.zip");
  const struct {
    const char* Args;
    int Rc;
    const char* Words;
  } Cases[] = {{"test --password PW", 0, "OK    secret.txt"},
               {"test", 2, "no password given"},
               {"test --password nope", 2, "wrong password"},
               {"list", 0, "Deflated"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args);
    const TCliRun R = RunKivzip(std::string(C.Args) + " " + Enc);
    EXPECT_EQ(R.Rc, C.Rc) << R.Err;
    // The words may be on either stream, so stdout and stderr are searched together.
    EXPECT_NE((R.Out + R.Err).find(C.Words), std::string::npos) << R.Out << R.Err;
  }
  const TCliRun X =
      RunKivzip("extract --flat --password PW -d " + ShellQuote(Dir / "out") + " " + Enc);
  EXPECT_EQ(X.Rc, 0) << X.Err;
  EXPECT_EQ(ReadFileBytes(Dir / "out/secret.txt"),
            Bytes("the secret text, the secret text, the secret text"));
}
} // namespace
