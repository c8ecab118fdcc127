// SPDX-License-Identifier: GPL-3.0-or-later
#include "standin.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

// Gives the tests their script files and a way to follow child processes from outside. WaitUntil
// polls a condition such as HasEnded, which looks at a child but leaves its exit status for the
// process layer to collect.
QString StandinProgram() { return QStringLiteral(SIBRELO_STANDIN_TRANSCODER); }

void WriteScript(const QString &path, const QStringList &lines) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write script " + path.toStdString());
    for (const QString &line : lines)
        file.write(line.toUtf8() + '\n');
}

bool WaitUntil(const std::function<bool()> &cond, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return true;
}

bool HasEnded(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT keeps an ended child waitable. With WNOHANG a child that still runs also gives 0,
    // but si_pid then stays at zero, so the comparison below tells the two apart.
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid;
}

bool IsReaped(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
}

QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
