// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own run (RunMainWindow) in a temporary program directory,
// with the real dialogs, acting out one scene given as its first argument:
//   about-exit FILE    adds FILE, opens About; once the box shows, prints
//                      "about shown" and runs Exit
//   about-signal FILE  the same, but waits for a termination signal
//   geometry           prints the screen's available area and the window's
//                      frame in device pixels, and its client size, then exits
//   show-list FILE     adds FILE; once the window's surface is exposed on the
//                      screen, prints "exposed ROWS" and closes the window
// It runs headless (offscreen) unless QT_QPA_PLATFORM names a platform or
// WAYLAND_DISPLAY a compositor, where Qt chooses as for the program.
// After the run it prints the list store it saved, line by line.
#include "app/amr_form.h"
#include "app/run_main_window.h"
#include "app/sibrelo_application.h"
#include "support/temp_program_dir.h"

#include <QAction>
#include <QFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

void Say(const QString &line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString DevicePixels(const QRect &rect, qreal ratio) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(qRound(rect.x() * ratio))
        .arg(qRound(rect.y() * ratio))
        .arg(qRound(rect.width() * ratio))
        .arg(qRound(rect.height() * ratio));
}

bool AboutBoxShows() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty() && qgetenv("WAYLAND_DISPLAY").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
    SibreloApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const QString scene = args.value(1);
    TempProgramDir programDir;

    QTimer watch;
    watch.setInterval(10);
    if (scene == u"geometry") {
        QTimer::singleShot(0, [] {
            const QScreen *screen = AMRForm->screen();
            Say(QStringLiteral("available ") + DevicePixels(screen->availableGeometry(), screen->devicePixelRatio()));
            Say(QStringLiteral("frame ") + DevicePixels(AMRForm->frameGeometry(), screen->devicePixelRatio()));
            Say(QStringLiteral("client %1 %2")
                    .arg(AMRForm->width())
                    .arg(AMRForm->height() - AMRForm->MainMenu->height()));
            AMRForm->close();
        });
    } else if (scene == u"show-list") {
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QWindow *window = AMRForm->windowHandle();
            if (!window || !window->isExposed())
                return;
            watch.stop();
            Say(QStringLiteral("exposed %1").arg(AMRForm->ListView->Count()));
            AMRForm->close();
        });
        QTimer::singleShot(0, [&] {
            AMRForm->AddFile(args.value(2), true);
            watch.start();
        });
    } else if (scene.startsWith(u"about-")) {
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!AboutBoxShows())
                return;
            watch.stop();
            Say(QStringLiteral("about shown"));
            if (scene == u"about-exit")
                AMRForm->Exit1->trigger();
        });
        QTimer::singleShot(0, [&] {
            AMRForm->AddFile(args.value(2), true);
            watch.start();
            AMRForm->About1->trigger(); // returns once the box has gone
        });
    }
    const int code = RunMainWindow();

    QFile store(programDir.StorePath());
    if (store.open(QIODevice::ReadOnly))
        for (const QByteArray &line : store.readAll().split('\n'))
            Say(QStringLiteral("store ") + QString::fromUtf8(line).trimmed());
    return code;
}
