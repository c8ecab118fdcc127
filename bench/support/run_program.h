// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace bench {

// Runs program with arguments (no shell) and waits up to two minutes; true
// when it ends normally with exit code 0.
bool RunProgram(const QString &program, const QStringList &arguments);

} // namespace bench
