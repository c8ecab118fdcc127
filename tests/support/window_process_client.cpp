// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/window_process_client.h"

#include "support/ordinary_user.h"
#include "support/temp_program_dir.h"

#include <QDeadlineTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// How a process that did not answer stands, for a failing test's message.
std::string Standing(const QProcess &process) {
    // Exit status and exit code mean something only once the process has ended, so a running one
    // is ruled out first.
    if (process.state() != QProcess::NotRunning)
        return "it still runs";
    if (process.exitStatus() == QProcess::CrashExit)
        return "it ended: " + process.errorString().toStdString();
    return "it ended with exit code " + std::to_string(process.exitCode());
}

} // namespace

WindowProcess::WindowProcess(const QString &tmpdir, bool ordinaryUser, const QString &programPath,
                             const std::optional<QString> &logRules, const QProcessEnvironment &extraEnv) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Later inserts replace earlier ones: extraEnv overrides what the test inherited, while tmpdir
    // and any logRules override extraEnv.
    env.insert(extraEnv);
    env.insert(QStringLiteral("TMPDIR"), tmpdir);
    // Without logRules the variable stays as inherited or as extraEnv set it.
    if (logRules && logRules->isEmpty())
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
    else if (logRules)
        env.insert(QStringLiteral("QT_LOGGING_RULES"), *logRules);
    QString program = QStringLiteral(SIBRELO_WINDOW_PROCESS);
    if (ordinaryUser) {
        copies = std::make_unique<OrdinaryUserCopies>();
        program = copies->Copy(program);
        for (const QString &name : TranscoderFileNames())
            copies->Copy(BuiltProgramDir() + name);
        env = copies->Environment(env);
        env.insert(QStringLiteral("SIBRELO_TEST_TRANSCODER_DIR"), copies->Path());
        if (RunningAsRoot())
            env.insert(QStringLiteral("HOME"), tmpdir);
        process.setWorkingDirectory(copies->Path());
        StartAsOrdinaryUser(process);
    }
    process.setProcessEnvironment(env);
    // Standard output stays apart from standard error in both modes, so log text written there
    // can't land among the lines Answer() reads.
    process.setProcessChannelMode(logRules ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
    QStringList arguments;
    if (!programPath.isEmpty())
        arguments.append(programPath);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "the window process did not start: " << process.errorString().toStdString();
        return;
    }
    // The window writes "ready" before it reads commands; taking that line here keeps the first
    // Answer() paired with the first Send().
    const QString ready = Answer();
    EXPECT_EQ(ready, "ready") << Standing(process);
}

WindowProcess::~WindowProcess() {
    // The process must end here: copies is declared after it and so destroyed before it, and a
    // window run from that folder should not outlive it.
    if (process.state() != QProcess::NotRunning)
        Close();
}

int WindowProcess::Close(int closeTimeoutMs) {
    process.closeWriteChannel();
    // A window that outlasts the timeout is killed, which counts as a crash exit, so the result is
    // -1. The wait after it lets QProcess record that end.
    if (!process.waitForFinished(closeTimeoutMs))
        process.kill();
    process.waitForFinished();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QStringList WindowProcess::RemainingLines() {
    QStringList lines;
    while (process.canReadLine())
        lines.append(QString::fromUtf8(process.readLine()).trimmed());
    return lines;
}

// The newline completes the window's getline. QProcess may only buffer the text here; the waits in
// Answer() and Close() push it out.
void WindowProcess::Send(const QString &line) { process.write((line + u'\n').toUtf8()); }

QString WindowProcess::Answer(int timeoutMs) {
    // One deadline spans all the waits, so output arriving in pieces can't stretch the timeout.
    const QDeadlineTimer deadline(timeoutMs);
    // Each wait returns on new output, when the process ends or at the
    // deadline; one on a closed output returns at once, and then only the
    // process's end can come.
    while (!process.canReadLine() && process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (!process.waitForReadyRead(int(deadline.remainingTime())) && !deadline.hasExpired())
            process.waitForFinished(int(deadline.remainingTime()));
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

QString WindowProcess::Play(const QString &path) {
    Send(QStringLiteral("play ") + path);
    // Drops the "transcoder PID" line; the next answer comes once the window's wait for the decode
    // is over.
    Answer();
    const QString answer = Answer();
    EXPECT_TRUE(answer.startsWith(QStringLiteral("copy "))) << answer.toStdString();
    // Cuts the five characters of "copy ", so "copy /tmp/b.mp3" gives "/tmp/b.mp3".
    return answer.mid(5);
}

void WindowProcess::Kill() {
    // One that never started or has ended has no process id: 0 would name
    // the test's own process group.
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGKILL);
    // Brings the state to NotRunning, so the destructor doesn't call Close() on a killed window.
    process.waitForFinished();
}
