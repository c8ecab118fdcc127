// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test helpers around the stand-in transcoder: its scripts, and waiting on
// and inspecting its processes without disturbing the process layer.

#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>

// Path of the built stand-in program.
QString StandinProgram();

// Writes a stand-in script (one command a line) to path; the script file is
// the job's input, named after "-i".
void WriteScript(const QString &path, const QStringList &lines);

// Polls cond every few milliseconds, without pumping events, for up to
// timeoutMs. Answers the last result.
bool WaitUntil(const std::function<bool()> &cond, int timeoutMs = 10000);

// The child has ended (it may still wait to be reaped); checked without
// reaping it.
bool HasEnded(pid_t pid);
// The child has been reaped: it is no longer a child of this process.
bool IsReaped(pid_t pid);

// Bytes of a file, empty when it cannot be read.
QByteArray ReadAll(const QString &path);
