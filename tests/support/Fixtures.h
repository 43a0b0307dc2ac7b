// The shared fixtures and their manifests of facts that peers report.
#pragma once

#include "tests/support/TestSupport.h"

#include <nlohmann/json.hpp>

struct TFixture {
  std::string Path;        // the archive
  nlohmann::json Manifest; // its *.expected.json
  std::string Name() const { return fs::path(Path).filename().string(); }
};

// Every fixture whose manifest says format F ("zip", "arj", ...), sorted.
std::vector<TFixture> FixturesOfFormat(const std::string& Format);
TFixture LoadFixture(const std::string& Relative);
// A manifest name: stored bytes (name_hex when not ASCII).
std::string ManifestName(const nlohmann::json& Entry);
// DOS date and time of a day count as the manifests write it.
std::string ManifestDate(TDateTime D);
// SHA-256 of a file as lower-case hex (through sha256sum).
std::string Sha256OfFile(const std::string& Path);
