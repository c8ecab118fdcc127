// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Root may write every file, so a refusal to replace a file the user may
// not write shows only for an ordinary user. When the tests run as root,
// processes started through these helpers run as "nobody"; otherwise they
// run as the tester.

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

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

// Copies of what a process of the ordinary user's needs from the build, in a
// temporary folder that user may enter and read (mode 0755). The checkout,
// and the build tree in it, may lie in a folder that only its owner enters
// (root's home folder, mode 0700), which the ordinary user cannot reach.
class OrdinaryUserCopies {
public:
    OrdinaryUserCopies();
    OrdinaryUserCopies(const OrdinaryUserCopies &) = delete;
    OrdinaryUserCopies &operator=(const OrdinaryUserCopies &) = delete;

    // The folder, with a trailing '/'.
    QString Path() const;
    // Copies a file into the folder (under its own name unless one is
    // given), keeping its mode; a symbolic link is laid out again as a link
    // to the file it finally leads to. Answers the copy's path.
    QString Copy(const QString &file, const QString &name = QString()) const;
    // env fit for a process of the ordinary user's: a runtime folder
    // (XDG_RUNTIME_DIR) of that user's own, mode 0700, so that Qt makes none
    // in /tmp, and the sanitizers' suppression files named in their options
    // copied here, where that user may read them.
    QProcessEnvironment Environment(QProcessEnvironment env) const;

private:
    QTemporaryDir dir;
};
