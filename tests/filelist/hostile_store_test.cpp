// SPDX-License-Identifier: GPL-3.0-or-later
// Store files a user or a broken disk can leave behind: one that cannot be
// read, a FIFO, a folder, links of every kind and numbers far beyond the
// keys presen The window starts, lists what can be listed, never writes
// over what it could not read, and writes through links.
#include "filelist_fixture.h"

#include "app/termination_signals.h"
#include "support/ordinary_user.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t ModeOf(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

QString LinkTarget(const QString &path) { return QFile::symLinkTarget(path); }

class HostileStoreTest : public FileListTest {
protected:
    HostileStoreTest() {
        a = MakeFile(QStringLiteral("media/a.amr"));
        b = MakeFile(QStringLiteral("media/b.amr"));
        added = MakeFile(QStringLiteral("media/added.amr"));
        MakeFolder(QStringLiteral("dotfiles"));
    }
    QString Store() const { return programDir.StorePath(); }
    QString Dotfiles(const char *name) const { return programDir.Path() + QStringLiteral("dotfiles/") + name; }
    QByteArray Listing(const QStringList &paths) const {
        QByteArray text = "[files]\ncount=" + QByteArray::number(paths.size()) + '\n';
        for (int i = 0; i < paths.size(); ++i)
            text += "file" + QByteArray::number(i + 1) + '=' + paths[i].toUtf8() + '\n';
        return text;
    }
    // The bytes of a regular file; empty for anything else (a FIFO would block).
    static QByteArray Read(const QString &path) {
        if (!QFileInfo(path).isFile())
            return {};
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList Texts(const char *part) const { return dialogs.Texts().filter(QLatin1String(part)); }

    QString a, b, added;
};

TEST_F(HostileStoreTest, AStoreThatCannotBeReadIsReportedOnceAndNeverWrittenOver) {
    struct Case {
        const char *name;
        std::function<void()> make;
        QString reason;
    } cases[] = {
        {"mode 000",
         [this] {
             WriteStore(Listing({a}));
             ::chmod(QFile::encodeName(Store()).constData(), 0);
         },
         QStringLiteral("Permission denied")},
        {"FIFO", [this] { ::mkfifo(QFile::encodeName(Store()).constData(), 0600); },
         QStringLiteral("Not a regular file")},
        {"folder", [this] { QDir().mkdir(Store()); }, QStringLiteral("Is a directory")},
        {"loop of links",
         [this] {
             QFile::link(Dotfiles("loop"), Store());
             QFile::link(Store(), Dotfiles("loop"));
         },
         QStringLiteral("Too many levels of symbolic links")},
    };
    // The program folder is opened to the ordinary user, who is refused the
    // mode-000 store as any user but root would be.
    OpenToOrdinaryUser(programDir.Path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Store());
        QDir(Store()).removeRecursively();
        QFile::remove(Dotfiles("loop"));
        c.make();
        const mode_t mode = ModeOf(Store());
        const QByteArray bytes = Read(Store());
        dialogs.messages.clear();
        {
            OrdinaryUserFileAccess asUser;
            Start();
        }
        EXPECT_EQ(Rows(), QStringList());
        EXPECT_EQ(Texts("Unable"), QStringList{"Unable to read " + Store() + ": " + c.reason + "."});
        for (const ShownMessage &shown : dialogs.messages)
            EXPECT_TRUE(!shown.text.startsWith(QStringLiteral("Unable")) || shown.kind == ShownMessage::Kind::Plain);

        form->AddFile(added, true);
        Stop();
        EXPECT_EQ(Texts("Unable to write"), QStringList{"Unable to write to " + Store() + "."});
        EXPECT_EQ(ModeOf(Store()), mode) << "the store is as it was";
        EXPECT_EQ(Read(Store()), bytes);
        EXPECT_EQ(QDir(programDir.Path()).entryList({".sibrelo.ini*"}, QDir::AllEntries | QDir::Hidden), QStringList());

        // Unchanged, the list is not saved and nothing more is said.
        dialogs.messages.clear();
        {
            OrdinaryUserFileAccess asUser;
            Start();
        }
        Stop();
        EXPECT_EQ(Texts("Unable").size(), 1);
    }
}

