// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transcoder's files and the two argument vectors the program runs it with.
#include <QString>
#include <QStringList>

// Program path, "-y", "-i", input, output: decode for playback and
// conversions from AMR (the output's extension picks the format).
QStringList PlainDecodeCommand(const QString &appDir, const QString &input, const QString &output);
// The same with "-ac 1 -ab 8 -ar 8000 -f amr -acodec amr_nb" before the output.
QStringList ToAmrCommand(const QString &appDir, const QString &input, const QString &output);
