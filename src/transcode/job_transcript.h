// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a transcoder job leaves for diagnosis: its command line, how its
// child ended and the end of what it printed, whose last line holds the
// transcoder's own reason when it fails. Only the log reads it.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class JobTranscript {
public:
    // A new job: its command; what an earlier job left is forgotten.
    void Start(const QStringList &command);
    // Bytes the child printed, as they are read.
    void Append(const char *bytes, qsizetype size);
    // The child's exit code; none when it could not be read.
    void SetExitCode(std::optional<uint32_t> code) { exitCode = code; }

    // The command as a shell would take it, each argument quoted where needed.
    QString CommandText() const;
    // The last line with any text on it that the child printed; empty if none.
    QString LastLine() const;
    std::optional<uint32_t> ExitCode() const { return exitCode; }

private:
    QStringList command;
    QByteArray tail; // the last bytes printed, enough for a line or two
    std::optional<uint32_t> exitCode;
};
