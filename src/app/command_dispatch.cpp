#include "app/command_dispatch.h"

#include "app/amr_form.h"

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
    (form.*handler)(source);
}

void SetCommandWatcherForTesting(CommandWatcher watcher) { Watcher() = std::move(watcher); }
