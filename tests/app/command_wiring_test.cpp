// SPDX-License-Identifier: GPL-3.0-or-later
// Every command source reaches the handler the design binds it to, and the
// window's own commands (About, home page, Exit) do what they should.
#include "window_fixture.h"

#include "support/list_rows.h"

#include "app/web_addresses.h"
#include "platform/app_error.h"

#include <QAbstractButton>
#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <unistd.h>

namespace {

// Receives the addresses that QDesktopServices would hand to a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Addresses are kept in order of arrival, so a test can check both how many were opened and
    // which.
    QList<QUrl> opened;
public slots:
    // Has to be a slot of a Q_OBJECT class: QDesktopServices finds its handler by the method name
    // given as a string, through the meta-object.
    void Open(const QUrl &url) { opened.append(url); }
};

} // namespace

TEST_F(WindowTest, EveryCommandSourceRunsItsBoundHandler) {
    // One row of the table: the gesture to make, the object that must be reported as its sender,
    // and the handler it must reach. A tool button and a menu item may share a handler, so the
    // sender is checked as well.
    struct Source {
        const char *name;
        QObject *control;
        std::function<void()> fire;
        FormHandler handler;
    };
    // Both helpers only build the gesture. The pointer is captured by value because the inner
    // lambda outlives the helper's parameter, and nothing is clicked until fire() runs.
    auto click = [](QToolButton *button) { return [button] { button->click(); }; };
    auto trigger = [](QAction *action) { return [action] { action->trigger(); }; };
    QWidget *viewport = form.ListView->viewport();
    auto &f = form;
    // Some rows need more than a click. The double click aims 5 pixels above the viewport's bottom
    // edge, where this rowless list has no item. The timer's timeout is invoked by name, which
    // gives a tick without waiting for its interval.
    const std::vector<Source> table = {
        {"AddToolButton", f.AddToolButton, click(f.AddToolButton), &TAMRForm::AddToolButtonClick},
        {"AddAMRFile1", f.AddAMRFile1, trigger(f.AddAMRFile1), &TAMRForm::AddToolButtonClick},
        {"DelToolButton", f.DelToolButton, click(f.DelToolButton), &TAMRForm::DelToolButtonClick},
        {"DeleteAMRFile1", f.DeleteAMRFile1, trigger(f.DeleteAMRFile1), &TAMRForm::DelToolButtonClick},
        {"PlayToolButton", f.PlayToolButton, click(f.PlayToolButton), &TAMRForm::PlayToolButtonClick},
        {"PlayAMRFile1", f.PlayAMRFile1, trigger(f.PlayAMRFile1), &TAMRForm::PlayToolButtonClick},
        {"ListView double click", f.ListView,
         [viewport] { QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(40, viewport->height() - 5)); },
         &TAMRForm::PlayToolButtonClick},
        {"PauseToolButton", f.PauseToolButton, click(f.PauseToolButton), &TAMRForm::PauseToolButtonClick},
        {"Pasue1", f.Pasue1, trigger(f.Pasue1), &TAMRForm::PauseToolButtonClick},
        {"AMRtoMP3ToolButton", f.AMRtoMP3ToolButton, click(f.AMRtoMP3ToolButton), &TAMRForm::AMRtoMP3ToolButtonClick},
        {"AMRtoWAVToolButton", f.AMRtoWAVToolButton, click(f.AMRtoWAVToolButton), &TAMRForm::AMRtoWAVToolButtonClick},
        {"MP3toAMRToolButton", f.MP3toAMRToolButton, click(f.MP3toAMRToolButton), &TAMRForm::MP3toAMRToolButtonClick},
        {"WAVtoAMRToolButton", f.WAVtoAMRToolButton, click(f.WAVtoAMRToolButton), &TAMRForm::WAVtoAMRToolButtonClick},
        {"AMRtoMP31", f.AMRtoMP31, trigger(f.AMRtoMP31), &TAMRForm::AMRtoMP31Click},
        {"AMRtoWAV1", f.AMRtoWAV1, trigger(f.AMRtoWAV1), &TAMRForm::AMRtoWAV1Click},
        {"AMRtoWMA1", f.AMRtoWMA1, trigger(f.AMRtoWMA1), &TAMRForm::AMRtoWMA1Click},
        {"AMRtoOGG1", f.AMRtoOGG1, trigger(f.AMRtoOGG1), &TAMRForm::AMRtoOGG1Click},
        {"AMRtoRM1", f.AMRtoRM1, trigger(f.AMRtoRM1), &TAMRForm::AMRtoRM1Click},
        {"AMRtoMIDI1", f.AMRtoMIDI1, trigger(f.AMRtoMIDI1), &TAMRForm::AMRtoMIDI1Click},
        {"MP3toAMR1", f.MP3toAMR1, trigger(f.MP3toAMR1), &TAMRForm::MP3toAMR1Click},
        {"WAVtoAMR1", f.WAVtoAMR1, trigger(f.WAVtoAMR1), &TAMRForm::WAVtoAMR1Click},
        {"WMAtoAMR1", f.WMAtoAMR1, trigger(f.WMAtoAMR1), &TAMRForm::WMAtoAMR1Click},
        {"OGGtoAMR1", f.OGGtoAMR1, trigger(f.OGGtoAMR1), &TAMRForm::OGGtoAMR1Click},
        {"RMtoAMR1", f.RMtoAMR1, trigger(f.RMtoAMR1), &TAMRForm::RMtoAMR1Click},
        {"MIDItoAMR1", f.MIDItoAMR1, trigger(f.MIDItoAMR1), &TAMRForm::MIDItoAMR1Click},
        {"SibreloHomePage1", f.SibreloHomePage1, trigger(f.SibreloHomePage1), &TAMRForm::SibreloHomePage1Click},
        {"About1", f.About1, trigger(f.About1), &TAMRForm::About1Click},
        {"Exit1", f.Exit1, trigger(f.Exit1), &TAMRForm::Exit1Click},
        {"Timer", f.Timer, [&f] { QMetaObject::invokeMethod(f.Timer, "timeout"); }, &TAMRForm::TimerTimer},
    };
    // The window is laid out before any gesture, since the double click reads the viewport's
    // height at the moment it fires.
    form.show();
    QApplication::processEvents();
    WatchCommands();
    for (const Source &source : table) {
        SCOPED_TRACE(source.name);
        // Emptied for each source, so the count below covers this gesture alone.
        dispatched.clear();
        source.fire();
        // Exactly one: a gesture that dispatches twice fails just as one that dispatches nothing.
        // The assertion also guards the reads of element 0 below.
        ASSERT_EQ(dispatched.size(), 1u);
        EXPECT_EQ(dispatched[0].source, source.control);
        EXPECT_TRUE(dispatched[0].handler == source.handler);
    }
}

