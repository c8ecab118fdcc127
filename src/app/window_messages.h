// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's message texts that more than one command shows, each kept
// once here so the commands cannot drift apart. The texts are the program's
// own, misspelling included.

#include <QString>

// An exception that carries no text of its own.
inline QString UnknownErrorMessage() { return QStringLiteral("Unknown error"); }
// No free name for a temporary file (path shows where it was sought).
inline QString CantCreateTempFileMessage(const QString &path) {
    return QStringLiteral("Can't create temp file \"") + path + QStringLiteral("\".");
}
inline QString NoRowSelectedMessage() { return QStringLiteral("Please select one AMR file."); }
inline QString TranscoderFilesMissingMessage() {
    return QStringLiteral("Deocder files missed, software need re-install.");
}
// The source file of a job is gone.
inline QString NotExistsMessage(const QString &path) {
    return QStringLiteral("Not exists \"") + path + QStringLiteral("\"");
}
