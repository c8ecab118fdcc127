// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the tests inside a QApplication like the program's, headless.
#include "app/sibrelo_application.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
    ::testing::InitGoogleTest(&argc, argv);
    SibreloApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
