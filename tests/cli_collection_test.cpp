// Folders of archives: list -r and test -r find every archive by its content
// and pass other files over; a symbolic-link loop is not followed forever;
// an unreadable file is reported and the rest goes on.
#include "tests/support/ArcTesting.h"
#include "tests/support/OldArchives.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::vector<std::string> Lines(const std::string& S) {
  std::vector<std::string> L;
  std::istringstream In(S);
  std::string Line;
  while (std::getline(In, Line)) L.push_back(Line);
  return L;
}

class CliCollectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    Root = Dir / "tree";
    // Archives of every kind the component lists, under names that hide
    // their kind: detection goes by content.
    const std::vector<uint8_t> Data = Bytes(Words(3000, 7));
    Add("zip-no-suffix", "zip", BuildZip({{"z.txt", Data}, {"z2.txt", Bytes("two")}}));
    TArjArchive Arj;
    Arj.Entries = {{"A.TXT", Data}};
    Arj.Entries[0].Crc = Crc32Of(Data);
    Add("deep/er/arj.dat", "arj", BuildArj(Arj));
    // The LZH builder stores a CRC-16 of 0: data followed by its own CRC
    // (low byte first) has that CRC.
    std::vector<uint8_t> LzhData = Data;
    const uint16_t Crc = Crc16Of(Data);
    LzhData.push_back(uint8_t(Crc));
    LzhData.push_back(uint8_t(Crc >> 8));
    Add("deep/lzh.bin", "lzh", BuildLzh({{"l.txt", "", LzhData}}));
    TArcEntry Arc{"C.TXT", Data};
    Arc.Crc = Crc16Of(Data);
    Add("arc.TXT", "arc", BuildArc({Arc}));
    TRarArchive Rar;
    TRarBlock File;
    File.Name = "r.txt";
    File.Data = Data;
    File.Crc = Crc32Of(Data);
    Rar.Blocks = {File, RarEndBlock()};
    Add("deep/rar", "rar", BuildRar(Rar));
    if (HaveTool("arc")) {
      // arc squashes compressible text first: a PAK archive.
      MakeFile(Dir, "pakin/WORDS.TXT", Words(4000, 2), "200101011200.00");
      fs::create_directories(Root + "/deep");
      const std::string Pak = Root + "/deep/squashed.arc";
      if (RunCommand("cd " + ShellQuote(Dir / "pakin") + " && arc aq " + ShellQuote(Pak) +
                     " WORDS.TXT >/dev/null 2>&1") == 0) {
        ::chmod(Pak.c_str(), 0644); // arc makes it for its owner only
        Kinds[Pak] = "pak";
      }
    }
    if (HaveTool("zip")) {
      MakeFile(Dir, "zipin/deflated.txt", Words(5000, 4), "200101011200.00");
      fs::create_directories(Root + "/made by zip");
      if (RunCommand("cd " + ShellQuote(Dir / "zipin") + " && zip -q " +
                     ShellQuote(Root + "/made by zip/x.ZIP") + " deflated.txt") == 0)
        Kinds[Root + "/made by zip/x.ZIP"] = "zip";
    }
    // Other files, passed over.
    WriteFileText(Root + "/notes.zip", "a text file whose name says zip");
    WriteFileText(Root + "/deep/empty.arj", "");
    std::vector<uint8_t> Program = {'M', 'Z'};
    Program.resize(600, 0x90);
    WriteFileBytes(Root + "/prog.exe", Program);
    ::mkfifo((Root + "/fifo").c_str(), 0644); // opening it would wait for a writer
    fs::create_directories(Root + "/empty folder");
    fs::create_directory_symlink("..", Root + "/deep/er/loop");
    fs::create_symlink("nowhere", Root + "/dangling");
  }
  void Add(const std::string& Name, const std::string& Kind, const std::vector<uint8_t>& B) {
    fs::create_directories(fs::path(Root + "/" + Name).parent_path());
    WriteFileBytes(Root + "/" + Name, B);
    Kinds[Root + "/" + Name] = Kind;
  }
  // Runs behind a time limit: a walk that followed the loop would not end.
  TCliRun Run(const std::string& Args, const std::string& Prefix = "") {
    return RunKivzip(Args, "", "timeout 60 " + Prefix);
  }
  TScratchDir Dir;
  std::string Root;
  std::map<std::string, std::string> Kinds; // path -> kind
};
} // namespace