TEST_F(WindowTest, DoubleClickOnARowPlaysThatSelection) {
    AppendRow(*form.ListView,
              {.caption = QStringLiteral("a.amr"), .folder = QStringLiteral("/tmp/"), .date = {}, .size = {}});
    AppendRow(*form.ListView,
              {.caption = QStringLiteral("b.amr"), .folder = QStringLiteral("/tmp/"), .date = {}, .size = {}});
    form.show();
    QApplication::processEvents();
    // -2 can't be a row number, so a watcher that never ran can't pass for a selection.
    int selectedWhenPlayed = -2;
    // The selection is read inside the watcher, at the moment of dispatch. Read after the double
    // click, it would not show whether the row was selected before or after the command started.
    SetCommandWatcherForTesting([&](QObject *source, FormHandler handler) {
        dispatched.push_back({source, handler});
        selectedWhenPlayed = form.ListView->ItemIndex();
    });
    // The rectangle is in viewport coordinates, so the double click goes to the viewport and not
    // to the list widget itself.
    const QRect row = form.ListView->visualItemRect(form.ListView->Item(1));
    QTest::mouseDClick(form.ListView->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_TRUE(dispatched[0].handler == &TAMRForm::PlayToolButtonClick);
    // The click selects the row before the play command reads the selection.
    EXPECT_EQ(selectedWhenPlayed, 1);
}

TEST_F(WindowTest, DeleteAndPlaySourcesReachTheRealCommands) {
    // With no row selected, the Delete and Play commands each say so once,
    // whichever control started them.
    AppendRow(*form.ListView,
              {.caption = QStringLiteral("a.amr"), .folder = QStringLiteral("/tmp/"), .date = {}, .size = {}});
    form.show();
    QApplication::processEvents();
    QWidget *viewport = form.ListView->viewport();
    // No watcher is installed here, so each gesture runs its command for real and the message it
    // shows is the evidence.
    const std::vector<std::pair<const char *, std::function<void()>>> sources = {
        {"DelToolButton", [&] { form.DelToolButton->click(); }},
        {"DeleteAMRFile1", [&] { form.DeleteAMRFile1->trigger(); }},
        {"PlayToolButton", [&] { form.PlayToolButton->click(); }},
        {"PlayAMRFile1", [&] { form.PlayAMRFile1->trigger(); }},
        {"double click below the rows",
         [&] { QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(40, viewport->height() - 5)); }},
    };
    for (const auto &[name, fire] : sources) {
        SCOPED_TRACE(name);
        // Repeated for each source, so no gesture depends on the selection an earlier one left
        // behind.
        form.ListView->clearSelection();
        dialogs.messages.clear();
        fire();
        // Comparing the whole list checks the wording and also that the message came only once.
        EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Please select one AMR file.")});
        // The one row must survive: Delete without a selection removes nothing.
        EXPECT_EQ(form.ListView->Count(), 1);
    }
}

