/*
 * Gathers the helpers the tests share: guards that script message dialogs, create and remove a
 * scratch directory, or change the working directory, each undoing its change in its destructor;
 * small file, byte and string helpers; a raw deflate and a ZIP builder that lays out archives from
 * entry specs through TBytes; runners for shell commands and the command-line program; and
 * ListArchive, which walks an archive with TKivZip and collects what its events report. The guards
 * put back what they replaced only if they are destroyed in reverse order of creation.
 */
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <zlib.h>

// Installs a handler that records every message and returns the queued answers in order. FPrevious
// keeps the handler it replaced so that the destructor can restore it.
TScriptedDialogs::TScriptedDialogs() {
  FPrevious =
      SetMessageHandler([this](const std::string& Text, TMsgDlgType Type, TMsgDlgButtons B) {
        FShown.push_back({Text, Type, B});
        if (!FAnswers.empty()) {
          const TModalResult R = FAnswers.front();
          FAnswers.pop_front();
          return R;
        }
        // With no answer queued, an OK-only dialog gets mrOk and any other button set gets mrNo,
        // so unscripted questions are declined.
        return B == mbOK ? mrOk : mrNo;
      });
}

// Nested instances must be destroyed in reverse order; otherwise an outer one restores a handler
// that an inner one has already replaced.
TScriptedDialogs::~TScriptedDialogs() {
  SetMessageHandler(FPrevious);
}

std::vector<std::string> TScriptedDialogs::Texts() const {
  std::vector<std::string> T;
  for (const auto& S : FShown) T.push_back(S.Text);
  return T;
}

TScratchDir::TScratchDir() {
  // A single generator shared by all instances, seeded once, so that names drawn one after another
  // differ.
  static std::mt19937_64 Rng{std::random_device{}()};
  for (;;) {
    FPath = fs::temp_directory_path() / ("kivzip-test-" + std::to_string(Rng()));
    std::error_code Ec;
    // create_directory returns false when the path already exists, so a name clash draws a new
    // name and tries again.
    if (fs::create_directory(FPath, Ec)) break;
  }
}

TScratchDir::~TScratchDir() {
  std::error_code Ec;
  // Read-only files and directories inside must not stop the clean-up.
  for (auto It = fs::recursive_directory_iterator(FPath, Ec); !Ec && It != fs::end(It);
       It.increment(Ec))
    fs::permissions(It->path(), fs::perms::owner_all, fs::perm_options::add, Ec);
  // Errors go into Ec and are ignored, so a failed removal never throws from the destructor.
  fs::remove_all(FPath, Ec);
}

// The constructor throws if the change fails, because the throwing overload is used. The
// destructor restores FOld and ignores errors.
TChdir::TChdir(const fs::path& To) : FOld(fs::current_path()) {
  fs::current_path(To);
}
TChdir::~TChdir() {
  std::error_code Ec;
  fs::current_path(FOld, Ec);
}

std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  // A file that is missing or cannot be opened leaves the stream failed, and this yields an empty
  // vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(F), {});
}

std::string ReadFileText(const std::string& Path) {
  const auto B = ReadFileBytes(Path);
  return {B.begin(), B.end()};
}

void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream F(Path, std::ios::binary | std::ios::trunc);
  F.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

void WriteFileText(const std::string& Path, const std::string& Text) {
  WriteFileBytes(Path, std::vector<uint8_t>(Text.begin(), Text.end()));
}

std::vector<uint8_t> Bytes(const std::string& S) {
  return {S.begin(), S.end()};
}

bool Has(const std::string& Haystack, const std::string& Needle) {
  return Haystack.find(Needle) != std::string::npos;
}