TEST_F(HostileStoreTest, ALinkedStoreIsReadAndWrittenThroughItsLinks) {
    struct Case {
        const char *name;
        // Makes the store at Store() and answers the file it finally names.
        std::function<QString()> make;
        bool holdsList; // the target holds the stored list before the run
    } cases[] = {
        {"link",
         [this] {
             QFile::link(Dotfiles("sibrelo.ini"), Store());
             return Dotfiles("sibrelo.ini");
         },
         true},
        {"relative chain",
         [this] {
             QFile::link(QStringLiteral("dotfiles/first.ini"), Store());
             QFile::link(QStringLiteral("sibrelo.ini"), Dotfiles("first.ini"));
             return Dotfiles("sibrelo.ini");
         },
         true},
        {"dangling link",
         [this] {
             QFile::link(Dotfiles("new.ini"), Store());
             return Dotfiles("new.ini");
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *name : {"sibrelo.ini", "first.ini", "new.ini"})
            QFile::remove(Dotfiles(name));
        QFile::remove(Store());
        const QString target = c.make();
        if (c.holdsList) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(Listing({a, b}));
            file.close();
            ::chmod(QFile::encodeName(target).constData(), 0640);
        }
        const QString link = LinkTarget(Store());

        Start();
        EXPECT_EQ(Rows(), c.holdsList ? QStringList({a, b}) : QStringList());
        EXPECT_EQ(Texts("Unable"), QStringList());
        form->AddFile(added, true);
        Stop();

        EXPECT_EQ(LinkTarget(Store()), link) << "the link stays";
        EXPECT_EQ(Read(target), Listing(c.holdsList ? QStringList({a, b, added}) : QStringList({added})));
        EXPECT_EQ(ModeOf(target) & 07777, c.holdsList ? 0640u : 0600u);
        EXPECT_EQ(
            QDir(programDir.Path() + QStringLiteral("dotfiles")).entryList({".*.part-*"}, QDir::Files | QDir::Hidden),
            QStringList());
    }
}

TEST_F(HostileStoreTest, LoadingCostsWhatTheFileHoldsNotWhatItsNumbersSay) {
    struct Case {
        QByteArray store;
        QStringList rows;
    } cases[] = {
        {"[files]\ncount=2147483647\nfile2147483647=$B\nfile1=$A\n", {a, b}},
        {"[files]\ncount=100000000\nfile100000000=$A\n", {a}},
        {"[files]\ncount=2147483647\nfile3=$B\nfile2147483648=$A\nfile99999999999=$A\n", {b}},
        {"[files]\ncount=5\nfile2147483647=$A\nfile5=$B\n", {b}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.store.toStdString());
        WriteStore(c.store.replace("$A", a.toUtf8()).replace("$B", b.toUtf8()));
        Start();
        EXPECT_EQ(Rows(), c.rows);
        Stop();
    }
}

TEST_F(HostileStoreTest, ANewStoreIsPrivateAndAReplacedOneKeepsItsMode) {
    Start();
    form->AddFile(a, true);
    Stop();
    EXPECT_EQ(ModeOf(Store()) & 07777, 0600u);

    ::chmod(QFile::encodeName(Store()).constData(), 0644);
    Start();
    form->AddFile(b, true);
    Stop();
    EXPECT_EQ(ModeOf(Store()) & 07777, 0644u);
    EXPECT_EQ(Read(Store()), Listing({a, b}));
}

// A store removed by hand while the window runs was not emptied by another
// window: the window's whole list is written.
TEST_F(HostileStoreTest, AStoreRemovedByHandIsWrittenWhole) {
    WriteStore(Listing({a, b}));
    Start();
    ASSERT_TRUE(QFile::remove(Store()));
    form->AddFile(added, true);
    Stop();
    EXPECT_EQ(Read(Store()), Listing({a, b, added}));
}

// A logout ends the window with SIGTERM; a box about the store would wait
// for a click that never comes, so the message goes to standard error.
TEST_F(HostileStoreTest, ASignalledShutdownReportsAnUnwritableStoreOnStandardError) {
    ASSERT_TRUE(QDir().mkdir(Store()));
    Start();
    form->show();
    CloseOnTerminationSignals(form.get());
    form->AddFile(a, true);
    ASSERT_EQ(::raise(SIGTERM), 0);
    QElapsedTimer waited;
    waited.start();
    while (form->isVisible() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(form->isVisible());

    testing::internal::CaptureStderr();
    Stop();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find(("Unable to write to " + Store() + ".\n").toStdString()), std::string::npos) << printed;
    EXPECT_EQ(Texts("Unable to write"), QStringList()) << "no box waits for a click";
}

} // namespace
