// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one seam through which the program asks the user anything: message
// boxes and file dialogs. The program runs the real Qt dialogs; a test
// installs its own UserDialogs to script the answers and read every message.

#include <QString>

namespace platform {

class FileDialog;

enum class BoxIcon { Error, Information };

class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // Plain box with an OK button, captioned with the application title.
    virtual void ShowMessage(const QString &text) = 0;
    // Confirmation with Yes and No; true for Yes.
    virtual bool ConfirmYesNo(const QString &text) = 0;
    // Box with an icon and no caption of its own, owned by the main window.
    // It returns once closed; the main window stays usable meanwhile, and
    // closing it ends the program all the same.
    virtual void MessageBox(const QString &text, BoxIcon icon) = 0;
    // Default error box for an error that escaped a handler: its text,
    // error icon, OK, the application title as caption.
    virtual void ErrorBox(const QString &text) = 0;
    // Runs a file dialog modally. On confirmation sets dialog.FileName and
    // answers true; on cancel leaves the dialog as it was and answers false.
    virtual bool ExecuteFileDialog(FileDialog &dialog) = 0;
};

// The seam in force: the Qt dialogs unless a test installed its own.
UserDialogs &Dialogs();
// Installs a seam (nullptr restores the Qt dialogs). The caller keeps ownership.
void SetDialogs(UserDialogs *dialogs);

// The default error box's text: a full stop is added when the last
// character's code is above that of the full stop.
QString ErrorBoxText(const QString &message);

} // namespace platform
