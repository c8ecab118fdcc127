// SPDX-License-Identifier: GPL-3.0-or-later
#include "headless.h"

#include "platform/audio_test_hooks.h"

#include <QByteArray>

namespace bench {

void DefaultToHeadless() {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
    // Streams are decoded by the built transcoder: a benchmark has none beside it.
    audio_test::UseDecoder(SIBRELO_PROGRAM_DIR "/Sibrelo.dll");
}

} // namespace bench