TEST_F(CliCollectionTest, ListsEveryArchiveByContentOneJsonLineEach) {
  for (const char* R : {"-r", "--recursive"}) {
    const TCliRun L = Run(std::string("list --json ") + R + " " + ShellQuote(Root));
    EXPECT_EQ(L.Rc, 0) << L.Err;
    EXPECT_EQ(L.Err, "") << "other files pass silently";
    std::map<std::string, std::string> Seen;
    for (const auto& Line : Lines(L.Out)) {
      const auto Obj = nlohmann::json::parse(Line); // one whole object per line
      EXPECT_EQ(Obj["error"], "None") << Line;
      EXPECT_GE(Obj["entries"].size(), 1u) << Line;
      EXPECT_FALSE(Seen.count(Obj["archive"])) << "listed twice: " << Obj["archive"];
      Seen[Obj["archive"]] = Obj["kind"];
    }
    // The loop leads back above: each archive once, none through the loop.
    EXPECT_EQ(Seen, Kinds);
  }
  // Text, and test: the same archives, every entry sound.
  const TCliRun T = Run("list -r " + ShellQuote(Root));
  EXPECT_EQ(T.Rc, 0) << T.Err;
  const TCliRun S = Run("test -r " + ShellQuote(Root));
  EXPECT_EQ(S.Rc, 0) << S.Err;
  EXPECT_EQ(S.Err, "");
  for (const auto& [Path, Kind] : Kinds) {
    EXPECT_TRUE(Has(T.Out, "Archive: " + Path + " (" + Kind + ")")) << Path << "\n" << T.Out;
    EXPECT_TRUE(Has(S.Out, Path + ": ")) << Path;
  }
  EXPECT_FALSE(Has(S.Out, " 0 entries sound")) << S.Out;
  EXPECT_FALSE(Has(S.Out, "FAIL")) << S.Out;
  // A folder and an archive named together; the exclusions hold in every
  // archive. The loop leads above the folder named: what is there is listed
  // once.
  const TCliRun Mixed = Run("list --json -r -x '*.txt' " + ShellQuote(Root + "/deep/er") + " " +
                            ShellQuote(Root + "/arc.TXT"));
  EXPECT_EQ(Mixed.Rc, 0) << Mixed.Err;
  size_t Below = 0;
  for (const auto& [Path, Kind] : Kinds) Below += Path.rfind(Root + "/deep/", 0) == 0;
  ASSERT_EQ(Lines(Mixed.Out).size(), Below + 1) << Mixed.Out;
  for (const auto& Line : Lines(Mixed.Out))
    EXPECT_EQ(nlohmann::json::parse(Line)["entries"].size(), 0u) << Line;
}

TEST_F(CliCollectionTest, VerboseNamesWhatWasPassedOver) {
  const TCliRun L = Run("list --verbose -r " + ShellQuote(Root));
  EXPECT_EQ(L.Rc, 0) << L.Err;
  struct Case {
    std::string Path, Words;
  } Cases[] = {
      {Root + "/notes.zip", "no archive, passed over"},
      {Root + "/deep/empty.arj", "empty, passed over"},
      {Root + "/prog.exe", "a program with no archive inside, passed over"},
      {Root + "/fifo", "not a file, passed over"},
      {Root + "/dangling", "a symbolic link that leads nowhere, passed over"},
      {Root + "/deep/er/loop", "a symbolic link back to " + Root + "/deep, not followed again"},
  };
  for (const auto& C : Cases)
    EXPECT_TRUE(Has(L.Err, "kivzip: " + C.Path + ": " + C.Words + "\n")) << C.Path << "\n" << L.Err;
  EXPECT_EQ(Lines(L.Err).size(), std::size(Cases)) << L.Err;
  EXPECT_EQ(Run("test -v -r " + ShellQuote(Root)).Err, L.Err);
}