TEST_F(WindowTest, DeleteAllButtonRemovesOnlyTheSelectedFileLikeTheMenuItem) {
    QStringList paths;
    for (const char *name : {"a.amr", "b.amr", "c.amr"})
        paths.append(programDir.WriteFile(QLatin1String(name), "#!AMR\n"));
    for (const QString &path : paths)
        form.AddFile(path, false);
    ASSERT_EQ(form.ListView->Count(), 3);

    // The middle row goes first, so removing the first row, the last row or all of them would
    // show. From a, b, c this leaves a at 0 and c at 1; deleting row 0 next leaves only c, which
    // is paths[2].
    form.ListView->SetItemIndex(1);
    form.DelToolButton->click();
    ASSERT_EQ(form.ListView->Count(), 2);
    EXPECT_EQ(FileListView::FullPath(form.ListView->Item(0)), paths[0]);
    EXPECT_EQ(FileListView::FullPath(form.ListView->Item(1)), paths[2]);

    form.ListView->SetItemIndex(0);
    form.DeleteAMRFile1->trigger();
    ASSERT_EQ(form.ListView->Count(), 1);
    EXPECT_EQ(FileListView::FullPath(form.ListView->Item(0)), paths[2]);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(WindowTest, AboutShowsVersionAndHomePageInAnInformationBox) {
    form.About1->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, ShownMessage::Kind::InfoBox);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Sibrelo 1.1\r\n") + QLatin1String(kHomePageAddress));
    EXPECT_TRUE(form.isEnabled());
}

// The real About box, shown through the Qt dialogs: while it waits for its
// OK, a click on the main window's list still selects a row.
TEST_F(WindowTest, TheMainWindowTakesClicksWhileTheAboutBoxShows) {
    AppendRow(*form.ListView,
              {.caption = QStringLiteral("a.amr"), .folder = QStringLiteral("/tmp/"), .date = {}, .size = {}});
    AppendRow(*form.ListView,
              {.caption = QStringLiteral("b.amr"), .folder = QStringLiteral("/tmp/"), .date = {}, .size = {}});
    form.show();
    QApplication::processEvents();
    // The click below is sent to the form's own window, so the row's centre is converted from
    // viewport to form coordinates.
    const QPoint row =
        form.ListView->viewport()->mapTo(&form, form.ListView->visualItemRect(form.ListView->Item(1)).center());

    // The checks sit in the timer's callback; without this flag the test would pass even if no box
    // ever appeared.
    bool sawBox = false;
    // trigger() doesn't return while the box is open, so the checks run from a timer that the
    // box's own event loop keeps ticking.
    QTimer whileShown;
    whileShown.setInterval(10);
    QObject::connect(&whileShown, &QTimer::timeout, [&] {
        QMessageBox *box = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<QMessageBox *>(widget); found && found->isVisible())
                box = found;
        // The box isn't up yet; the next tick, 10 ms later, looks again.
        if (!box)
            return;
        // Stopped before the checks, because processEvents() below could otherwise deliver another
        // tick and enter this callback again.
        whileShown.stop();
        sawBox = true;
        EXPECT_EQ(box->text(), QStringLiteral("Sibrelo 1.1\r\n") + QLatin1String(kHomePageAddress));
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->parentWidget(), &form) << "the main window owns the box";
        // A click as the window system delivers it, which a modal box would block.
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, row);
        QApplication::processEvents();
        EXPECT_EQ(form.ListView->ItemIndex(), 1);
        // Closes the box, which lets the trigger() call below return.
        box->button(QMessageBox::Ok)->click();
    });
    whileShown.start();
    // The recording dialogs are taken out for this one command, so that a real message box opens,
    // and are put back right after it.
    platform::SetDialogs(nullptr);
    form.About1->trigger(); // returns once the box is closed
    platform::SetDialogs(&dialogs);
    EXPECT_TRUE(sawBox);
}

