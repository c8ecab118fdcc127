// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/private_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

namespace {

// Starts a server with its user folders set to a private one and takes the appearance of its
// socket file as the sign that it is ready. Start ends any earlier server first, then polls for
// the socket; Stop asks the process to end and kills it if it does not. Start, Stop and Output all
// move what was printed into one buffer, which is kept across restarts.
constexpr int kStartMs = 10000;
constexpr int kStopMs = 5000;

} // namespace

PrivateServer::PrivateServer() { process.setProcessChannelMode(QProcess::MergedChannels); }

PrivateServer::~PrivateServer() { Stop(); }

QList<std::pair<QString, QString>> PrivateServer::UserFolders() const {
    return {{QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()},
            {QStringLiteral("HOME"), runtime.path()},
            {QStringLiteral("XDG_CONFIG_HOME"), runtime.path() + QStringLiteral("/.config")}};
}

bool PrivateServer::Start(const QString &program, const QStringList &arguments, const QString &socketName) {
    Stop();
    const QString socket = runtime.path() + u'/' + socketName;
    QFile::remove(socket); // a socket left by an earlier run would read as ready
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[variable, folder] : UserFolders())
        env.insert(variable, folder);
    // The tester's own display must not reach the server through the inherited environment.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(socket)) {
        if (clock.elapsed() > kStartMs || process.state() == QProcess::NotRunning) {
            Stop();
            return false;
        }
        // This is both the pause between polls, 20 ms at most, and what lets QProcess notice
        // output or an exit without an event loop.
        process.waitForReadyRead(20);
        printed += process.readAll();
    }
    return true;
}

void PrivateServer::Stop() {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate(); // SIGTERM to the server's own process id
    // A server that ignores SIGTERM holds the caller here for 5000 ms before it is killed.
    if (!process.waitForFinished(kStopMs)) {
        process.kill();
        process.waitForFinished(kStopMs);
    }
    printed += process.readAll();
}

QString PrivateServer::Output() {
    printed += process.readAll();
    return QString::fromLocal8Bit(printed);
}