TEST_F(CliCollectionTest, UnreadableFilesAreReportedAndTheRestGoesOn) {
  // Root reads everything: the walk runs as another user then.
  std::string AsUser;
  if (::geteuid() == 0) {
    if (!HaveTool("setpriv")) GTEST_SKIP() << "setpriv not installed";
    AsUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  const std::string Locked = Root + "/deep/locked.zip", Shut = Root + "/shut";
  WriteFileBytes(Locked, BuildZip({{"x.txt", Bytes("x")}}));
  ::chmod(Locked.c_str(), 0);
  fs::create_directories(Shut);
  WriteFileBytes(Shut + "/inside.zip", BuildZip({{"y.txt", Bytes("y")}}));
  ::chmod(Shut.c_str(), 0);
  for (const char* Command : {"list --json -r ", "test -r "}) {
    const TCliRun L = Run(Command + ShellQuote(Root), AsUser);
    EXPECT_EQ(L.Rc, 2) << Command << L.Err;
    const auto Err = Lines(L.Err);
    EXPECT_EQ(std::set<std::string>(Err.begin(), Err.end()),
              (std::set<std::string>{
                  "kivzip: " + Locked + ": cannot be opened: Permission denied [FName]",
                  "kivzip: " + Shut + ": cannot be read: Permission denied [FName]"}))
        << Command << L.Err;
    for (const auto& [Path, Kind] : Kinds) EXPECT_TRUE(Has(L.Out, Path)) << Command << Path;
  }
  ::chmod(Shut.c_str(), 0755);
}

TEST_F(CliCollectionTest, DamagedArchivesFailTheRunAndFoldersNeedTheOption) {
  // A damaged archive inside fails the run and names itself; the others
  // are still listed.
  auto Zip = BuildZip({{"c.txt", Bytes("crc"), 0, 0xBAD}});
  WriteFileBytes(Root + "/deep/crc.zip", Zip);
  WriteFileBytes(Root + "/cut.zip", std::vector<uint8_t>(Zip.begin(), Zip.end() - 22));
  const TCliRun T = Run("test -r " + ShellQuote(Root));
  EXPECT_EQ(T.Rc, 2);
  EXPECT_TRUE(Has(T.Out, "FAIL  c.txt: CRC mismatch")) << T.Out;
  EXPECT_TRUE(Has(T.Err, Root + "/cut.zip: no ZIP directory found")) << T.Err;
  for (const auto& [Path, Kind] : Kinds) EXPECT_TRUE(Has(T.Out, Path + ": ")) << Path;
  const TCliRun L = Run("list --json -r " + ShellQuote(Root));
  EXPECT_EQ(L.Rc, 2);
  EXPECT_EQ(Lines(L.Out).size(), Kinds.size() + 2);

  // An empty folder is nothing to do; without -r a folder says how.
  const TCliRun E = Run("list -r " + ShellQuote(Root + "/empty folder"));
  EXPECT_EQ(E.Rc, 0) << E.Err;
  EXPECT_EQ(E.Out + E.Err, "");
  for (const char* Command : {"list ", "test "}) {
    const TCliRun F = Run(Command + ShellQuote(Root));
    EXPECT_EQ(F.Rc, 2);
    EXPECT_EQ(F.Err, "kivzip: " + Root +
                         ": is a folder, not an archive (list and test read the archives in it "
                         "with --recursive) [FName]\n");
  }
}
