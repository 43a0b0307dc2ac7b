// The tool in pipes: extract --stdout writes the entries' bytes and nothing
// else to standard output; --exclude leaves entries out of list, extract and
// test alike.
#include "tests/support/OldArchives.h"
#include "tests/support/Sha256.h"

#include <gtest/gtest.h>
#include <set>

namespace {
// The paths of the listing's JSON object, in order.
std::vector<std::string> JsonPaths(const std::string& Out) {
  // The paths are kept in the order of the "entries" array, which is the order the other tests
  // compare against.
  std::vector<std::string> P;
  const auto Obj = nlohmann::json::parse(Out);
  for (const auto& E : Obj["entries"]) P.push_back(E["path"]);
  return P;
}
} // namespace

TEST(CliPipes, StdoutIsTheExtractedBytesAndNothingElse) {
  TScratchDir Dir;
  const std::string Big = Words(200000, 3), Raw = Noise(5000, 4);
  MakeFile(Dir, "src/big.txt", Big, "202001011200.00");
  MakeFile(Dir, "src/raw.bin", Raw, "202001011200.00");
  MakeFile(Dir, "src/sub/small.txt", "small\n", "202001011200.00");
  // When Make is empty, Bytes is written as the archive. Tool names the external program the case
  // needs, or is empty when none is needed.
  struct Archive {
    std::string Name;
    std::string Make; // shell command in Dir, empty: built in memory
    std::vector<uint8_t> Bytes;
    std::string Tool;
  };
  TArjArchive Arj;
  Arj.Entries = {{"ONE.TXT", Bytes("one\r\n")}, {"TWO.BIN", Bytes(Raw)}};
  // Each entry gets its real CRC, so the built ARJ tests as sound.
  for (auto& E : Arj.Entries) E.Crc = Crc32Of(E.Data);
  TRarArchive Rar;
  for (const char* N : {"r1.txt", "r2.txt"}) {
    TRarBlock File;
    File.Name = N;
    File.Data = Bytes(std::string("rar entry ") + N);
    File.Crc = Crc32Of(File.Data);
    Rar.Blocks.push_back(File);
  }
  Rar.Blocks.push_back(RarEndBlock());
  // The archives cover deflate and bzip2 ZIPs from zip, an lh5 LZH from lha, and stored ARJ and
  // RAR archives built in memory.
  std::vector<Archive> Archives = {
      {"deflated.zip", "cd src && zip -qr ../deflated.zip big.txt raw.bin sub", {}, "zip"},
      {"bzip2.zip", "cd src && zip -qr -Z bzip2 ../bzip2.zip big.txt sub", {}, "zip"},
      {"lh5.lzh", "cd src && lha -aq ../lh5.lzh big.txt raw.bin >/dev/null", {}, "lha"},
      {"stored.arj", "", BuildArj(Arj), ""},
      {"stored.rar", "", BuildRar(Rar), ""},
  };
  for (const auto& A : Archives) {
    // A case is skipped when its tool is missing. This is why the later checks on deflated.zip are
    // guarded by HaveTool("zip").
    if (!A.Tool.empty() && !HaveTool(A.Tool)) continue;
    if (A.Make.empty())
      WriteFileBytes(Dir / A.Name, A.Bytes);
    else
      ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && " + A.Make), 0) << A.Name;
    const std::string Out = Dir / ("out-" + A.Name);
    const TCliRun E =
        RunKivzip("extract --quiet -d " + ShellQuote(Out) + " " + ShellQuote(Dir / A.Name));
    ASSERT_EQ(E.Rc, 0) << A.Name << ": " << E.Err;
    // The listing's order is the order the bytes come in.
    std::string Want;
    const TCliRun L = RunKivzip("list --json " + ShellQuote(Dir / A.Name));
    // The files are joined in listing order, and folders such as sub are skipped because they are
    // not regular files. --stdout must give exactly this byte stream.
    for (const auto& P : JsonPaths(L.Out))
      if (fs::is_regular_file(Out + "/" + P)) Want += ReadFileText(Out + "/" + P);
    // An empty reference would make the comparison below pass for any empty output.
    ASSERT_FALSE(Want.empty()) << A.Name;
    for (const char* Flag : {"--stdout", "-p"}) {
      const TCliRun P = RunKivzip(std::string("extract ") + Flag + " " + ShellQuote(Dir / A.Name));
      EXPECT_EQ(P.Rc, 0) << A.Name << ": " << P.Err;
      EXPECT_EQ(P.Err, "") << A.Name;
      // EXPECT_TRUE is used instead of EXPECT_EQ so a failure prints the two sizes rather than the
      // large texts.
      EXPECT_TRUE(P.Out == Want) << A.Name << ": " << P.Out.size() << " bytes, want "
                                 << Want.size();
    }
  }
  // A NAME or a path chooses the entries; nothing is created anywhere.
  if (HaveTool("zip")) {
    // The working directory is Dir, so any file written by mistake would show up as Dir/sub or
    // Dir/small.txt.
    const TCliRun One = RunKivzip(
        "extract -p " + ShellQuote(Dir / "deflated.zip") + " sub/small.txt", Dir.Path().string());
    EXPECT_EQ(One.Rc, 0) << One.Err;
    EXPECT_EQ(One.Out, "small\n");
    EXPECT_FALSE(fs::exists(Dir.Path() / "sub"));
    EXPECT_FALSE(fs::exists(Dir.Path() / "small.txt"));
    // Without raw.bin, the output is big.txt and then sub/small.txt, in the order zip was given
    // them.
    const TCliRun Two = RunKivzip("extract -p -x '*.bin' " + ShellQuote(Dir / "deflated.zip"));
    EXPECT_EQ(Two.Out, Big + "small\n");
  }
  // --stdout writes no file, so the options about files are refused.
  for (const char* Other :
       {"-d x", "--flat", "--overwrite", "--never-overwrite", "--current-date"}) {
    const TCliRun R =
        RunKivzip(std::string("extract -p ") + Other + " " + ShellQuote(Dir / "stored.arj"));
    // These options are refused as wrong usage (exit 1) before anything is written.
    EXPECT_EQ(R.Rc, 1) << Other;
    EXPECT_EQ(R.Out, "") << Other;
  }
}

