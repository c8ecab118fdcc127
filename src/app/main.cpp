// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry: the application object, then the main window's run.
#include "app/run_main_window.h"
#include "app/sibrelo_application.h"

int main(int argc, char **argv) {
    SibreloApplication app(argc, argv);
    return RunMainWindow();
}
