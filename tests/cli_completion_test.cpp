// Shell completion: the bash function run as bash runs it (COMP_WORDS,
// COMP_CWORD, COMPREPLY) offers the commands, each command's options as its
// --help lists them, and archive names by extension in any case.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {
// The script is read from the source tree, so these tests check the completion file as it is, not
// an installed copy.
const std::string kBashFile = KIVZIP_SOURCE_DIR "/cli/completion/kivzip.bash";

// Runs the completion function the way bash would: COMP_WORDS holds the quoted words and
// COMP_CWORD the index of the last one, which is the word being completed. COMPREPLY is then
// printed one entry per line. Words must not be empty, or size() - 1 wraps around. A set is
// returned, so the order and any repeats in COMPREPLY do not matter.
std::set<std::string> Complete(const std::vector<std::string>& Words, const std::string& Cwd) {
  std::string Array;
  for (const auto& W : Words) Array += ShellQuote(W) + " ";
  const std::string Script = "source " + ShellQuote(kBashFile) + " && COMP_WORDS=(" + Array +
                             ") && COMP_CWORD=" + std::to_string(Words.size() - 1) +
                             " && { _kivzip; printf '%s\\n' \"${COMPREPLY[@]}\"; }";
  std::string Out;
  // The cd makes file completion see the scratch files. --norc and --noprofile keep the user's
  // startup files out, and 2>&1 puts any bash error into the failure message.
  EXPECT_EQ(RunCommand("cd " + ShellQuote(Cwd) + " && bash --norc --noprofile -c " +
                           ShellQuote(Script) + " 2>&1",
                       &Out),
            0)
      << Out;
  std::set<std::string> R;
  std::istringstream In(Out);
  std::string Line;
  // An empty COMPREPLY still makes printf print one empty line, so empty lines are dropped; a case
  // that wants nothing then gets an empty set.
  while (std::getline(In, Line))
    if (!Line.empty()) R.insert(Line);
  return R;
}

// Collects the option names of a command's --help. From each line that starts with two spaces and
// a dash, it takes the text up to the next space and splits it on commas, so "  -x,--exclude TEXT"
// gives -x and --exclude.
std::set<std::string> HelpOptions(const std::string& Command) {
  std::set<std::string> R;
  std::istringstream In(RunKivzip(Command + " --help").Out);
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.rfind("  -", 0) != 0) continue;
    std::istringstream Names(Line.substr(2, Line.find(' ', 2) - 2));
    std::string N;
    while (std::getline(Names, N, ',')) R.insert(N);
  }
  return R;
}
} // namespace

TEST(CliCompletion, BashOffersCommandsOptionsAndArchives) {
  SKIP_WITHOUT_TOOL("bash");
  TScratchDir Dir;
  for (const char* F : {"a.ZIP", "b.txt", "c.Arj", "d.lha", "e.rar", "f.Pak", "g.exe", "h.lzh",
                        "i.arc", "j.zoo", "k.zip.txt", "noext"})
    WriteFileText(Dir / F, "x");
  fs::create_directories(Dir.Path() / "sub");
  // Archive names are offered by their last extension in any case, .exe included, and folders are
  // offered too. b.txt, k.zip.txt and noext are not offered.
  const std::set<std::string> Archives = {"a.ZIP", "c.Arj", "d.lha", "e.rar", "f.Pak",
                                          "g.exe", "h.lzh", "i.arc", "j.zoo", "sub"};
  struct Case {
    std::vector<std::string> Words; // the last one is being completed
    std::set<std::string> Want;
  } Cases[] = {
      {{"kivzip", "li"}, {"list"}},
      {{"kivzip", ""}, {"list", "extract", "test", "--help", "--version"}},
      {{"kivzip", "extract", "--st"}, {"--stdout"}},
      {{"kivzip", "list", "--re"}, {"--recursive"}},
      {{"kivzip", "test", "--never"}, {}},
      {{"kivzip", "list", ""}, Archives},
      {{"kivzip", "test", "-r", "s"}, {"sub"}},
      {{"kivzip", "extract", "-x", "*.txt", "--flat", ""}, Archives},
      {{"kivzip", "extract", "-d", ""}, {"sub"}},
      {{"kivzip", "extract", "--password", ""}, {}},
      {{"kivzip", "extract", "a.ZIP", ""}, {}}, // entry names follow the archive
  };
  for (const auto& C : Cases) {
    std::string Shown;
    // Each word is shown in brackets, so an empty word being completed is visible in a failure
    // message.
    for (const auto& W : C.Words) Shown += "[" + W + "]";
    EXPECT_EQ(Complete(C.Words, Dir.Path().string()), C.Want) << Shown;
  }
  // Each command's options are those of its --help.
  for (const std::string Command : {"list", "extract", "test"})
    EXPECT_EQ(Complete({"kivzip", Command, "-"}, Dir.Path().string()), HelpOptions(Command))
        << Command;
}

// zsh -n only parses the file, so this checks its syntax without running the completion.
TEST(CliCompletion, ZshFileIsValid) {
  SKIP_WITHOUT_TOOL("zsh");
  std::string Out;
  EXPECT_EQ(
      RunCommand("zsh -n " + ShellQuote(KIVZIP_SOURCE_DIR "/cli/completion/_kivzip") + " 2>&1",
                 &Out),
      0)
      << Out;
}
