// Archive bytes (names, comments, paths built from them) as display text:
// UTF-8 when they are valid UTF-8, code page 437 otherwise, so nothing turns
// into replacement characters.
#pragma once

#include "platform/Text.h"

#include <QString>
#include <string>

inline QString ArchiveText(const std::string& S) {
  return QString::fromStdString(ArchiveTextToUtf8(S));
}

// Message texts and comments break lines with carriage returns, as the
// classic desktop's boxes and memos do; "\r\r\n" is one break there too
// (Info-ZIP writes it for a comment typed with CR LF).
inline QString WithLineFeeds(QString S) {
  S.replace(QStringLiteral("\r\r\n"), QStringLiteral("\n"));
  S.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  S.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return S;
}
