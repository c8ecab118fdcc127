// SPDX-License-Identifier: GPL-3.0-or-later
#include "headless.h"

#include <QByteArray>

namespace bench {

// Sets each variable only when it is unset or empty, so a caller's own choice stays.
void DefaultToHeadless() {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
}

} // namespace bench
