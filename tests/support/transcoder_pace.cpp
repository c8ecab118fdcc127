// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/transcoder_pace.h"

#include <QString>

// Puts the test pace, written with three decimals (0.5 becomes "0.500"), into an environment for a
// child process or, for a scope, into this process's own.
QProcessEnvironment PacedEnvironment(double pace) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kTestPaceVariable), QString::number(pace, 'f', 3));
    return env;
}

ScopedTestPace::ScopedTestPace(double pace)
    : wasSet(qEnvironmentVariableIsSet(kTestPaceVariable)), earlier(qgetenv(kTestPaceVariable)) {
    qputenv(kTestPaceVariable, QByteArray::number(pace, 'f', 3));
}

ScopedTestPace::~ScopedTestPace() {
    // An empty earlier value and an unset variable both read back as empty, so the flag decides
    // which one to restore.
    if (wasSet)
        qputenv(kTestPaceVariable, earlier);
    else
        qunsetenv(kTestPaceVariable);
}
