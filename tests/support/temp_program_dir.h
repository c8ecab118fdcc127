// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A temporary program directory for window tests: the window's program path
// points into it (so its list store lives there), and the transcoder's files
// can be laid out in it as links to the built ones or as a stand-in.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The build's program directory (build/bin/), with a trailing '/'.
QString BuiltProgramDir();
// The transcoder's files in a program directory: Sibrelo.dll and the three
// libraries the window looks for beside it.
QStringList TranscoderFileNames();

class TempProgramDir {
public:
    TempProgramDir();
    ~TempProgramDir();

    // The directory, with a trailing '/'.
    QString Path() const;
    // Path of the list store (sibrelo.ini) in it.
    QString StorePath() const;
    // Links Sibrelo.dll and the three libraries to those in a program
    // directory: the build's, or a copy of them.
    void LinkRealTranscoder(const QString &from = BuiltProgramDir()) const;
    // Lays out a given executable as Sibrelo.dll, with the three library files beside it.
    void InstallTranscoder(const QString &executable) const;
    // Writes a file (creating folders) and answers its full path.
    QString WriteFile(const QString &relative, const QByteArray &content) const;

private:
    QTemporaryDir dir;
};
