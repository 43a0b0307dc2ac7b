// Which entries a NAME or an --exclude pattern names, as the component's
// selection understands them: a wildcard without "/" matches the entry's
// file name, one with "/" matches the whole stored path part by part.
#include "cli/Commands.h"

#include "platform/Paths.h"

namespace {
std::vector<std::string> PathParts(const std::string& S) {
  std::vector<std::string> R;
  size_t I = 0;
  while (I <= S.size()) {
    size_t J = S.find(PathDelim, I);
    if (J == std::string::npos) J = S.size();
    if (J > I) R.push_back(S.substr(I, J - I));
    I = J + 1;
  }
  return R;
}
} // namespace

bool PathMatches(const std::string& Stored, const std::string& Name) {
  const auto A = PathParts(CleanStoredPath(Stored)), B = PathParts(CleanStoredPath(Name));
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (!WildcardMatch(A[I], B[I])) return false;
  return true;
}

bool EntryMatches(const std::string& Stored, const std::string& Pattern) {
  if (Pattern.find('/') != std::string::npos) return PathMatches(Stored, Pattern);
  const auto Parts = PathParts(CleanStoredPath(Stored));
  return !Parts.empty() && WildcardMatch(Parts.back(), Pattern);
}

bool Excluded(const std::vector<std::string>& Patterns, const std::string& Stored) {
  for (const auto& P : Patterns)
    if (EntryMatches(Stored, P)) return true;
  return false;
}