TEST(CliPipes, StdoutFailuresGoToStderrWithExitCode2) {
  TScratchDir Dir;
  // The fourth field gives bad.txt a wrong CRC, while the entries on each side of it stay sound.
  WriteFileBytes(Dir / "crc.zip", BuildZip({{"good.txt", Bytes("good")},
                                            {"bad.txt", Bytes("bad data"), 0, 0xBAD},
                                            {"after.txt", Bytes("after")}}));
  const TCliRun R = RunKivzip("extract -p " + ShellQuote(Dir / "crc.zip"));
  EXPECT_EQ(R.Rc, 2);
  EXPECT_TRUE(Has(R.Err, "bad.txt: CRC mismatch [BadBlock]")) << R.Err;
  // The one bad entry gives exactly one stderr line.
  EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;
  // The sound entries still come, and no words are mixed into the bytes.
  EXPECT_TRUE(Has(R.Out, "good")) << R.Out;
  EXPECT_TRUE(Has(R.Out, "after")) << R.Out;
  EXPECT_FALSE(Has(R.Out, "kivzip")) << R.Out;
  EXPECT_FALSE(Has(R.Out, "CRC")) << R.Out;

  if (HaveTool("zip")) {
    WriteFileText(Dir / "secret.txt", "the secret\n");
    ASSERT_EQ(
        RunCommand("cd " + ShellQuote(Dir.Path().string()) + " && zip -q -P pw sec.zip secret.txt"),
        0);
    // The right password gives the plain text. The wrong one gives no bytes at all and names the
    // entry on stderr.
    const TCliRun Ok = RunKivzip("extract -p --password pw " + ShellQuote(Dir / "sec.zip"));
    EXPECT_EQ(Ok.Rc, 0) << Ok.Err;
    EXPECT_EQ(Ok.Out, "the secret\n");
    const TCliRun Wrong = RunKivzip("extract -p --password nope " + ShellQuote(Dir / "sec.zip"));
    EXPECT_EQ(Wrong.Rc, 2);
    EXPECT_EQ(Wrong.Out, "");
    EXPECT_TRUE(Has(Wrong.Err, "secret.txt")) << Wrong.Err;
  }
  // A closed pipe is a failure in words, not a silent success.
  const TCliRun Full =
      RunKivzip("extract -p " + ShellQuote(Dir / "crc.zip") + " good.txt >/dev/full");
  EXPECT_EQ(Full.Rc, 2);
  EXPECT_TRUE(Has(Full.Err, "cannot write to standard output: No space left on device"))
      << Full.Err;
}

