// SPDX-License-Identifier: GPL-3.0-or-later
#include "silent_dialogs.h"

#include <cstdio>

namespace bench {

// Prints in the local 8-bit encoding and returns without waiting for anyone.
void SilentDialogs::ErrorBox(const QString &text) { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }

} // namespace bench
