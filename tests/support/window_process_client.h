// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives a window process (tests/support/window_process.cpp) from a test:
// one line a command, one answer a line.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class OrdinaryUserCopies;

class WindowProcess {
public:
    // A window whose temporary folder is tmpdir, run as the ordinary user if
    // asked (when the tests run as root; that user runs copies of the window
    // and of the transcoder, in a folder of its own). With a programPath, the window
    // takes that as its program's path, so windows can share one list store.
    // Its standard error goes to ours unless logRules is given: then it runs
    // with those logging rules (empty: none at all) and its standard error
    // is kept in `process`.
    // extraEnv is added to its environment (a preloaded fault injector).
    explicit WindowProcess(const QString &tmpdir, bool ordinaryUser = false, const QString &programPath = QString(),
                           const std::optional<QString> &logRules = std::nullopt,
                           const QProcessEnvironment &extraEnv = QProcessEnvironment());
    // Closes the window normally (end of input) and waits for it to end.
    ~WindowProcess();

    void Send(const QString &line);
    // The next line it writes; empty when it ends or timeoutMs passes first.
    QString Answer(int timeoutMs = 60000);
    // Plays a file to the end of its decode; answers the decoded copy's path.
    QString Play(const QString &path);
    // Closes the window normally and answers the process's exit code (-1
    // when it crashed or had to be killed after closeTimeoutMs).
    int Close(int closeTimeoutMs = 10000);
    // The lines it wrote that no Answer() read, once it has ended.
    QStringList RemainingLines();
    void Kill();

    QProcess process;

private:
    std::unique_ptr<OrdinaryUserCopies> copies;
};
