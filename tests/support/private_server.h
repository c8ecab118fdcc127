// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A server program that a test runs on this machine only (a sound server, a
// Wayland compositor): in a private runtime folder of its own, started by the
// test and ended by it through its process id.

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <utility>

class PrivateServer {
public:
    PrivateServer();
    // Ends the server if it still runs.
    ~PrivateServer();
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    // The folder the server runs in (its XDG_RUNTIME_DIR and HOME, mode 0700).
    QString RuntimeDir() const { return runtime.path(); }
    // The variables by which the server and its clients find their per-user
    // folders (XDG_RUNTIME_DIR, HOME, XDG_CONFIG_HOME), each naming a folder
    // in the runtime folder: what a client keeps there (a PulseAudio
    // client's cookie) goes with it, not into the tester's home.
    QList<std::pair<QString, QString>> UserFolders() const;
    // Starts program with arguments and waits until the socket socketName
    // appears in the runtime folder; false (with the server ended) when it
    // does not within a few seconds. May be called again after Stop.
    bool Start(const QString &program, const QStringList &arguments, const QString &socketName);
    // Ends the server (SIGTERM to its process id, SIGKILL after a few
    // seconds) and waits for it.
    void Stop();
    bool Running() const { return process.state() != QProcess::NotRunning; }
    // What the server printed, for a failing test's message.
    QString Output();

private:
    QTemporaryDir runtime;
    QProcess process;
    QByteArray printed;
};
