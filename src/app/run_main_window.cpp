// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run_main_window.h"

#include "app/amr_form.h"
#include "app/termination_signals.h"
#include "platform/log_categories.h"

#include <QApplication>
#include <QGuiApplication>
#include <memory>

int RunMainWindow() {
    auto form = std::make_unique<TAMRForm>();
    AMRForm = form.get();
    CloseOnTerminationSignals(form.get());
    form->show();
    // Which of Qt's platforms the window runs on (wayland, xcb, ...): a
    // Wayland session without Qt's Wayland plugin falls back to X11.
    qCInfo(lcWindow, "shown on the %s platform", qUtf8Printable(QGuiApplication::platformName()));
    const int code = QApplication::exec();
    // Destroying the window runs the shutdown.
    form.reset();
    AMRForm = nullptr;
    return code;
}
