// SPDX-License-Identifier: GPL-3.0-or-later
// The window opens at its design size wherever that fits; on a screen too
// small for it (a high scale factor on a small screen) it opens no larger
// than the screen's available area, its frame inside that area.
#include "app/amr_form.h"

#include <QScreen>
#include <QShowEvent>
#include <QWindow>

void TAMRForm::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    // A show the window system reports (a restore from the task bar) keeps
    // what the user made of the window.
    if (!event->spontaneous())
        FitIntoScreen();
}

void TAMRForm::FitIntoScreen() {
    const QScreen *shownOn = screen();
    if (!shownOn)
        return;
    const QRect area = shownOn->availableGeometry();
    // The frame is known once the window exists on the screen (not under
    // every window manager before it first maps the window).
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize room = area.size().shrunkBy(frame);
    if (width() > room.width() || height() > room.height())
        resize(size().boundedTo(room));
    const QRect outer = frameGeometry();
    if (area.contains(outer))
        return;
    move(qMax(area.left(), qMin(outer.left(), area.right() + 1 - outer.width())),
         qMax(area.top(), qMin(outer.top(), area.bottom() + 1 - outer.height())));
}
