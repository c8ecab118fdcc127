// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run_main_window.h"

#include "app/amr_form.h"
#include "app/termination_signals.h"

#include <QApplication>
#include <memory>

int RunMainWindow() {
    auto form = std::make_unique<TAMRForm>();
    AMRForm = form.get();
    CloseOnTerminationSignals(form.get());
    form->show();
    const int code = QApplication::exec();
    // Destroying the window runs the shutdown.
    form.reset();
    AMRForm = nullptr;
    return code;
}
