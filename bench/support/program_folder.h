// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace bench {

// Makes privateFolder look like an installed program folder: links to the
// transcoder and its libraries in builtFolder (ending in '/'), and the
// program's own path set inside it. False, with a message on stderr, when
// the transcoder is not built there.
bool UsePrivateProgramFolder(const QString &builtFolder, const QString &privateFolder);

} // namespace bench
