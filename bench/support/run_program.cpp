// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_program.h"

#include <QProcess>

namespace bench {

// Merges stderr into stdout and shows neither. A failed start also gives false, and QProcess's
// destructor kills a program that outlasts the wait.
bool RunProgram(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace bench
