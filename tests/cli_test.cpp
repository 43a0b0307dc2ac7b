#include "tests/support/Fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::vector<uint8_t> Bytes(const std::string& S) {
  return {S.begin(), S.end()};
}

struct TCli {
  int Rc;
  std::string Out, Err;
};

TCli Kivzip(const std::string& Args, const std::string& Cwd = "") {
  TScratchDir Tmp;
  std::string Cmd = (Cwd.empty() ? "" : "cd " + ShellQuote(Cwd) + " && ") +
                    ShellQuote(KIVZIP_CLI_PATH) + " " + Args + " </dev/null 2>" +
                    ShellQuote(Tmp / "err");
  TCli R;
  R.Rc = RunCommand(Cmd, &R.Out);
  const auto E = ReadFileBytes(Tmp / "err");
  R.Err.assign(E.begin(), E.end());
  return R;
}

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
  const TCli R = Kivzip("list " + ShellQuote(Dir / "a.zip"));
  EXPECT_EQ(R.Rc, 0) << R.Err;
  EXPECT_NE(R.Out.find("2001-01-01 12:00"), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("docs/readme.txt  [a note]"), std::string::npos);
  EXPECT_NE(R.Out.find("café.txt"), std::string::npos); // code page 437 shown as UTF-8
  EXPECT_NE(R.Out.find("4 files"), std::string::npos);
  EXPECT_NE(R.Out.find("the archive comment"), std::string::npos);
  EXPECT_EQ(R.Out.find("docs/\n"), std::string::npos);
  // Listing creates nothing on disk.
  EXPECT_FALSE(fs::exists(Dir.Path() / "docs"));
}

TEST_F(CliTest, ListJsonHasExactlyTheDocumentedKeys) {
  WriteFileBytes(Dir / "prog.exe", std::vector<uint8_t>(100, 'M'));
  std::vector<uint8_t> Mz = {'M', 'Z'};
  Mz.resize(100, 0);
  WriteFileBytes(Dir / "prog.exe", Mz);
  const TCli R = Kivzip("list --json --spec '*.TXT' " + ShellQuote(Dir / "a.zip") + " " +
                            ShellQuote(Dir / "prog.exe"),
                        Dir.Path().string());
  EXPECT_EQ(R.Rc, 2);
  EXPECT_NE(R.Err.find("InvalidZip"), std::string::npos);
  const auto J = JsonLines(R.Out);
  ASSERT_EQ(J.size(), 2u);
  std::vector<std::string> Keys;
  for (auto It = J[0].begin(); It != J[0].end(); ++It) Keys.push_back(It.key());
  EXPECT_EQ(Keys,
            (std::vector<std::string>{"archive", "comment", "entries", "error", "kind", "message",
                                      "totals"}));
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
  EXPECT_EQ(J[0]["entries"][2]["name"], "café.txt");
  EXPECT_EQ(J[0]["totals"]["files"], 3);
  EXPECT_EQ(J[1]["error"], "InvalidZip");
  EXPECT_NE(J[1]["message"].get<std::string>().find("no ZIP directory found"), std::string::npos);
  EXPECT_EQ(J[1]["kind"], "zip");
  EXPECT_TRUE(J[1]["entries"].empty());
  EXPECT_FALSE(fs::exists(Dir.Path() / "docs"));
}

TEST_F(CliTest, UsageHelpAndVersion) {
  EXPECT_EQ(Kivzip("").Rc, 1);
  EXPECT_EQ(Kivzip("list").Rc, 1);
  EXPECT_EQ(Kivzip("extract --overwrite --never-overwrite x.zip").Rc, 1);
  const TCli H = Kivzip("--help");
  EXPECT_EQ(H.Rc, 0);
  EXPECT_NE(H.Out.find("extract"), std::string::npos);
  const TCli V = Kivzip("--version");
  EXPECT_EQ(V.Rc, 0);
  EXPECT_NE(V.Out.find("kivzip"), std::string::npos);
  const TCli M = Kivzip("list " + ShellQuote(Dir / "missing.zip"));
  EXPECT_EQ(M.Rc, 2);
  EXPECT_NE(M.Err.find("missing.zip: No such file or directory [FName]"), std::string::npos);
}

TEST_F(CliTest, ExtractWithStoredPathsFlatAndIndex) {
  TCli R = Kivzip("extract -d " + ShellQuote(Dir / "out") + " " + ShellQuote(Dir / "a.zip"));
  EXPECT_EQ(R.Rc, 2); // bad.txt fails its CRC
  EXPECT_NE(R.Err.find("bad.txt: CRC mismatch"), std::string::npos) << R.Err;
  EXPECT_TRUE(fs::exists(Dir.Path() / "out/docs/readme.txt"));
  EXPECT_TRUE(fs::exists(Dir.Path() / "out/pic.gif"));

  R = Kivzip("extract --flat -d " + ShellQuote(Dir / "flat") + " " + ShellQuote(Dir / "a.zip") +
             " '*.txt' pic.gif");
  EXPECT_TRUE(fs::exists(Dir.Path() / "flat/readme.txt"));
  EXPECT_TRUE(fs::exists(Dir.Path() / "flat/pic.gif"));
  EXPECT_FALSE(fs::exists(Dir.Path() / "flat/docs"));

  R = Kivzip("extract --flat --index 2 -d " + ShellQuote(Dir / "idx") + " " +
             ShellQuote(Dir / "a.zip"));
  EXPECT_EQ(R.Rc, 0) << R.Err;
  EXPECT_EQ(ReadFileBytes(Dir / "idx/pic.gif"), Bytes("GIF89a"));
  EXPECT_FALSE(fs::exists(Dir.Path() / "idx/readme.txt"));
  R = Kivzip("extract --index 9 -d " + ShellQuote(Dir / "idx") + " " + ShellQuote(Dir / "a.zip"));
  EXPECT_EQ(R.Rc, 2);

  R = Kivzip("extract -d " + ShellQuote(Dir / "none") + " " + ShellQuote(Dir / "a.zip") +
             " nothing.here");
  EXPECT_EQ(R.Rc, 2);
  EXPECT_NE(R.Err.find("no entry matches nothing.here"), std::string::npos);
}