TEST(CliPipes, ExcludeLeavesEntriesOutOfEveryCommand) {
  TScratchDir Dir;
  const std::vector<std::string> All = {"a/readme.txt", "b/readme.txt", "a/sub/readme.txt",
                                        "a/notes.md", "top.txt"};
  std::vector<TZipEntrySpec> Specs;
  for (const auto& N : All) Specs.push_back({N, Bytes("data of " + N)});
  // The folder entry c/ is in no expected set, so the listing comparisons require that it never
  // shows as a path.
  Specs.push_back({"c/", {}});
  WriteFileBytes(Dir / "t.zip", BuildZip(Specs));
  struct Case {
    std::string Options; // after the command
    std::set<std::string> Left;
  } Cases[] = {
      {"-x '*.md'", {"a/readme.txt", "b/readme.txt", "a/sub/readme.txt", "top.txt"}},
      {"--exclude readme.txt", {"a/notes.md", "top.txt"}},
      {"-x 'a/*'", {"b/readme.txt", "a/sub/readme.txt", "top.txt"}},
      {"-x '*/readme.txt' -x top.txt", {"a/sub/readme.txt", "a/notes.md"}},
      {"-x A/SUB/README.TXT", {"a/readme.txt", "b/readme.txt", "a/notes.md", "top.txt"}},
      {"-x '*/*/*'", {"a/readme.txt", "b/readme.txt", "a/notes.md", "top.txt"}},
      {"-x nothing.txt", {All.begin(), All.end()}},
      {"-x '*'", {}},
      // With NAMEs: what the names choose, less what is excluded.
      {"-x 'b/*' -- readme.txt", {"a/readme.txt", "a/sub/readme.txt"}},
  };
  const std::string A = ShellQuote(Dir / "t.zip");
  int N = 0;
  for (const auto& C : Cases) {
    const bool Names = C.Options.find(" -- ") != std::string::npos;
    const std::string Opt = Names ? C.Options.substr(0, C.Options.find(" -- ")) : C.Options;
    const std::string Tail = Names ? A + " " + C.Options.substr(C.Options.find(" -- ") + 4) : A;
    // list and test take no NAMEs here, so only extract runs the cases that have them.
    if (!Names) {
      const TCliRun L = RunKivzip("list --json " + Opt + " " + A);
      EXPECT_EQ(L.Rc, 0) << C.Options << ": " << L.Err;
      const auto Paths = JsonPaths(L.Out);
      EXPECT_EQ(std::set<std::string>(Paths.begin(), Paths.end()), C.Left) << C.Options;
      const auto Obj = nlohmann::json::parse(L.Out);
      int64_t Sum = 0;
      // Each entry holds "data of " plus its path, so top.txt adds 15 bytes.
      for (const auto& P : C.Left) Sum += int64_t(("data of " + P).size());
      EXPECT_EQ(Obj["totals"]["files"], C.Left.size()) << C.Options;
      EXPECT_EQ(Obj["totals"]["unpacked"], Sum) << C.Options;
      const TCliRun Table = RunKivzip("list " + Opt + " " + A);
      EXPECT_TRUE(Has(Table.Out, " " + std::to_string(C.Left.size()) + " file")) << Table.Out;

      const TCliRun T = RunKivzip("test " + Opt + " " + A);
      EXPECT_EQ(T.Rc, 0) << C.Options << ": " << T.Err;
      std::set<std::string> Tested;
      // test prints "OK" and four spaces before each sound entry it checked.
      for (const auto& P : All)
        if (Has(T.Out, "OK    " + P + "\n")) Tested.insert(P);
      EXPECT_EQ(Tested, C.Left) << C.Options << "\n" << T.Out;
    }
    // A fresh folder for each case keeps earlier extractions out of the Written check.
    const std::string Out = Dir / ("o" + std::to_string(N++));
    const TCliRun E = RunKivzip("extract --quiet -d " + ShellQuote(Out) + " " + Opt + " " + Tail);
    EXPECT_EQ(E.Rc, 0) << C.Options << ": " << E.Err; // leaving all out is no failure
    std::set<std::string> Written;
    for (const auto& P : All)
      if (fs::exists(Out + "/" + P)) Written.insert(P);
    EXPECT_EQ(Written, C.Left) << C.Options;
    std::string Piped;
    // All lists the entries in the order they were built, which is the order the piped bytes come
    // in.
    for (const auto& P : All)
      if (C.Left.count(P)) Piped += "data of " + P;
    EXPECT_EQ(RunKivzip("extract -p " + Opt + " " + Tail).Out, Piped) << C.Options;
  }
  // --index counts the rows the listing shows with the same exclusions.
  const TCliRun I = RunKivzip("extract -p -x 'a/*' --index 2 " + A);
  EXPECT_EQ(I.Out, "data of a/sub/readme.txt") << I.Err;
  // A NAME that only excluded entries match is no unmatched NAME.
  const TCliRun M = RunKivzip("extract -p -x '*.md' " + A + " notes.md missing.md");
  EXPECT_EQ(M.Rc, 2);
  EXPECT_TRUE(Has(M.Err, "no entry matches missing.md")) << M.Err;
  EXPECT_FALSE(Has(M.Err, "notes.md [")) << M.Err;
}

TEST(CliPipes, ExcludedEntriesOfASolidStreamStillFeedTheOnesAfter) {
  SKIP_WITHOUT_FIXTURES();
  // Every entry of this RAR continues the stream of the one before; the
  // picture is third.
  const TFixture F = LoadFixture("public/sharpcompress_Rar.comment.rar");
  std::string Want;
  for (const auto& E : F.Manifest["entries"])
    if (E["name"] == "jpg\\test.jpg") Want = E["sha256"];
  ASSERT_FALSE(Want.empty());
  // Both sets of exclusions leave only the picture, so the earlier excluded entries must still be
  // decoded to keep the solid stream right.
  for (const char* Args : {"-x 'exe/*' -x '*.txt'", "-x test.exe -x '*.txt' -x Empty"}) {
    const TCliRun R = RunKivzip(std::string("extract -p ") + Args + " " + ShellQuote(F.Path));
    EXPECT_EQ(R.Rc, 0) << Args << ": " << R.Err;
    // Comparing the hash of the piped bytes with the manifest's checks the picture byte for byte.
    EXPECT_EQ(Sha256Hex(reinterpret_cast<const uint8_t*>(R.Out.data()), R.Out.size()), Want)
        << Args;
  }
}
