// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialogs for a benchmark's window: message boxes (start-up without a sound
// device says so) never wait for a click; an error box is printed on stderr,
// and every question and file dialog is refused.

#include "platform/user_dialogs.h"

namespace bench {

class SilentDialogs : public platform::UserDialogs {
public:
    void ShowMessage(const QString &) override {}
    bool ConfirmYesNo(const QString &) override { return false; }
    void MessageBox(const QString &, platform::BoxIcon) override {}
    void ErrorBox(const QString &text) override;
    bool ExecuteFileDialog(platform::FileDialog &) override { return false; }
};

} // namespace bench
