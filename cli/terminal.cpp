#include "cli/Commands.h"

#include "platform/Dialogs.h"
#include "platform/Text.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

void InstallTerminalDialogs() {
  SetMessageHandler([](const std::string& Text, TMsgDlgType, TMsgDlgButtons Buttons) {
    std::string Shown = ArchiveTextToUtf8(Text);
    for (char& C : Shown)
      if (C == '\r') C = ' ';
    std::fprintf(stderr, "kivzip: %s\n", Shown.c_str());
    // Nobody is asked from inside the component; the commands answer
    // overwrite questions themselves.
    return Buttons == mbYesNo ? mrNo : mrOk;
  });
}

bool StderrIsTerminal() {
  return ::isatty(2) == 1;
}
bool StdinIsTerminal() {
  return ::isatty(0) == 1;
}

std::string FailureWords(TKivError Code, const std::string& Detail) {
  if (!Detail.empty()) return Detail;
  switch (Code) {
  case errFOpen:
    return "cannot create the file";
  case errFWrite:
    return "write failed";
  case errUnknownCompression:
    return "unsupported compression method";
  case errUnsupported:
    return "unsupported entry";
  case errBadBlock:
    return "damaged data";
  case errIncompleteCodeSet:
    return "damaged data (incomplete code set)";
  case errBadLengths:
    return "damaged data (bad code lengths)";
  case errStackOverflow:
    return "damaged data (decoder stack overflow)";
  default:
    return KivErrorText(Code);
  }
}

const char* KindName(TArchiveKind Kind) {
  static const char* const Names[] = {"none", "unknown", "arj",      "arc", "lzh",
                                      "pak",  "rar",     "reserved", "zip", "zoo"};
  return Kind < std::size(Names) ? Names[Kind] : "unknown";
}

std::string AbsolutePath(const std::string& Path) {
  std::error_code Ec;
  const auto P = std::filesystem::absolute(Path, Ec);
  return Ec ? Path : P.string();
}

TProgressBar::TProgressBar(bool Enabled) : FEnabled(Enabled && StderrIsTerminal()), FStart(Now()) {}

TProgressBar::~TProgressBar() {
  Clear();
}

void TProgressBar::Update(int64_t Done, int64_t Total, const std::string& Label) {
  if (!FEnabled) return;
  const double T = Now();
  // Quick work shows nothing; after that, at most ten redraws a second.
  if (T - FStart < 0.5 || T - FLast < 0.1) return;
  FLast = T;
  const int Width = 30;
  const double Frac = Total > 0 ? std::min(1.0, double(Done) / double(Total)) : 0.0;
  const int Filled = int(Frac * Width);
  std::string Bar(size_t(Filled), '#');
  Bar.resize(Width, '-');
  std::string Name = ArchiveTextToUtf8(Label);
  if (Name.size() > 40) Name = "..." + Name.substr(Name.size() - 37);
  std::fprintf(stderr, "\r[%s] %3d%% %-40s", Bar.c_str(), int(Frac * 100), Name.c_str());
  std::fflush(stderr);
  FShown = true;
}

void TProgressBar::Clear() {
  if (!FShown) return;
  std::fprintf(stderr, "\r%*s\r", 80, "");
  std::fflush(stderr);
  FShown = false;
}

bool ReportDamagedDirectory(const std::string& Path, int64_t Declared, int64_t Found) {
  if (Declared <= Found) return false;
  std::fprintf(stderr, "kivzip: %s: directory damaged: %lld of %lld entries found\n",
               ArchiveTextToUtf8(Path).c_str(), (long long)Found, (long long)Declared);
  return true;
}
