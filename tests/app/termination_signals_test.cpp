// SPDX-License-Identifier: GPL-3.0-or-later
// A termination signal closes the window the way Exit does, instead of
// ending the process before its shutdown runs.
#include "window_fixture.h"

#include "app/termination_signals.h"

#include <QElapsedTimer>
#include <csignal>

TEST_F(WindowTest, TerminationSignalClosesTheWindow) {
    form.show();
    QApplication::processEvents();
    CloseOnTerminationSignals(&form);

    ASSERT_EQ(raise(SIGTERM), 0);
    QElapsedTimer waited;
    waited.start();
    while (form.isVisible() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);

    EXPECT_FALSE(form.isVisible());
}
