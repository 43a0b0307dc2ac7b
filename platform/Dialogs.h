// Message boxes through one installable handler: the window installs a Qt
// one, the command-line tool a terminal one, tests a scripted one.
#pragma once

#include <functional>
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
// mbYesNoAll adds "Yes to All" and "No to All" for a question asked per file.
enum TMsgDlgButtons { mbOK, mbYesNo, mbYesNoAll };
enum TModalResult { mrNone = 0, mrOk = 1, mrYes = 6, mrNo = 7, mrNoToAll = 9, mrYesToAll = 10 };

using TMessageHandler =
    std::function<TModalResult(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons)>;

// Installs Handler and returns the one it replaces. An empty handler restores
// the default, which writes the text to stderr and answers OK or No.
TMessageHandler SetMessageHandler(TMessageHandler Handler);
TModalResult MessageDlg(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons);
