// The desktop entry's "Extract Here" action, read and run as a desktop runs
// it: the Exec value unescaped and split by the desktop entry rules, %f the
// archive. Entries land beside the archive and no file there is replaced.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {
// The value of Key in the group named Group.
std::string DesktopValue(const std::string& Text, const std::string& Group,
                         const std::string& Key) {
  std::istringstream In(Text);
  std::string Line, Current;
  while (std::getline(In, Line)) {
    if (!Line.empty() && Line[0] == '[')
      Current = Line;
    else if (Current == "[" + Group + "]" && Line.rfind(Key + "=", 0) == 0)
      return Line.substr(Key.size() + 1);
  }
  return {};
}

// A string value's escapes, then the Exec rules: arguments split at spaces,
// "..." quoting with \" \` \$ \\ inside.
std::vector<std::string> ExecArguments(const std::string& Value) {
  std::string S;
  for (size_t I = 0; I < Value.size(); ++I) {
    if (Value[I] != '\\' || I + 1 == Value.size()) {
      S += Value[I];
      continue;
    }
    const char C = Value[++I];
    S += C == 's' ? ' ' : C == 'n' ? '\n' : C == 't' ? '\t' : C == 'r' ? '\r' : C;
  }
  std::vector<std::string> Args;
  std::string Arg;
  bool Quoted = false, Any = false;
  for (size_t I = 0; I < S.size(); ++I) {
    const char C = S[I];
    if (Quoted && C == '\\' && I + 1 < S.size()) {
      Arg += S[++I];
    } else if (C == '"') {
      Quoted = !Quoted;
      Any = true;
    } else if (C == ' ' && !Quoted) {
      if (Any) Args.push_back(Arg);
      Arg.clear();
      Any = false;
    } else {
      Arg += C;
      Any = true;
    }
  }
  if (Any) Args.push_back(Arg);
  return Args;
}

} // namespace

TEST(DesktopAction, ExtractHereWritesBesideTheArchiveAndKeepsExistingFiles) {
  const std::string Entry = ReadFileText(KIVZIP_SOURCE_DIR "/demo/kivzip-demo.desktop");
  EXPECT_NE(DesktopValue(Entry, "Desktop Entry", "Actions").find("ExtractHere;"),
            std::string::npos);
  EXPECT_EQ(DesktopValue(Entry, "Desktop Action ExtractHere", "Name"), "Extract Here");
  const auto Args = ExecArguments(DesktopValue(Entry, "Desktop Action ExtractHere", "Exec"));
  ASSERT_GE(Args.size(), 3u);
  EXPECT_NE(std::find(Args.begin(), Args.end(), "%f"), Args.end());

  TScratchDir Dir;
  // A folder name a shell would misread unquoted.
  const std::string Folder = Dir / "old disks $HOME 'x' \"y\" `z`";
  fs::create_directories(Folder + "/d");
  WriteFileBytes(Folder + "/game.zip",
                 BuildZip({{"readme.txt", {'n', 'e', 'w'}}, {"d/data.bin", {'d', 'a', 't', 'a'}}}));
  WriteFileText(Folder + "/readme.txt", "old");
  std::string Command =
      "cd / && PATH=" + ShellQuote(fs::path(KIVZIP_CLI_PATH).parent_path().string()) + ":\"$PATH\"";
  for (const auto& A : Args) Command += " " + ShellQuote(A == "%f" ? Folder + "/game.zip" : A);
  std::string Out;
  EXPECT_EQ(RunCommand(Command + " </dev/null 2>&1", &Out), 0) << Out;
  EXPECT_EQ(ReadFileText(Folder + "/d/data.bin"), "data");
  EXPECT_EQ(ReadFileText(Folder + "/readme.txt"), "old"); // kept, not asked about
  EXPECT_NE(std::find(Args.begin(), Args.end(), "sh"), Args.end());
  EXPECT_NE(Args[2].find("--never-overwrite"), std::string::npos) << Args[2];
  if (HaveTool("desktop-file-validate")) {
    EXPECT_EQ(RunCommand("desktop-file-validate " +
                             ShellQuote(KIVZIP_SOURCE_DIR "/demo/kivzip-demo.desktop") + " 2>&1",
                         &Out),
              0)
        << Out;
  }
}
