// The manual page and --help cannot drift apart: every option each command's
// --help shows is described in that command's part of kivzip(1), and the
// page describes no option the command lacks.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {
using TOptions = std::map<std::string, std::set<std::string>>; // command ("" global) -> options

// The options CLI11 lists: lines "  -x,--exclude TEXT ...  words".
std::set<std::string> HelpOptions(const std::string& Help) {
  std::set<std::string> R;
  std::istringstream In(Help);
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.rfind("  -", 0) != 0) continue;
    std::string Names = Line.substr(2, Line.find(' ', 2) - 2);
    std::istringstream Parts(Names);
    std::string N;
    while (std::getline(Parts, N, ',')) R.insert(N);
  }
  return R;
}

// The options the page describes: the terms of its .TP paragraphs, by the
// command whose .SS part they stand in (.SH OPTIONS: the global ones).
TOptions PageOptions(std::string Page) {
  Page = std::regex_replace(Page, std::regex(R"(\\f[BIRP])"), "");
  Page = std::regex_replace(Page, std::regex(R"(\\-)"), "-");
  TOptions R;
  std::istringstream In(Page);
  std::string Line, Section = "-";
  bool Term = false;
  const std::regex Option(R"((?:^|[\s",])(--?[a-z][a-z-]*))");
  while (std::getline(In, Line)) {
    std::smatch M;
    if (std::regex_search(Line, M, std::regex(R"(^\.SS "kivzip (\w+))"))) {
      Section = M[1];
    } else if (Line.rfind(".SH OPTIONS", 0) == 0) {
      Section = "";
    } else if (Line.rfind(".SH", 0) == 0) {
      Section = "-";
    } else if (Term && Section != "-") {
      const std::string Words =
          Line.substr(Line.find(' ') == std::string::npos ? Line.size() : Line.find(' '));
      for (std::sregex_iterator I(Words.begin(), Words.end(), Option), E; I != E; ++I)
        R[Section].insert((*I)[1]);
    }
    Term = Line == ".TP";
  }
  return R;
}

std::string ReadPage(const std::string& Path) {
  const auto B = ReadFileBytes(Path);
  return {B.begin(), B.end()};
}
} // namespace

TEST(CliManual, EveryOptionOfHelpIsOnThePageAndNoOther) {
  const TOptions Page = PageOptions(ReadPage(KIVZIP_SOURCE_DIR "/cli/kivzip.1"));
  for (const std::string Command : {"", "list", "extract", "test"}) {
    const TCliRun H = RunKivzip(Command + " --help");
    ASSERT_EQ(H.Rc, 0) << Command;
    const auto Help = HelpOptions(H.Out);
    ASSERT_GE(Help.size(), 2u) << Command << ": the help's layout changed\n" << H.Out;
    const auto It = Page.find(Command);
    ASSERT_NE(It, Page.end()) << "no part of the page for \"" << Command << "\"";
    for (const auto& O : Help)
      EXPECT_TRUE(It->second.count(O)) << O << " of kivzip " << Command << " is not on the page";
    for (const auto& O : It->second)
      EXPECT_TRUE(Help.count(O)) << O << " is on the page but not in kivzip " << Command
                                 << " --help";
  }
}

TEST(CliManual, PageReadersFindNoFaults) {
  SKIP_WITHOUT_TOOL("man");
  for (const char* P : {"/cli/kivzip.1", "/demo/kivzip-demo.1"}) {
    std::string Out;
    const int Rc =
        RunCommand("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l " +
                       ShellQuote(std::string(KIVZIP_SOURCE_DIR) + P) + " 2>&1 >/dev/null",
                   &Out);
    EXPECT_EQ(Rc, 0) << P;
    EXPECT_EQ(Out, "") << P;
  }
}
