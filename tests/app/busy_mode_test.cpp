// SPDX-License-Identifier: GPL-3.0-or-later
// Busy mode locks exactly the tool bar, the File and Help menus and the
// list; the Convert menu stays usable; the panel is placed on the window's
// outer size, and a resize keeps it where busy mode put it.
#include "window_fixture.h"

#include "app/busy_mode.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

// Drives EnableControls on the real window and reads back widget states, the override cursor, the
// recorded commands and the progress panel's position. The first test checks LogPanelPosition
// alone, with plain sizes. The later ones take the form, the dispatched log and WatchCommands from
// WindowTest, and the last of them compares the same arithmetic with where the panel really sits.
// EnableControls(false) enters busy mode and EnableControls(true) leaves it, so each window test
// calls them in that order.
TEST(LogPanelPlacement, CentresAcrossAndSitsOnePanelAboveTheMiddle) {
    struct Case {
        QSize window;
        QPoint expected;
    };
    const QSize panel(233, 41);
    // x is (width - 233) / 2 and y is (height - 41) / 2 - 41, with both halves truncated toward
    // zero: 600 x 450 gives 367 / 2 = 183 and 409 / 2 - 41 = 204 - 41 = 163.
    const Case cases[] = {
        {{600, 450}, {183, 163}}, {{100, 450}, {-66, 163}}, // (100 - 233) / 2 truncates to -66, not -67
        {{600, 123}, {183, 0}},                             // three panel heights: Top 0
        {{600, 100}, {183, -12}},                           // lower: partly above the client area
        {{600, 40}, {183, -41}},                            // (40 - 41) / 2 truncates to 0
        {{233, 41}, {0, -41}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
        EXPECT_EQ(LogPanelPosition(c.window, panel), c.expected);
    }
}

TEST_F(WindowTest, BusyModeLocksToolBarFileAndHelpMenusAndListOnly) {
    form.show();
    QApplication::processEvents();
    const QString progress = QStringLiteral("Decode audio 12kB");
    form.LogPanel->setText(progress);

    form.EnableControls(false);
    EXPECT_TRUE(IsBusy(form));
    struct Lock {
        const char *name;
        bool enabled;
    };
    // A menu is a widget and, through menuAction(), also an entry in the menu bar, so the table
    // mixes both kinds. The second cast is dereferenced unchecked: an entry has to be a QWidget or
    // a QAction.
    auto enabled = [](QObject *o) {
        if (auto *w = qobject_cast<QWidget *>(o))
            return w->isEnabled();
        return qobject_cast<QAction *>(o)->isEnabled();
    };
    // Qt disables a widget's children along with it, so disabling the whole window would fail the
    // rows expected true.
    const std::vector<std::pair<QObject *, bool>> table = {
        {form.ToolBar, false},
        {form.AddToolButton, false},
        {form.DelToolButton, false},
        {form.PlayToolButton, false},
        {form.PauseToolButton, false},
        {form.AMRtoMP3ToolButton, false},
        {form.AMRtoWAVToolButton, false},
        {form.MP3toAMRToolButton, false},
        {form.WAVtoAMRToolButton, false},
        {form.FileMenuItem->menuAction(), false},
        {form.HelpMenuItem->menuAction(), false},
        {form.ListView, false},
        {form.Convert1->menuAction(), true},
        {form.Convert1, true},
        {form.AMRtoMP31, true},
        {form.AMRtoWAV1, true},
        {form.MP3toAMR1, true},
        {form.WAVtoAMR1, true},
        {form.StatusBar, true},
        {form.MainMenu, true},
    };
    for (const auto &[control, expected] : table) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_EQ(enabled(control), expected);
    }
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(form.LogPanel->text(), progress);
    EXPECT_FALSE(form.Timer->isActive());

    // Leaving busy mode unlocks everything and restores the cursor.
    form.EnableControls(true);
    EXPECT_FALSE(IsBusy(form));
    for (const auto &[control, expected] : table) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_TRUE(enabled(control));
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form.LogPanel->text(), progress);
}

TEST_F(WindowTest, WhileBusyOnlyTheConvertMenuReacts) {
    form.show();
    QApplication::processEvents();
    form.EnableControls(false);
    WatchCommands();

    for (QToolButton *button : form.ToolBar->findChildren<QToolButton *>())
        QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseDClick(form.ListView->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_TRUE(dispatched.empty());

    // Clicks the menu's title and reports whether it popped up. Visibility is read before hide(),
    // and the menu is hidden so that an open popup doesn't take the next click.
    auto opens = [this](QMenu *menu) {
        QTest::mouseClick(form.MainMenu, Qt::LeftButton, {},
                          form.MainMenu->actionGeometry(menu->menuAction()).center());
        QApplication::processEvents();
        const bool open = menu->isVisible();
        menu->hide();
        return open;
    };
    EXPECT_FALSE(opens(form.FileMenuItem));
    EXPECT_FALSE(opens(form.HelpMenuItem));
    EXPECT_TRUE(opens(form.Convert1));

    form.AMRtoMP31->trigger();
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_TRUE(dispatched[0].handler == &TAMRForm::AMRtoMP31Click);

    form.EnableControls(true);
    EXPECT_TRUE(opens(form.FileMenuItem));
    QTest::mouseClick(form.PlayToolButton, Qt::LeftButton);
    // The log isn't cleared after the Convert command, so the play command is entry 1. A total of
    // 2 also shows that opening the File menu dispatched nothing.
    ASSERT_EQ(dispatched.size(), 2u);
    EXPECT_TRUE(dispatched[1].handler == &TAMRForm::PlayToolButtonClick);
}

TEST_F(WindowTest, WaitCursorIsSetOnceHoweverOftenBusyModeIsEntered) {
    form.EnableControls(false);
    form.EnableControls(false);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    // Override cursors form a stack. One restore empties it only if the two calls above pushed a
    // single cursor between them.
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    form.EnableControls(false);
    form.EnableControls(true);
    form.EnableControls(true);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // This test doesn't show the form, so isHidden() is used: it reads the panel's own state, not
    // whether it is on screen.
    EXPECT_TRUE(form.LogPanel->isHidden());
}

TEST_F(WindowTest, PanelIsPlacedOnTheOuterSizeAndAResizeKeepsItCentred) {
    form.show();
    QApplication::processEvents();
    // Size the window so that its outer size, frame included, is 600 x 450.
    const QSize frame = form.frameGeometry().size() - form.size();
    auto resizeOuter = [&](int w, int h) {
        form.resize(QSize(w, h) - frame);
        QApplication::processEvents();
    };
    resizeOuter(600, 450);
    ASSERT_EQ(form.frameGeometry().size(), QSize(600, 450));

    form.EnableControls(false);
    EXPECT_EQ(form.LogPanel->pos(), QPoint(183, 163));
    EXPECT_TRUE(form.LogPanel->isVisible());

    // A resize during a job moves the panel to the same place busy mode
    // would choose, not one panel width further left.
    resizeOuter(700, 500);
    EXPECT_EQ(form.LogPanel->pos(), QPoint(233, 188));
    EXPECT_TRUE(form.LogPanel->isVisible());

    // A resize while idle moves the hidden panel and shows nothing.
    form.EnableControls(true);
    resizeOuter(640, 480);
    EXPECT_EQ(form.LogPanel->pos(), QPoint(203, 178));
    EXPECT_TRUE(form.LogPanel->isHidden());
}
