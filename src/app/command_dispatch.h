// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every command source of the window (tool button, menu item, double click,
// timer tick) runs its handler through RunCommand, which shows an error the
// handler raises in the default error box. Tests can install a
// watcher that receives (source, handler) in place of running the handler,
// which shows exactly which handler each control is bound to.

#include <functional>

class QObject;
class TAMRForm;

using FormHandler = void (TAMRForm::*)(QObject *sender);
using CommandWatcher = std::function<void(QObject *source, FormHandler handler)>;

// Runs handler on form with source as its sender, or hands both to the
// installed watcher.
void RunCommand(TAMRForm &form, QObject *source, FormHandler handler);

// Installs a watcher; an empty one restores normal running.
void SetCommandWatcherForTesting(CommandWatcher watcher);
