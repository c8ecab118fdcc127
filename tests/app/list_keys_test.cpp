// SPDX-License-Identifier: GPL-3.0-or-later
// The file list's keys: Return and Enter run the same Play path as a double
// click, the Delete key the Delete command; other keys and modified ones do
// not.
#include "window_fixture.h"

#include <QAccessible>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

namespace {

void Press(QWidget *list, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(list, key, modifiers);
}

} // namespace

TEST_F(WindowTest, ListKeysRunTheBoundCommands) {
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        FormHandler handler; // nullptr: no command runs
    } cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, &TAMRForm::PlayToolButtonClick},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, &TAMRForm::PlayToolButtonClick},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, &TAMRForm::DelToolButtonClick},
        {"Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier, nullptr},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, nullptr},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, nullptr},
        {"Space", Qt::Key_Space, Qt::NoModifier, nullptr},
    };
    form.AddFile(programDir.WriteFile(QStringLiteral("media/a.amr"), "#!AMR\n"), true);
    form.show();
    form.ListView->setFocus();
    QApplication::processEvents();
    WatchCommands();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dispatched.clear();
        Press(form.ListView, c.key, c.modifiers);
        if (!c.handler) {
            EXPECT_TRUE(dispatched.empty());
            continue;
        }
        ASSERT_EQ(dispatched.size(), 1u);
        EXPECT_EQ(dispatched[0].source, form.ListView);
        EXPECT_TRUE(dispatched[0].handler == c.handler);
    }
}

// Unwatched, the keys do what their commands do on the real window: Delete
// removes the selected row only, and Return with nothing selected gets the
// Play command's own answer.
TEST_F(WindowTest, DeleteKeyDeletesTheSelectedRowAndReturnPlays) {
    const QString a = programDir.WriteFile(QStringLiteral("media/a.amr"), "#!AMR\n");
    const QString b = programDir.WriteFile(QStringLiteral("media/b.amr"), "#!AMR\n");
    form.AddFile(a, false);
    form.AddFile(b, true);
    form.show();
    form.ListView->setFocus();
    QApplication::processEvents();

    Press(form.ListView, Qt::Key_Delete);
    ASSERT_EQ(form.ListView->Count(), 1);
    EXPECT_EQ(FileListView::FullPath(form.ListView->Item(0)), a);
    EXPECT_TRUE(form.FModified);

    form.ListView->clearSelection();
    Press(form.ListView, Qt::Key_Return);
    EXPECT_EQ(dialogs.Texts().filter(QStringLiteral("select")), QStringList{"Please select one AMR file."});
    EXPECT_EQ(form.ListView->Count(), 1);
}

// What assistive technology reads, not just the properties: the list, the
// tool bar and the status bar by name; the panels by their own text (so a
// name would hide the count), with a description of what that text is.
TEST_F(WindowTest, ListToolBarAndStatusPanelsAreNamedForScreenReaders) {
    struct Case {
        QWidget *widget;
        QString name, description;
    } cases[] = {
        {form.ToolBar, "Tool bar", ""},
        {form.ListView, "File list", ""},
        {form.StatusBar, "Status bar", ""},
        {form.StatusPanels[0], form.StatusPanels[0]->text(), "File count"},
        {form.StatusPanels[1], "Freeware", "License"},
        {form.StatusPanels[2], form.StatusPanels[2]->text(), "Web address"},
        {form.LogPanel, form.LogPanel->text(), "Progress"},
    };
    form.show();
    ASSERT_FALSE(form.StatusPanels[0]->text().isEmpty()) << "start-up writes the count";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), c.name);
        EXPECT_EQ(accessible->text(QAccessible::Description), c.description);
    }
}
