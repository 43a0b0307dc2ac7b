// Names and comments in archives are bytes: UTF-8 when they are valid UTF-8
// (which covers every entry that says so and is sound), otherwise the DOS code
// page 437.
#pragma once

#include <string>

bool IsValidUtf8(const std::string& S);
std::string Cp437ToUtf8(const std::string& S);
std::string ArchiveTextToUtf8(const std::string& S);

// Without the characters of code 0 to 32 at both ends.
std::string Trim(const std::string& S);
