// Names and comments in archives are bytes: UTF-8 when they are valid UTF-8
// (which covers every entry that says so and is sound), otherwise the DOS code
// page 437.
#pragma once

#include <string>

bool IsValidUtf8(const std::string& S);
std::string Cp437ToUtf8(const std::string& S);
std::string ArchiveTextToUtf8(const std::string& S);
// Japanese names of old LZH archives: true with Out set when S holds a byte
// above 0x7F and is sound Shift-JIS (Windows code page 932, where 0x5C is the
// backslash and may also be the second byte of a character).
bool ShiftJisToUtf8(const std::string& S, std::string& Out);
// UTF-16 code units as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& S);

// Without the characters of code 0 to 32 at both ends.
std::string Trim(const std::string& S);