// Packs the DOS date into the high 16 bits and the time into the low 16. For example, 2020-03-15
// 10:30:44 gives date (40<<9)|(3<<5)|15 = 20591 and time (10<<11)|(30<<5)|22 = 21462. Seconds are
// halved, so an odd second loses one. Nothing is masked, so each field must already fit its width.
uint32_t DosStamp(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  const uint32_t Date = uint32_t(((Year - 1980) << 9) | (Month << 5) | Day);
  const uint32_t Time = uint32_t((Hour << 11) | (Minute << 5) | (Second / 2));
  return (Date << 16) | Time;
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& In) {
  z_stream S{};
  // Level 9, a negative window of 15 for a raw deflate stream with no zlib header or checksum, and
  // memory level 9. Sizing the output with deflateBound lets the single Z_FINISH call finish the
  // stream.
  deflateInit2(&S, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> Out(deflateBound(&S, uLong(In.size())));
  S.next_in = const_cast<Bytef*>(In.data());
  S.avail_in = uInt(In.size());
  S.next_out = Out.data();
  S.avail_out = uInt(Out.size());
  deflate(&S, Z_FINISH);
  Out.resize(S.total_out);
  deflateEnd(&S);
  return Out;
}

std::string FixturesDir() {
  const fs::path P = KIVZIP_FIXTURES_DIR;
  std::error_code Ec;
  // Returns an empty string when the fixtures have no "made" subdirectory. FixturePath does not
  // check for this.
  return fs::is_directory(P / "made", Ec) ? P.string() : std::string();
}

std::string FixturePath(const std::string& Relative) {
  return FixturesDir() + "/" + Relative;
}

// Captures only standard output, appending it to Out if Out is given. Returns -1 when popen fails
// or the child did not exit normally, and the exit status otherwise.
int RunCommand(const std::string& Cmd, std::string* Out) {
  FILE* P = ::popen(Cmd.c_str(), "r");
  if (!P) return -1;
  char Buf[4096];
  size_t N;
  while ((N = std::fread(Buf, 1, sizeof Buf, P)) > 0)
    if (Out) Out->append(Buf, N);
  const int St = ::pclose(P);
  return WIFEXITED(St) ? WEXITSTATUS(St) : -1;
}

bool HaveTool(const std::string& Name) {
  // command -v exits with 0 only when the shell can find the name.
  return RunCommand("command -v " + ShellQuote(Name) + " >/dev/null 2>&1") == 0;
}

// Wraps S in single quotes and writes each quote inside as '\'' . For example, it's becomes
// 'it'\''s'.
std::string ShellQuote(const std::string& S) {
  std::string R = "'";
  for (char C : S) R += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return R + "'";
}

// Args are pasted in unquoted, so the caller quotes them. Prefix goes in front of the program
// path. Standard input comes from /dev/null and standard error goes to a file in a scratch
// directory, which is read back before Tmp is removed on return.
TCliRun RunKivzip(const std::string& Args, const std::string& Cwd, const std::string& Prefix) {
  TScratchDir Tmp;
  const std::string Cmd = (Cwd.empty() ? "" : "cd " + ShellQuote(Cwd) + " && ") + Prefix +
                          ShellQuote(KIVZIP_CLI_PATH) + " " + Args + " </dev/null 2>" +
                          ShellQuote(Tmp / "err");
  TCliRun R;
  R.Rc = RunCommand(Cmd, &R.Out);
  const auto E = ReadFileBytes(Tmp / "err");
  R.Err.assign(E.begin(), E.end());
  return R;
}

// Appends values little-endian: u16(0x1234) adds 0x34 and then 0x12, and u32 is two u16 calls with
// the low half first.
TBytes& TBytes::u8(unsigned V) {
  FB.push_back(uint8_t(V));
  return *this;
}
TBytes& TBytes::u16(unsigned V) {
  return u8(V & 0xFF).u8((V >> 8) & 0xFF);
}
TBytes& TBytes::u32(uint32_t V) {
  return u16(V & 0xFFFF).u16(V >> 16);
}
TBytes& TBytes::str(const std::string& S) {
  FB.insert(FB.end(), S.begin(), S.end());
  return *this;
}
TBytes& TBytes::raw(const std::vector<uint8_t>& B) {
  FB.insert(FB.end(), B.begin(), B.end());
  return *this;
}
TBytes& TBytes::zeros(size_t N) {
  FB.insert(FB.end(), N, 0);
  return *this;
}
// Overwrites four bytes already written, little-endian. The bytes At to At+3 must already exist.
void TBytes::put32(size_t At, uint32_t V) {
  for (int I = 0; I < 4; ++I) FB[At + size_t(I)] = uint8_t(V >> (8 * I));
}

uint32_t Crc32Of(const std::vector<uint8_t>& B) {
  return uint32_t(::crc32(0, B.data(), uInt(B.size())));
}

std::vector<uint8_t> BuildZip(const std::vector<TZipEntrySpec>& Entries,
                              const std::string& ArchiveComment) {
  TBytes Out, Central;
  for (const auto& E : Entries) {
    // A nonzero E.Crc is used as given. Otherwise only stored entries (method 0) get a computed
    // CRC, and any other method gets 0.
    const uint32_t Crc = E.Crc ? E.Crc : (E.Method == 0 ? Crc32Of(E.Data) : 0);
    // A negative Unpacked means the data are stored as they are, so its length is used.
    const uint32_t Unpacked = uint32_t(E.Unpacked < 0 ? int64_t(E.Data.size()) : E.Unpacked);
    const uint32_t Offset = uint32_t(Out.size());
    // The local header is written with an extra-field length of 0; E.Extra and E.Comment go only
    // into the central record.
    Out.u32(0x04034B50).u16(20).u16(E.Flags).u16(E.Method).u32(E.DosTime).u32(Crc);
    Out.u32(uint32_t(E.Data.size())).u32(Unpacked).u16(unsigned(E.Name.size())).u16(0);
    Out.str(E.Name).raw(E.Data);
    Central.u32(0x02014B50).u16(E.MadeBy).u16(20).u16(E.Flags).u16(E.Method).u32(E.DosTime);
    Central.u32(Crc).u32(uint32_t(E.Data.size())).u32(Unpacked).u16(unsigned(E.Name.size()));
    Central.u16(unsigned(E.Extra.size())).u16(unsigned(E.Comment.size())).u16(0).u16(0);
    // Offset points this central record back at the local header written just above.
    Central.u32(E.ExternalAttr).u32(Offset).str(E.Name).str(E.Extra).str(E.Comment);
  }
  const uint32_t CdOffset = uint32_t(Out.size());
  Out.raw(Central.bytes());
  // End record: disk numbers 0, the entry count twice, then the directory's size and offset, then
  // the comment length and the comment itself.
  Out.u32(0x06054B50).u16(0).u16(0).u16(unsigned(Entries.size())).u16(unsigned(Entries.size()));
  Out.u32(uint32_t(Central.size())).u32(CdOffset).u16(unsigned(ArchiveComment.size()));
  Out.str(ArchiveComment);
  return Out.bytes();
}

std::vector<std::string> EntryNames(const TListing& L) {
  std::vector<std::string> N;
  for (const auto& E : L.Entries) N.push_back(E.Name);
  return N;
}

// Each OnRead call appends a copy of the component's current-entry fields. OnTotals stores the
// totals and the archive comment and sets TotalsFired, so a test can tell whether it fired at all.
// Both handlers capture L by reference and stay installed on Zip after this returns.
TListing ListArchive(TKivZip& Zip, const std::string& Path) {
  TListing L;
  Zip.OnRead = [&](TObject*& Sender) {
    auto& Z = *static_cast<TKivZip*>(Sender);
    L.Entries.push_back({Z.EntryName, Z.StoredName, Z.ExtractDir(), Z.MethodName, Z.FileComment,
                         Z.PackedSize, Z.UnpackedSize, Z.FileCrc, Z.Ratio, Z.MethodCode,
                         Z.VersionMadeBy, Z.VersionNeeded, Z.InternalAttr, Z.ExternalAttr,
                         Z.FileDate});
  };
  Zip.OnTotals = [&](TObject*& Sender, int32_t NumFiles) {
    auto& Z = *static_cast<TKivZip*>(Sender);
    L.TotalsFired = true;
    L.NumFiles = NumFiles;
    L.TotalPacked = Z.PackedSize;
    L.TotalUnpacked = Z.UnpackedSize;
    L.TotalRatio = Z.Ratio;
    L.ArchiveComment = Z.ArchiveComment;
  };
  Zip.SetFileName(Path);
  L.Result = Zip.Activate();
  L.CutShort = Zip.ArchiveCutShort;
  return L;
}
