// SPDX-License-Identifier: GPL-3.0-or-later
#include "transcode/job_transcript.h"

#include <QRegularExpression>

namespace {

// Enough for the transcoder's longest message line and the one before it.
constexpr qsizetype kTailBytes = 4096;

QString ShellQuoted(const QString &argument) {
    // The pattern needs at least one character, so an empty argument is quoted as '' and stays
    // visible in the command.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./=:,+@%-]+$"));
    if (plain.match(argument).hasMatch())
        return argument;
    QString quoted = argument;
    // Nothing can be escaped inside single quotes, so each one closes the quoting, adds an escaped
    // quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

void JobTranscript::Start(const QStringList &jobCommand) {
    command = jobCommand;
    tail.clear();
    exitCode.reset();
}

void JobTranscript::Append(const char *bytes, qsizetype size) {
    if (size <= 0)
        return;
    tail.append(bytes, size);
    // The oldest bytes go first: 4000 kept plus 1000 new drops 904. The tail may therefore begin
    // in the middle of a line.
    if (tail.size() > kTailBytes)
        tail.remove(0, tail.size() - kTailBytes);
}

QString JobTranscript::CommandText() const {
    QStringList quoted;
    for (const QString &argument : command)
        quoted.append(ShellQuoted(argument));
    return quoted.join(u' ');
}

QString JobTranscript::LastLine() const {
    // Progress lines end in a carriage return, messages in a line feed.
    static const QRegularExpression lineEnd(QStringLiteral("[\r\n]"));
    const QStringList lines = QString::fromLocal8Bit(tail).split(lineEnd, Qt::SkipEmptyParts);
    // Walked from the newest line back, passing over lines that hold only blanks.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line)
        if (!line->trimmed().isEmpty())
            return line->trimmed();
    return {};
}