// An error a command raises is shown in the default error box where every
// command runs, so it never unwinds through the Qt signal that started the
// command: the click returns normally. Anything else that escapes an event
// still reaches the application's backstop.
TEST_F(WindowTest, AnErrorRaisedInACommandIsShownWhereTheCommandRuns) {
    // A Play that has to decode, while the private folder's name is taken by
    // a file, raises its "Can't create temp file" error.
    programDir.InstallTranscoder(QStringLiteral("/bin/true"));
    // The row is added selected, so Play gets past its "Please select" answer and on to decoding.
    form.AddFile(programDir.WriteFile(QStringLiteral("voice.amr"), "#!AMR\n"), true);
    QTemporaryDir tmp;
    // The folder name ends in the effective user id: for user 1000 it is "sibrelo-1000" inside the
    // temporary directory.
    const QString privateFolder = tmp.path() + QStringLiteral("/sibrelo-%1").arg(geteuid());
    // Opening for writing creates an empty file; the temporary QFile closes it at the end of the
    // statement, and the file stays to block the folder.
    QFile(privateFolder).open(QIODevice::WriteOnly);
    const QByteArray oldTmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString playError =
        QStringLiteral("Can't create temp file \"") + privateFolder + QStringLiteral("/voice.mp3\".");

    const struct {
        const char *source;
        std::function<void()> act;
        QString shown;
    } cases[] = {
        {"tool button clicked", [&] { form.PlayToolButton->click(); }, playError},
        {"menu item triggered", [&] { form.PlayAMRFile1->trigger(); }, playError},
        {"event outside any command",
         [] {
             // The throw waits in the event queue until processEvents() runs it, so it starts
             // inside an event and outside any command. The text is raised without a full stop and
             // expected with one.
             QTimer::singleShot(0, [] { throw platform::AppError(QStringLiteral("Escaped")); });
             QApplication::processEvents();
         },
         QStringLiteral("Escaped.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        dialogs.messages.clear();
        // This is the run itself as well as the check: the macro evaluates act() once.
        EXPECT_NO_THROW(c.act());
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].kind, ShownMessage::Kind::ErrorBox);
        EXPECT_EQ(dialogs.messages[0].text, c.shown);
    }
    // The environment belongs to the whole process, so the earlier value is put back for the tests
    // that follow.
    qputenv("TMPDIR", oldTmpdir);
}

TEST_F(WindowTest, HomePageOpensTheAddressAndReportsNothing) {
    UrlCatcher catcher;
    // Takes over https addresses only, so the home page has to use that scheme to be caught and no
    // browser opens.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    form.SibreloHomePage1->trigger();
    // Removed before the assertion, which may leave the test early: the registration is global and
    // would outlast the local catcher.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl(QString::fromLatin1(kHomePageAddress)));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(WindowTest, ExitClosesTheWindow) {
    form.show();
    QApplication::processEvents();
    // Without this, a window that was never shown would pass the final check.
    ASSERT_TRUE(form.isVisible());
    // No events are processed afterwards, so the window must already be closed when the action
    // returns.
    form.Exit1->trigger();
    EXPECT_FALSE(form.isVisible());
}

#include "command_wiring_test.moc"
