// Entry names: stored name -> target directory and file name, FileSpec test,
// totals; and the wildcard matcher.
#include "archive/KivZip.h"

#include "archive/ByteOrder.h"
#include "archive/kinds.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <climits>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

std::string SlashToBackslash(const std::string& S) {
  std::string R = S;
  for (char& C : R)
    if (IsPathDelimiter(C)) C = PathDelim;
  return R;
}

bool DirExists(const std::string& Path) {
  return DirectoryExists(Path);
}

void ForceDir(const std::string& Path) {
  std::string P = Path;
  if (!P.empty() && IsPathDelimiter(P.back())) P.pop_back();
  // Longer paths cannot be created here at all.
  if (P.size() >= PATH_MAX) return;
  // Go up to the deepest existing directory, then create downwards; no
  // recursion, since names come from archives and may nest deeply.
  std::vector<size_t> Missing;
  size_t End = P.size();
  while (End > 0) {
    const std::string Prefix = P.substr(0, End);
    if (IsTopLevelDir(Prefix) || DirExists(Prefix)) break;
    Missing.push_back(End);
    const size_t Cut = DirPartLength(Prefix);
    End = Cut > 0 ? Cut - 1 : 0;
    while (End > 0 && IsPathDelimiter(P[End - 1]) && !IsTopLevelDir(P.substr(0, End))) --End;
  }
  for (auto It = Missing.rbegin(); It != Missing.rend(); ++It) CreateDir(P.substr(0, *It));
}

std::string CleanStoredPath(const std::string& Stored) {
  size_t I = 0;
  // A DOS drive prefix ("C:") says nothing about where the entry belongs.
  if (Stored.size() >= 2 && Stored[1] == ':' &&
      ((Stored[0] >= 'A' && Stored[0] <= 'Z') || (Stored[0] >= 'a' && Stored[0] <= 'z')))
    I = 2;
  std::string Out;
  Out.reserve(Stored.size() - I);
  while (I < Stored.size()) {
    size_t J = I;
    while (J < Stored.size() && !IsPathDelimiter(Stored[J])) ++J;
    const bool Last = J == Stored.size();
    const std::string_view Part(Stored.data() + I, J - I);
    if (!Part.empty() && Part != "." && Part != "..") {
      Out += Part;
      if (!Last) Out += PathDelim;
    }
    I = J + 1;
  }
  return Out;
}

std::string TKivZipBase::ReadEntryName() {
  const TKindReader* R = KindReader(ArchiveKind);
  StoredName.clear();
  const std::string Name = R ? R->StoredName(*this) : std::string();
  return TakeEntryName(Name, StoredName);
}

std::string TKivZipBase::TakeEntryName(const std::string& Stored, std::string Whole) {
  EntryName = Stored;
  StoredName = Whole.empty() ? EntryName : std::move(Whole);
  for (char& C : StoredName)
    if (C == '\\') C = '/';
  if (EntryName.empty()) return {};
  SplitEntryPath(NameOnDisk ? NameOnDisk(EntryName) : EntryName);
  if (WildcardMatch(EntryName, FileSpec())) {
    AddToTotals();
    return EntryName;
  }
  EntryName.clear();
  return {};
}

namespace {
// The current directory, asked once per extraction.
const std::string& CurrentDir(TKivZipBase::TFolderCache& F, std::string& Scratch) {
  if (!F.Active) return Scratch = GetCurrentDir();
  if (!F.HaveCwd) {
    F.Cwd = GetCurrentDir();
    F.HaveCwd = true;
  }
  return F.Cwd;
}

// PathCrossesLink, with the folders already seen to be real directories in
// this extraction taken as such.
bool CrossesLink(TKivZipBase::TFolderCache& F, const std::string& Base, const std::string& Rel) {
  if (!F.Active) return PathCrossesLink(Base, Rel);
  std::string P = Base;
  size_t I = 0;
  while (I < Rel.size()) {
    size_t J = Rel.find(PathDelim, I);
    if (J == std::string::npos) J = Rel.size();
    if (J > I) {
      if (P.empty() || P.back() != PathDelim) P += PathDelim;
      P.append(Rel, I, J - I);
      if (!F.RealDirs.count(P)) {
        switch (ClassifyPath(P)) {
        case pkMissing:
          return false;
        case pkLink:
          return true;
        case pkDirectory:
          F.RealDirs.insert(P);
          break;
        case pkOther:
          break;
        }
      }
    }
    I = J + 1;
  }
  return false;
}
} // namespace

void TKivZipBase::SplitEntryPath(const std::string& Stored) {
  const std::string Path = CleanStoredPath(Stored);
  TargetThroughLink = false;
  std::string Scratch;
  switch (FExtractType) {
  case dirCurrent:
    FExtractDir = CurrentDir(Folders, Scratch);
    break;
  case dirUserDef:
    if (!FExtractDir.empty() &&
        (uint8_t(FExtractDir.front()) <= 32 || uint8_t(FExtractDir.back()) <= 32))
      FExtractDir = Trim(FExtractDir);
    break;
  case dirStored:
  default: {
    const std::string& Cwd = CurrentDir(Folders, Scratch);
    const std::string DirPart = ExtractFilePath(Path);
    FExtractDir = Cwd;
    if (FExtractDir.empty() || FExtractDir.back() != PathDelim) FExtractDir += PathDelim;
    FExtractDir += DirPart;
    // A link planted below the current directory would carry the entry
    // elsewhere; such a path is neither created nor written.
    TargetThroughLink = !DirPart.empty() && CrossesLink(Folders, Cwd, DirPart);
    break;
  }
  }
  if (!FExtractDir.empty() && !TargetThroughLink) {
    if (FExtractDir.back() != PathDelim) FExtractDir += PathDelim;
    if (!Folders.Active || FExtractDir != Folders.ExistingDir) {
      if (!DirExists(FExtractDir))
        ForceDir(FExtractDir);
      else if (Folders.Active)
        Folders.ExistingDir = FExtractDir;
    }
  }
  EntryName.assign(Path, DirPartLength(Path), 255);
}