TEST_F(CliTest, ExistingTargetsWithoutTerminalAreLeftAlone) {
  fs::create_directories(Dir.Path() / "out");
  WriteFileText(Dir / "out/pic.gif", "mine");
  TCli R = Kivzip("extract --flat -d " + ShellQuote(Dir / "out") + " " + ShellQuote(Dir / "a.zip") +
                  " pic.gif");
  EXPECT_EQ(ReadFileBytes(Dir / "out/pic.gif"), Bytes("mine"));
  EXPECT_NE(R.Err.find("left alone"), std::string::npos);
  R = Kivzip("extract --never-overwrite --flat -d " + ShellQuote(Dir / "out") + " " +
             ShellQuote(Dir / "a.zip") + " pic.gif");
  EXPECT_EQ(ReadFileBytes(Dir / "out/pic.gif"), Bytes("mine"));
  R = Kivzip("extract --overwrite --flat -d " + ShellQuote(Dir / "out") + " " +
             ShellQuote(Dir / "a.zip") + " pic.gif");
  EXPECT_EQ(R.Rc, 0);
  EXPECT_EQ(ReadFileBytes(Dir / "out/pic.gif"), Bytes("GIF89a"));
}

TEST_F(CliTest, TestCommandDecodesWithoutWriting) {
  TCli R = Kivzip("test " + ShellQuote(Dir / "a.zip"), Dir.Path().string());
  EXPECT_EQ(R.Rc, 2);
  EXPECT_NE(R.Out.find("OK    docs/readme.txt"), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("FAIL  bad.txt: CRC mismatch"), std::string::npos);
  EXPECT_NE(R.Out.find("3 entries sound, 1 damaged"), std::string::npos);
  EXPECT_FALSE(fs::exists(Dir.Path() / "docs"));
  EXPECT_FALSE(fs::exists(Dir.Path() / "pic.gif"));
  R = Kivzip("test --spec '*.gif' " + ShellQuote(Dir / "a.zip"));
  EXPECT_EQ(R.Rc, 0);
  WriteFileBytes(Dir / "empty.zip", BuildZip({}));
  R = Kivzip("test " + ShellQuote(Dir / "empty.zip"));
  EXPECT_EQ(R.Rc, 0);
}

// Ctrl-C while an entry is written: that entry is finished, no further entry
// is started, and the program ends on its own with a failure status. The
// middle target is a pipe, so the test holds the extraction inside that
// entry until the interrupt has been sent.
TEST_F(CliTest, InterruptStopsAfterTheEntryBeingWritten) {
  std::vector<uint8_t> Middle(1000000);
  for (size_t I = 0; I < Middle.size(); ++I) Middle[I] = uint8_t(I * 7 + I / 1000);
  WriteFileBytes(Dir / "three.zip", BuildZip({{"first.bin", std::vector<uint8_t>(1000, 'f')},
                                              {"middle.bin", Middle},
                                              {"last.bin", std::vector<uint8_t>(1000, 'l')}}));
  const std::string Out = Dir / "out";
  fs::create_directories(Out);
  ASSERT_EQ(::mkfifo((Out + "/middle.bin").c_str(), 0600), 0);
  const int Pipe = ::open((Out + "/middle.bin").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(Pipe, 0);
  const std::string Err = Dir / "err.txt", Zip = Dir / "three.zip";
  const pid_t Pid = ::fork();
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    const int Null = ::open("/dev/null", O_RDWR), E = ::open(Err.c_str(), O_WRONLY | O_CREAT, 0600);
    ::dup2(Null, 0);
    ::dup2(Null, 1);
    ::dup2(E, 2);
    ::close(Pipe);
    ::execl(KIVZIP_CLI_PATH, "kivzip", "extract", "--overwrite", "--flat", "--quiet", "-d",
            Out.c_str(), Zip.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::vector<uint8_t> Got;
  bool Sent = false, Ended = false;
  for (int Waits = 0; Waits < 600 && !Ended; ++Waits) {
    pollfd P{Pipe, POLLIN, 0};
    if (::poll(&P, 1, 100) <= 0) continue;
    uint8_t Buf[65536];
    const ssize_t N = ::read(Pipe, Buf, sizeof Buf);
    if (N > 0) {
      Got.insert(Got.end(), Buf, Buf + N);
      if (!Sent) Sent = ::kill(Pid, SIGINT) == 0;
    } else if (N == 0 && Sent) {
      Ended = true; // the writer closed the entry
    }
  }
  ::close(Pipe);
  int Status = 0;
  ASSERT_EQ(::waitpid(Pid, &Status, 0), Pid);
  EXPECT_TRUE(Sent);
  ASSERT_TRUE(WIFEXITED(Status)) << "ended by signal " << WTERMSIG(Status);
  EXPECT_EQ(WEXITSTATUS(Status), 130);
  EXPECT_EQ(Got.size(), Middle.size());
  EXPECT_TRUE(Got == Middle);
  EXPECT_EQ(ReadFileBytes(Out + "/first.bin"), std::vector<uint8_t>(1000, 'f'));
  EXPECT_FALSE(fs::exists(Out + "/last.bin"));
  const auto E = ReadFileBytes(Err);
  EXPECT_NE(std::string(E.begin(), E.end()).find("interrupted"), std::string::npos);
}
