/*
 * Prepares archive text for a terminal and talks to the user over stdin and stderr. Names are
 * escaped so their control bytes print as text. Component message boxes are queued instead of
 * asked. Passwords are read with echo off, and only when none was given and stdin is a terminal. A
 * one-line progress display on stderr starts after half a second, redraws at most ten times a
 * second, and is erased by Clear or the destructor.
 */
#include "cli/Commands.h"

#include "platform/Dialogs.h"
#include "platform/Text.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace {
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

std::string Shown(const std::string& ArchiveText) {
  const std::string S = ArchiveTextToUtf8(ArchiveText);
  std::string Out;
  Out.reserve(S.size());
  char Hex[8];
  for (size_t I = 0; I < S.size(); ++I) {
    const auto C = static_cast<unsigned char>(S[I]);
    // Past the end Next is 0, so a trailing lone 0xC2 byte is copied as it is.
    const auto Next = I + 1 < S.size() ? static_cast<unsigned char>(S[I + 1]) : 0u;
    if (C < 0x20 || C == 0x7F) {
      std::snprintf(Hex, sizeof Hex, "\\x%02x", C);
      Out += Hex;
    } else if (C == 0xC2 && Next >= 0x80 && Next <= 0x9F) {
      // U+0080 to U+009F: C1 controls, which terminals obey like ESC [.
      std::snprintf(Hex, sizeof Hex, "\\u%04x", Next);
      Out += Hex;
      // Skips the continuation byte, which the escape above already stands for.
      ++I;
    } else {
      Out += char(C);
    }
  }
  return Out;
}

void InstallTerminalDialogs() {
  SetMessageHandler([](const std::string& Text, TMsgDlgType, TMsgDlgButtons Buttons) {
    QueueBox(Text);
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

namespace {
// One line from the terminal with echo off; false at end of input.
bool ReadSecretLine(std::string& Line) {
  termios Old{};
  // tcgetattr fails when stdin is not a terminal; echo is then left alone and the line is read
  // plainly.
  const bool Tty = ::tcgetattr(0, &Old) == 0;
  if (Tty) {
    termios Quiet = Old;
    Quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(0, TCSAFLUSH, &Quiet);
  }
  const bool Got = static_cast<bool>(std::getline(std::cin, Line));
  // The saved settings come back even at end of input; TCSAFLUSH also drops input not yet read.
  if (Tty) ::tcsetattr(0, TCSAFLUSH, &Old);
  // The user's Enter was not echoed, so the newline is written here.
  std::fputc('\n', stderr);
  return Got;
}
} // namespace

void SetUpPasswords(TKivZip& Zip, bool Given, const std::string& Password,
                    const std::function<void()>& BeforeAsking) {
  Zip.SetPassword(Password);
  // The given password is set first, and the prompt is installed only when it can be answered.
  if (Given || !StdinIsTerminal()) return; // a wrong given password fails its entries
  Zip.OnPassword = [BeforeAsking](TObject*&, const std::string& Name, std::string& Pw,
                                  bool& Cancel) {
    if (BeforeAsking) BeforeAsking();
    // Which prompt appears depends only on whether Pw already holds a value.
    std::fprintf(stderr, "%s %s: ", Pw.empty() ? "password for" : "wrong password; again for",
                 ArchiveTextToUtf8(Name).c_str());
    std::fflush(stderr);
    std::string Line;
    // Both end of input and an empty line cancel the entry.
    if (!ReadSecretLine(Line) || Line.empty())
      Cancel = true;
    else
      Pw = Line;
  };
}

const char* KindName(TArchiveKind Kind) {
  static const char* const Names[] = {"none", "unknown", "arj",      "arc", "lzh",
                                      "pak",  "rar",     "reserved", "zip", "zoo"};
  // Kinds past the table's end get "unknown" as well.
  return Kind < std::size(Names) ? Names[Kind] : "unknown";
}

std::string AbsolutePath(const std::string& Path) {
  std::error_code Ec;
  const auto P = std::filesystem::absolute(Path, Ec);
  // If the path cannot be resolved, it is returned unchanged.
  return Ec ? Path : P.string();
}

// When stderr is redirected, nothing is drawn, so no carriage-return lines end up in the output.
TProgressBar::TProgressBar(bool Enabled) : FEnabled(Enabled && StderrIsTerminal()), FStart(Now()) {}

TProgressBar::~TProgressBar() {
  Clear();
}

bool TProgressBar::Due() {
  if (!FEnabled) return false;
  const double T = Now();
  // Quick work shows nothing; after that, at most ten redraws a second.
  if (T - FStart < 0.5 || T - FLast < 0.1) return false;
  FLast = T;
  return true;
}

void TProgressBar::Note(const std::string& Head, const std::string& Label) {
  if (!Due()) return;
  std::string Name = Shown(Label);
  // The name gets the rest of a 79-column line, or 19 columns when Head is 60 or more. For
  // example, a 20-byte Head leaves Room 59.
  const size_t Room = Head.size() < 60 ? 79 - Head.size() : 19;
  if (Name.size() > Room) {
    // Keeps the last Room-3 bytes after "...", then moves past UTF-8 continuation bytes. A 70-byte
    // name with Room 59 gets Cut 14, so 56 bytes follow "...".
    size_t Cut = Name.size() - (Room - 3);
    while (Cut < Name.size() && (static_cast<unsigned char>(Name[Cut]) & 0xC0) == 0x80) ++Cut;
    Name = "..." + Name.substr(Cut);
  }
  // Padding to Room overwrites whatever remains of a longer previous line.
  std::fprintf(stderr, "\r%s%-*s", Head.c_str(), int(Room), Name.c_str());
  std::fflush(stderr);
  FShown = true;
}

void TProgressBar::Update(int64_t Done, int64_t Total, const std::string& Label) {
  if (!Due()) return;
  const int Width = 30;
  // For example, Done 50 of Total 200 gives Frac 0.25, 7 '#' marks (int of 7.5) and "25%"; a Total
  // of 0 or less shows an empty bar.
  const double Frac = Total > 0 ? std::min(1.0, double(Done) / double(Total)) : 0.0;
  const int Filled = int(Frac * Width);
  std::string Bar(size_t(Filled), '#');
  Bar.resize(Width, '-');
  std::string Name = Shown(Label);
  // Names longer than 40 bytes keep "..." and about their last 37 bytes.
  if (Name.size() > 40) {
    // Cut at a character boundary.
    size_t Cut = Name.size() - 37;
    while (Cut < Name.size() && (static_cast<unsigned char>(Name[Cut]) & 0xC0) == 0x80) ++Cut;
    Name = "..." + Name.substr(Cut);
  }
  std::fprintf(stderr, "\r[%s] %3d%% %-40s", Bar.c_str(), int(Frac * 100), Name.c_str());
  std::fflush(stderr);
  FShown = true;
}

void TProgressBar::Clear() {
  if (!FShown) return;
  // Eighty spaces between two carriage returns blank the line and leave the cursor at its start.
  std::fprintf(stderr, "\r%*s\r", 80, "");
  std::fflush(stderr);
  FShown = false;
}

bool ReportDamagedDirectory(const std::string& Path, int64_t Declared, int64_t Found) {
  // Reports only when fewer entries were found than declared; the result says whether a report was
  // made.
  if (Declared <= Found) return false;
  Say(Path, "directory damaged: " + std::to_string(Found) + " of " + std::to_string(Declared) +
                " entries found");
  return true;
}