void TKivZipBase::AddToTotals() {
  const TKindReader* R = KindReader(ArchiveKind);
  int64_t Packed = 0, Unpacked = 0;
  if (R && R->Sizes(*this, Packed, Unpacked)) {
    TotalPacked += Packed;
    TotalUnpacked += Unpacked;
  }
  ++KivZipUnit().MatchCount;
}

namespace {
// The matcher drops one trailing "." at every level of its recursion, so a
// sub-match is fixed by where both tails start and how deep it is (past the
// trailing dots the depth no longer matters). Remembering each sub-match keeps
// the work polynomial in the lengths.
class TWildcardMatcher {
public:
  TWildcardMatcher(const std::string& N, const std::string& P) : FN(N), FP(P) {
    while (FDotsN < FN.size() && FN[FN.size() - 1 - FDotsN] == '.') ++FDotsN;
    while (FDotsP < FP.size() && FP[FP.size() - 1 - FDotsP] == '.') ++FDotsP;
    FMaxDepth = std::max(FDotsN, FDotsP);
  }

  // Top level: the strings as given, file-name parts taken after the drop.
  bool Top() {
    std::string N = FN, P = FP;
    if (!N.empty() && N.back() == '.') N.pop_back();
    if (!P.empty() && P.back() == '.') P.pop_back();
    FN = ExtractFileName(N);
    FP = ExtractFileName(P);
    FDotsN = FDotsP = 0;
    while (FDotsN < FN.size() && FN[FN.size() - 1 - FDotsN] == '.') ++FDotsN;
    while (FDotsP < FP.size() && FP[FP.size() - 1 - FDotsP] == '.') ++FDotsP;
    FMaxDepth = std::max(FDotsN, FDotsP);
    return Body(0, FN.size(), 0, FP.size(), 0);
  }

private:
  static bool AllStars(const std::string& S, size_t B, size_t E) {
    if (B >= E) return false;
    for (size_t I = B; I < E; ++I)
      if (S[I] != '*') return false;
    return true;
  }
  static char Up(char C) { return C >= 'a' && C <= 'z' ? char(C - 32) : C; }

  // A recursive call on the tails starting at S and T, one level deeper.
  bool Call(size_t S, size_t EN, size_t T, size_t EP, size_t Depth) {
    if (S < EN && FN[EN - 1] == '.') --EN;
    if (T < EP && FP[EP - 1] == '.') --EP;
    const uint64_t Key = (uint64_t(S) << 40) | (uint64_t(T) << 16) | std::min(Depth, FMaxDepth);
    if (auto It = FMemo.find(Key); It != FMemo.end()) return It->second;
    const bool R = Body(S, EN, T, EP, Depth);
    FMemo.emplace(Key, R);
    return R;
  }

  bool Body(size_t I, size_t EN, size_t J, size_t EP, size_t Depth) {
    const bool EmptyN = I >= EN, EmptyP = J >= EP;
    if (EmptyN != EmptyP) return EmptyN ? AllStars(FP, J, EP) : AllStars(FN, I, EN);
    while (I < EN && J < EP) {
      if (FN[I] == '?' || FP[J] == '?') {
        ++I;
        ++J;
      } else if (FN[I] == '*') {
        ++I;
        if (I >= EN) return true;
        for (size_t K = J; K < EP; ++K)
          if (Call(I, EN, K, EP, Depth + 1)) return true;
        return false;
      } else if (FP[J] == '*') {
        ++J;
        if (J >= EP) return true;
        for (size_t K = I; K < EN; ++K)
          if (Call(K, EN, J, EP, Depth + 1)) return true;
        return false;
      } else if (Up(FN[I]) == Up(FP[J])) {
        ++I;
        ++J;
      } else {
        return false;
      }
    }
    if (I >= EN && J >= EP) return true;
    if (I >= EN) return AllStars(FP, J, EP);
    return AllStars(FN, I, EN);
  }

  std::string FN, FP;
  size_t FDotsN = 0, FDotsP = 0, FMaxDepth = 0;
  std::unordered_map<uint64_t, bool> FMemo;
};
} // namespace

bool WildcardMatch(const std::string& Name, const std::string& Pattern) {
  // The everyday "*" without building the matcher, once per entry of every
  // walk: it takes any file name that does not start with a wildcard of its
  // own (those, rare, go through the matcher's rules).
  if (Pattern.size() == 1 && Pattern[0] == '*') {
    if (!std::memchr(Name.data(), '*', Name.size()) && !std::memchr(Name.data(), '?', Name.size()))
      return true;
    size_t End = Name.size();
    if (End > 0 && Name[End - 1] == '.') --End;
    size_t Start = End;
    while (Start > 0 && !IsDirPartEnd(Name[Start - 1])) --Start;
    if (Start == End || (Name[Start] != '*' && Name[Start] != '?')) return true;
  }
  return TWildcardMatcher(Name, Pattern).Top();
}
