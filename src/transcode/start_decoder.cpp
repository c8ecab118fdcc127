// SPDX-License-Identifier: GPL-3.0-or-later
// Launching a transcoder job: a hidden child whose standard output and
// error go into one pipe, polled by the window's timer.
#include "app/amr_form.h"

#include "platform/log_categories.h"
#include "platform/user_dialogs.h"
#include "transcode/job_handles.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <cerrno>
#include <cstring>

void TAMRForm::StartDecoder(const QStringList &command) {
    LogPanel->setText(QStringLiteral("Start decode audio ..."));

    // One job at a time: a child that still runs is ended before the new
    // pipes are made, and the earlier job's handles are released.
    TerminateRunningChild(*this);
    ReleaseJobHandles(*this);
    FJobTranscript.Start(command);

    if (LogPanel->isHidden()) {
        EnableControls(false);
        QCoreApplication::processEvents();
    }

    FSecurity = platform::SecurityAttributes{12, nullptr, true};
    // Without both pipes no child starts: it would be given no pipe ends at all.
    const bool piped = platform::CreatePipe(FReadPipe, FWritePipe) && platform::CreatePipe(FInputRead, FInputWrite);
    FSecurity = platform::SecurityAttributes{12, nullptr, true};

    // The argument vector goes to the child whole: no shell, no re-splitting.
    std::vector<std::string> argv;
    argv.reserve(size_t(command.size()));
    for (const QString &arg : command)
        argv.push_back(QFile::encodeName(arg).toStdString());

    // Our copy of the output pipe's write end stays open while the job runs,
    // so the pipe never reports its end: the end of a job is read from the
    // child's exit code alone.
    if (piped && platform::CreateProcess(argv, FInputRead, FWritePipe, FProcessInfo)) {
        // A timer that runs already keeps its rhythm: start() would restart
        // the second and put off the next tick.
        if (!Timer->isActive())
            Timer->start();
        return;
    }
    const int error = errno;
    qCInfo(lcTranscode, "can't start the transcoder (%s): %s", std::strerror(error),
           qUtf8Printable(FJobTranscript.CommandText()));
    ReleaseJobHandles(*this);
    // The earlier job's child, if any, was ended above: nothing is left for
    // the timer to poll.
    Timer->stop();
    if (!LogPanel->isHidden())
        EnableControls(true);
    platform::Dialogs().ShowMessage(QStringLiteral("Can't start decode process."));
}
