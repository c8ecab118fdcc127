// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the tests inside a QApplication like the program's, headless.
#include "app/sibrelo_application.h"
#include "platform/audio_test_hooks.h"

#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>

int main(int argc, char **argv) {
    // Without XDG_RUNTIME_DIR, Qt makes /tmp/runtime-<user> and leaves it
    // there: the tests and the programs they start get a runtime folder of
    // their own (mode 0700), removed at the end.
    std::optional<QTemporaryDir> runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtimeDir.emplace();
        if (!runtimeDir->isValid()) {
            std::fprintf(stderr, "cannot make a runtime folder: %s\n", qPrintable(runtimeDir->errorString()));
            return 1;
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir->path()));
    }
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
    // Streams are decoded by the built transcoder: a test program has none beside it.
    audio_test::UseDecoder(SIBRELO_PROGRAM_DIR "/Sibrelo.dll");
    ::testing::InitGoogleTest(&argc, argv);
    SibreloApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
