// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the transcoder's output and finding text in it.
#include "app/amr_form.h"

#include "platform/process.h"

#include <QByteArray>
#include <cstring>

// Drains the pipe in chunks of FBufSize bytes and keeps only the last chunk:
// progress lines repeat, so the newest one is all that is shown. No read is
// issued once nothing is waiting, so the GUI thread never blocks here.
void TAMRForm::ReadPipeText(platform::PipeHandle pipe, QString &text) {
    text.clear();
    if (FBufSize == 0 || platform::BytesWaiting(pipe) == 0)
        return;
    QByteArray buffer(qsizetype(FBufSize) + 1, '\0');
    long got = 0;
    do {
        got = platform::ReadPipe(pipe, buffer.data(), FBufSize);
        if (got > 0) {
            FJobTranscript.Append(buffer.constData(), qsizetype(got));
            buffer[qsizetype(got)] = '\0';
            // The console's code page and the narrow one are both the
            // locale's UTF-8, so the text converts as it is, up to a NUL.
            text = QString::fromLocal8Bit(buffer.constData(), qsizetype(std::strlen(buffer.constData())));
        }
    } while (got == long(FBufSize) && platform::BytesWaiting(pipe) > 0);
}

int32_t TAMRForm::PosFrom(const QString &find, const QString &text, int32_t start) {
    if (find.isEmpty() || start < 1 || start > text.size())
        return 0;
    const qsizetype found = text.indexOf(find, start - 1);
    return found < 0 ? 0 : int32_t(found + 1);
}
