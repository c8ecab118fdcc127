// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_dispatch.h"

#include "app/amr_form.h"
#include "app/sibrelo_application.h"

namespace {
CommandWatcher &Watcher() {
    static CommandWatcher watcher;
    return watcher;
}
} // namespace

void RunCommand(TAMRForm &form, QObject *source, FormHandler handler) {
    if (const CommandWatcher &watcher = Watcher()) {
        watcher(source, handler);
        return;
    }
    // Every command arrives through a Qt signal, and an exception must not
    // unwind through Qt's signal-slot calls: it is shown here, in the box
    // the application's event dispatch would show.
    try {
        (form.*handler)(source);
    } catch (...) {
        ShowCurrentException();
    }
}

void SetCommandWatcherForTesting(CommandWatcher watcher) { Watcher() = std::move(watcher); }
