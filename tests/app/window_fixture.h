// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real main window in a temporary program directory, with the user's
// answers scripted. Commands run their handlers unless a test watches them.

#include "app/amr_form.h"
#include "app/command_dispatch.h"
#include "support/scripted_dialogs.h"
#include "support/temp_program_dir.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <vector>

class WindowTest : public ::testing::Test {
protected:
    WindowTest() { AMRForm = &form; }
    ~WindowTest() override {
        SetCommandWatcherForTesting({});
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        AMRForm = nullptr;
    }

    // Records every command that reaches the dispatch instead of running it.
    struct Dispatched {
        QObject *source;
        FormHandler handler;
    };
    void WatchCommands() {
        SetCommandWatcherForTesting([this](QObject *source, FormHandler handler) {
            dispatched.push_back({source, handler});
        });
    }

    TempProgramDir programDir;
    ScriptedDialogs dialogs;
    TAMRForm form;
    std::vector<Dispatched> dispatched;
};
