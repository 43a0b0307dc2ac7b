/*
 * Routes every message box through one stored handler; with none installed, MessageDlg prints the
 * text to stderr and answers OK for a plain box and No for any question.
 */
#include "platform/Dialogs.h"

#include <cstdio>
#include <utility>

namespace {
TMessageHandler& CurrentHandler() {
  static TMessageHandler Handler;
  return Handler;
}
} // namespace

TMessageHandler SetMessageHandler(TMessageHandler Handler) {
  return std::exchange(CurrentHandler(), std::move(Handler));
}

TModalResult MessageDlg(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) {
  if (auto& H = CurrentHandler()) return H(Text, Type, Buttons);
  std::fprintf(stderr, "%s\n", Text.c_str());
  return Buttons == mbOK ? mrOk : mrNo;
}
