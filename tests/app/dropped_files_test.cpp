// SPDX-License-Identifier: GPL-3.0-or-later
// Files dropped on the list from a file manager are added as the Add
// command adds one; nothing is added while a job runs.
#include "window_fixture.h"

#include "app/busy_mode.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

// Delivers a drag that enters the list and drops the given URLs on it,
// the way a file manager's drag arrives.
bool DropOn(FileListView *list, const QList<QUrl> &urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QWidget *target = list->viewport();
    const QPoint where(20, 20);
    QDragEnterEvent enter(where, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(where), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

TEST_F(WindowTest, DroppedFilesAreAddedAndTheLastOneSelected) {
    const QString a = programDir.WriteFile(QStringLiteral("drop/one.amr"), "#!AMR\n");
    const QString b = programDir.WriteFile(QStringLiteral("drop/two.amr"), "#!AMR\n");
    const QString folder = programDir.Path() + QStringLiteral("drop/");
    form.show();
    ASSERT_TRUE(DropOn(form.ListView, {QUrl::fromLocalFile(a), QUrl::fromLocalFile(folder), QUrl::fromLocalFile(b)}));
    ASSERT_EQ(form.ListView->Count(), 2);
    EXPECT_EQ(FileListView::FullPath(form.ListView->Item(0)), a);
    EXPECT_EQ(FileListView::FullPath(form.ListView->Item(1)), b);
    EXPECT_EQ(form.ListView->ItemIndex(), 1);
    EXPECT_TRUE(form.FModified);

    // Dropping a listed file again selects it and adds nothing.
    ASSERT_TRUE(DropOn(form.ListView, {QUrl::fromLocalFile(a)}));
    EXPECT_EQ(form.ListView->Count(), 2);
    EXPECT_EQ(form.ListView->ItemIndex(), 0);
}

TEST_F(WindowTest, NothingIsAddedFromADropWhileBusy) {
    const QString a = programDir.WriteFile(QStringLiteral("one.amr"), "#!AMR\n");
    form.EnableControls(false);
    DropOn(form.ListView, {QUrl::fromLocalFile(a)});
    // Even a drop that reaches the list past the lock is refused.
    emit form.ListView->FilesDropped({a});
    EXPECT_EQ(form.ListView->Count(), 0);
    EXPECT_FALSE(form.FModified);
}
