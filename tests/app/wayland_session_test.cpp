// SPDX-License-Identifier: GPL-3.0-or-later
// The program in a Wayland session: a real compositor (Weston's headless
// back end) of the test's own, WAYLAND_DISPLAY set and no X display. The
// window runs natively on Qt's wayland platform, shows, lists and saves its
// list at exit.
#include "support/private_server.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr char kSocket[] = "wayland-sibrelo-test";

} // namespace

TEST(WaylandSession, WindowRunsNativelyUnderACompositorShowsListsAndSaves) {
    PrivateServer weston;
    ASSERT_TRUE(weston.Start(QStringLiteral("weston"),
                             {QStringLiteral("--backend=headless-backend.so"),
                              QStringLiteral("--socket=") + QLatin1String(kSocket), QStringLiteral("--idle-time=0"),
                              QStringLiteral("--no-config")},
                             QLatin1String(kSocket)))
        << weston.Output().toStdString();

    QTemporaryDir tmp;
    const QString file = tmp.path() + QStringLiteral("/voice.amr");
    QFile(file).open(QIODevice::WriteOnly);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A Wayland session as a desktop starts it: Qt chooses its platform.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QLatin1String(kSocket));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), weston.RuntimeDir());
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("sibrelo.window=true"));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
#ifdef __SANITIZE_ADDRESS__
    // Mesa's EGL, which Qt's Wayland client starts, leaves a buffer behind in
    // a driver it unloads at its end (the software rasteriser where there is
    // no GPU): only the slow unwinder sees past the unloaded driver's frames
    // to libEGL_mesa, by which tests/lsan.supp knows the buffer.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan + (asan.isEmpty() ? QString() : QStringLiteral(":")) + QStringLiteral("fast_unwind_on_malloc=0"));
#endif
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(SIBRELO_APP_PROCESS), {QStringLiteral("show-list"), file});
    const bool ended = program.waitForFinished(20000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    weston.Stop();

    ASSERT_TRUE(ended) << out.toStdString() << err.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("sibrelo.window: shown on the wayland platform"))) << err.toStdString();
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(QStringLiteral("exposed 1"))) << out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("store file1=") + file)) << out.toStdString();
}
