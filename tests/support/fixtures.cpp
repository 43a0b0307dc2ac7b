/*
 * Finds fixture archives through their *.expected.json manifests under the fixtures directory,
 * reads manifest names and dates, and hashes files through sha256sum.
 */
#include "tests/support/Fixtures.h"

#include <algorithm>
#include <fstream>

// Scans the made and public directories, not their subdirectories; the archive path is the
// manifest path without the suffix, so x.zip.expected.json gives x.zip. No fixtures directory
// gives an empty list.
std::vector<TFixture> FixturesOfFormat(const std::string& Format) {
  std::vector<TFixture> Out;
  const std::string Root = FixturesDir();
  if (Root.empty()) return Out;
  for (const char* Sub : {"made", "public"})
    for (const auto& E : fs::directory_iterator(fs::path(Root) / Sub)) {
      const std::string P = E.path().string();
      const std::string Suffix = ".expected.json";
      if (P.size() <= Suffix.size() ||
          P.compare(P.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
        continue;
      std::ifstream In(P);
      nlohmann::json J = nlohmann::json::parse(In);
      if (J.value("format", "") == Format)
        Out.push_back({P.substr(0, P.size() - Suffix.size()), J});
    }
  std::sort(Out.begin(), Out.end(),
            [](const TFixture& A, const TFixture& B) { return A.Path < B.Path; });
  return Out;
}

TFixture LoadFixture(const std::string& Relative) {
  const std::string P = FixturePath(Relative);
  std::ifstream In(P + ".expected.json");
  return {P, nlohmann::json::parse(In)};
}

std::string ManifestName(const nlohmann::json& Entry) {
  if (Entry.contains("name_hex")) {
    const std::string Hex = Entry["name_hex"];
    std::string Out;
    // Hex pairs become bytes: 4142 gives AB; an odd last digit is dropped.
    for (size_t I = 0; I + 1 < Hex.size(); I += 2)
      Out += char(std::stoi(Hex.substr(I, 2), nullptr, 16));
    return Out;
  }
  return Entry.value("name", "");
}

std::string ManifestDate(TDateTime D) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", D);
}

std::string Sha256OfFile(const std::string& Path) {
  std::string Out;
  RunCommand("sha256sum " + ShellQuote(Path), &Out);
  // The digest is the first 64 characters of the output; the exit status is not checked.
  return Out.substr(0, 64);
}
