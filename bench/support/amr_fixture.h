// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace bench {

// Writes wav from an ffmpeg lavfi source (mono) and converts it with the
// transcoder in builtFolder (ending in '/') to amr, 8 kHz mono AMR-NB.
// False when either step fails.
bool MakeAmrFixture(const QString &builtFolder, const QString &lavfiSource, const QString &wav, const QString &amr);

} // namespace bench
