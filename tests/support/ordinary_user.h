// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Root may write every file, so a refusal to replace a file the user may
// not write shows only for an ordinary user. When the tests run as root,
// processes started through these helpers run as "nobody"; otherwise they
// run as the tester.

#include <QString>

class QProcess;

bool RunningAsRoot();
// Makes the process drop to the ordinary user before it executes.
void StartAsOrdinaryUser(QProcess &process);
// Lets the ordinary user create files in a folder (mode 0777).
void OpenToOrdinaryUser(const QString &folder);
// Makes the ordinary user the owner of a file.
void GiveToOrdinaryUser(const QString &path);

// While it lives, this thread's file access is checked as the ordinary
// user's when the tests run as root (setfsuid acts on the calling thread
// only), so a folder made read-only refuses the window's own calls too.
class OrdinaryUserFileAccess {
public:
    OrdinaryUserFileAccess();
    ~OrdinaryUserFileAccess();
    OrdinaryUserFileAccess(const OrdinaryUserFileAccess &) = delete;
    OrdinaryUserFileAccess &operator=(const OrdinaryUserFileAccess &) = delete;
};
