// SPDX-License-Identifier: GPL-3.0-or-later
// The list store: what start-up loads from it, what shutdown writes back,
// and shutdown when the store cannot be written.
#include "filelist_fixture.h"

#include "filelist/stored_list.h"
#include "platform/exclusive_lock.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ino_t InodeOf(const QString &path) {
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class ListStoreTest : public FileListTest {
protected:
    ListStoreTest() {
        MakeFile(QStringLiteral("media/a.amr"));
        MakeFile(QStringLiteral("media/b.amr"));
        MakeFile(QStringLiteral("media/c.amr"));
        MakeFile(QStringLiteral("media/A.amr"));
        MakeFolder(QStringLiteral("media/folder.amr"));
    }
    // "$M" in a store text or row name stands for the media folder.
    QString Media() const { return programDir.Path() + QStringLiteral("media/"); }
    QByteArray Expand(const char *text) const { return QByteArray(text).replace("$M", Media().toUtf8()); }
};

TEST_F(ListStoreTest, StartUpLoadsTheStoredListAndLeavesTheStoreAlone) {
    struct Case {
        const char *store;
        QStringList rows; // file names in the media folder, in list order
        int selected;     // index of the selected row, -1 none
    } cases[] = {
        {"", {}, -1},
        {"[files]\ncount=3\nfile1=$Ma.amr\nfile3=$Mc.amr\n", {"a.amr", "c.amr"}, -1},
        {"[files]\ncount=2\nfile1=$Ma.amr\nfile2=$Mb.amr\nfile3=$Mc.amr\nfile4=$MA.amr\nfile5=$Ma.amr\n",
         {"a.amr", "b.amr"},
         -1},
        {"[files]\ncount=-1\nfile1=$Ma.amr\n", {}, -1},
        {"[files]\ncount=0\nfile1=$Ma.amr\n", {}, -1},
        {"[files]\ncount=two\nfile1=$Ma.amr\n", {}, -1},
        {"[files]\ncount=99999999999\nfile1=$Ma.amr\n", {}, -1},
        {"[files]\ncount=$FFFFFFFF\nfile1=$Ma.amr\n", {}, -1},
        {"[files]\ncount=0x2\nfile1=$Ma.amr\nfile2=$Mb.amr\nfile3=$Mc.amr\n", {"a.amr", "b.amr"}, -1},
        {"[files]\ncount=$3\nfile1=$Ma.amr\nfile2=$Mb.amr\nfile3=$Mc.amr\n", {"a.amr", "b.amr", "c.amr"}, -1},
        {"[files]\ncount=4\nfile1=$Mfolder.amr\nfile2=$Mgone.amr\nfile3=\nfile4=$Mb.amr\n", {"b.amr"}, -1},
        {"[files]\ncount=4\nfile1=$Ma.amr\nfile2=$Mb.amr\nfile3=$Ma.amr\nfile4=$Mc.amr\n",
         {"a.amr", "b.amr", "c.amr"},
         0},
        // Each repeated entry selects its row, the last one staying selected.
        {"[files]\ncount=5\nfile1=$Ma.amr\nfile2=$Mb.amr\nfile3=$Mb.amr\nfile4=$Ma.amr\nfile5=$Mc.amr\n",
         {"a.amr", "b.amr", "c.amr"},
         0},
        {"[files]\ncount=4\nfile1=$Ma.amr\nfile2=$Mb.amr\nfile3=$Ma.amr\nfile4=$Mb.amr\n", {"a.amr", "b.amr"}, 1},
        {"[files]\ncount=2\nfile1=$Ma.amr\nfile2=$MA.amr\n", {"a.amr", "A.amr"}, -1},
        {"[FILES]\nCOUNT = 2\nFile2 = \"$Mb.amr\"\nFILE1=$Ma.amr\n", {"a.amr", "b.amr"}, -1},
        // A count far above the keys present stops at the highest key present.
        {"[files]\ncount=2000000000\nfile1=$Ma.amr\nfile3=$Mc.amr\nfile07=$Mb.amr\n", {"a.amr", "c.amr"}, -1},
        {"[other]\ncount=1\nfile1=$Ma.amr\n[files]\nfile1=$Mb.amr\n", {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.store);
        const QByteArray store = Expand(c.store);
        if (store.isEmpty())
            QFile::remove(programDir.StorePath());
        else
            WriteStore(store);
        const ino_t inode = InodeOf(programDir.StorePath());

        Start();
        QStringList expected;
        for (const QString &name : c.rows)
            expected.append(Media() + name);
        EXPECT_EQ(Rows(), expected);
        EXPECT_EQ(form->ListView->ItemIndex(), c.selected);
        EXPECT_FALSE(form->FModified);
        EXPECT_EQ(CountText(), QStringLiteral(" %1 %2").arg(c.rows.size()).arg(c.rows.size() > 1 ? "Files" : "File"));
        EXPECT_TRUE(dialogs.Texts().filter(QStringLiteral("Unable")).isEmpty());
        Stop();

        EXPECT_EQ(StoreBytes(), store) << "a run that changes nothing does not write the store";
        EXPECT_EQ(InodeOf(programDir.StorePath()), inode);
        EXPECT_EQ(QDir(programDir.Path()).entryList({"sibrelo.ini*"}, QDir::AllEntries | QDir::Hidden).size(),
                  store.isEmpty() ? 0 : 1);
    }
}

TEST_F(ListStoreTest, SaveReplacesTheEntriesInPlaceAndKeepsEverythingElse) {
    MakeFile(QStringLiteral("media/d.amr"));
    MakeFile(QStringLiteral("media/e.amr"));
    WriteStore(Expand("; written by hand\n"
                      "[files]\n"
                      "count=5\n"
                      "file1=$Ma.amr\n"
                      "file2=$Mb.amr\n"
                      "file3=$Mc.amr\n"
                      "file4=$Md.amr\n"
                      "file5=$Me.amr\n"
                      "file7=$Mbeyond-the-count.amr\n"
                      "volume=11\n"
                      "\n"
                      "[window]\n"
                      "count=42\n"));
    Start();
    ASSERT_EQ(Rows().size(), 5);
    DeleteRow(1);
    DeleteRow(2);
    Stop();
    EXPECT_EQ(StoreBytes(), Expand("; written by hand\n"
                                   "[files]\n"
                                   "count=3\n"
                                   "file1=$Ma.amr\n"
                                   "file2=$Mc.amr\n"
                                   "file3=$Me.amr\n"
                                   "file4=$Md.amr\n"
                                   "file5=$Me.amr\n"
                                   "file7=$Mbeyond-the-count.amr\n"
                                   "volume=11\n"
                                   "\n"
                                   "[window]\n"
                                   "count=42\n"));

    // Every row deleted: the count is 0 and the old keys stay, unread.
    Start();
    while (form->ListView->Count() > 0)
        DeleteRow(0);
    Stop();
    EXPECT_TRUE(StoreBytes().startsWith(Expand("; written by hand\n[files]\ncount=0\nfile1=$Ma.amr\n")));
    Start();
    EXPECT_EQ(Rows(), QStringList());
}

TEST_F(ListStoreTest, ANewStoreHoldsTheCountThenTheEntriesAndReadsBackEveryPath) {
    // Names the line-based format must carry whole, and a path longer than
    // the 2047 characters a fixed read buffer would keep.
    QString deep = QStringLiteral("media/");
    for (int i = 0; i < 12; ++i)
        deep += QString(200, QChar(u'a' + i)) + u'/';
    const QStringList names = {"media/ leading blank.amr", "media/trailing blank.amr ", "media/\"quoted\"",
                               "media/key=value;[x].amr",  "media/录音 🎵.amr",          deep + "long.amr"};
    QStringList paths;
    for (const QString &name : names)
        paths.append(MakeFile(name));
    ASSERT_GT(paths.last().size(), 2400);

    Start();
    for (const QString &path : paths)
        form->AddFile(path, true);
    Stop();
    QByteArray expected = "[files]\ncount=6\n";
    for (int i = 0; i < paths.size(); ++i) {
        const bool quoted = paths[i].endsWith(u' '); // quoted so that the blank reads back
        expected += QStringLiteral("file%1=%2%3%2\n").arg(i + 1).arg(quoted ? "\"" : "", paths[i]).toUtf8();
    }
    EXPECT_EQ(StoreBytes(), expected);

    Start();
    EXPECT_EQ(Rows(), paths);
}

TEST_F(ListStoreTest, TheStoreIsTheProgramPathWithItsExtensionReplaced) {
    struct Case {
        const char *program, *store;
    } cases[] = {
        {"bin/sibrelo", "bin/sibrelo.ini"},
        {"bin/sibrelo.exe", "bin/sibrelo.ini"},
        {"bin/player.v2.bin", "bin/player.v2.ini"},
        {"bin.d/sibrelo", "bin.d/sibrelo.ini"},
    };
    const QString file = Media() + QStringLiteral("a.amr");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        const QString store = programDir.Path() + QString::fromLatin1(c.store);
        QDir().mkpath(QFileInfo(store).absolutePath());
        QFile::remove(store);
        platform::SetExeNameForTesting(programDir.Path() + QString::fromLatin1(c.program));
        Start();
        form->AddFile(file, false);
        Stop();
        EXPECT_EQ(QFile::exists(store), true);
        Start();
        EXPECT_EQ(Rows(), QStringList{file});
        Stop();
    }
}

// The store cannot be written (its name is taken by a folder, which no
// rename() can replace, even for root): start-up says it cannot be read, the
// write error is shown as the default error box shows it, and shutdown still
// deletes the decoded copies.
TEST_F(ListStoreTest, AStoreThatCannotBeWrittenIsReportedAndShutdownGoesOn) {
    ASSERT_TRUE(QDir().mkdir(programDir.StorePath()));
    const QString copy = MakeFile(QStringLiteral("decoded/a.mp3"));
    Start();
    form->AddFile(Media() + QStringLiteral("a.amr"), true);
    FileListView::SetDetail(form->ListView->Item(0), FileListView::DecodedFileDetail, copy);
    Stop();

    ASSERT_EQ(dialogs.messages.size() - dialogs.Texts().filter(QStringLiteral("bass.dll")).size(), 2u);
    EXPECT_EQ(dialogs.Texts().filter(QStringLiteral("Unable to read")),
              QStringList{"Unable to read " + programDir.StorePath() + ": Is a directory."});
    const ShownMessage &shown = dialogs.messages.back();
    EXPECT_EQ(shown.kind, ShownMessage::Kind::ErrorBox);
    EXPECT_EQ(shown.text, "Unable to write to " + programDir.StorePath() + ".");
    EXPECT_FALSE(QFile::exists(copy)) << "shutdown went on after the failed save";
    EXPECT_EQ(QDir(programDir.Path()).entryList({"sibrelo.ini*"}, QDir::AllEntries | QDir::Hidden),
              QStringList{"sibrelo.ini"})
        << "no temporary file is left behind";
}

} // namespace

namespace {

class StoreEntriesTest : public ListStoreTest {
protected:
    QByteArray Listing(const QStringList &paths) const {
        QByteArray text = "[files]\ncount=" + QByteArray::number(paths.size()) + '\n';
        for (int i = 0; i < paths.size(); ++i)
            text += "file" + QByteArray::number(i + 1) + '=' + paths[i].toUtf8() + '\n';
        return text;
    }
    QString M(const char *name) const { return Media() + QLatin1String(name); }
    // The list the store holds (a shorter list leaves higher keys behind, unread).
    QStringList Stored() const { return filelist::StoredPaths(platform::IniFile(programDir.StorePath())); }
};

// Only a file that is surely gone is dropped from the store, and only when
// it is still gone at the save; one whose check failed otherwise (here a loop
// of links, which fails as a folder without permission or an I/O error
// would) stays, unlisted.
TEST_F(StoreEntriesTest, AnEntryIsDroppedOnlyWhenItsFileIsGoneAtTheSave) {
    ASSERT_TRUE(QFile::link(M("loop"), M("loop")));
    const QString unchecked = M("loop/x.amr");
    WriteStore(Listing({M("a.amr"), unchecked, M("gone.amr"), M("back.amr"), M("b.amr")}));
    Start();
    EXPECT_EQ(Rows(), QStringList({M("a.amr"), M("b.amr")}));
    MakeFile(QStringLiteral("media/back.amr")); // a stick mounted while the window runs
    form->AddFile(M("c.amr"), true);
    Stop();
    EXPECT_EQ(Stored(), QStringList({M("a.amr"), unchecked, M("back.amr"), M("b.amr"), M("c.amr")}));

    // Deleted by the user, an entry goes; the unchecked one still stays.
    Start();
    EXPECT_EQ(Rows(), QStringList({M("a.amr"), M("back.amr"), M("b.amr"), M("c.amr")}));
    DeleteRow(1);
    DeleteRow(0);
    Stop();
    EXPECT_EQ(Stored(), QStringList({unchecked, M("b.amr"), M("c.amr")}));
}

// A second save in one run starts from what the first wrote: a row added
// and deleted between them does not come back.
TEST_F(StoreEntriesTest, ASecondSaveStartsFromWhatTheFirstWrote) {
    WriteStore(Listing({M("a.amr")}));
    Start();
    form->AddFile(M("b.amr"), true);
    form->SaveListStore();
    EXPECT_EQ(Stored(), QStringList({M("a.amr"), M("b.amr")}));
    DeleteRow(1);
    form->SaveListStore();
    EXPECT_EQ(Stored(), QStringList({M("a.amr")}));
}

// A load that stopped on an error listed only part of the store: a changed
// list is then refused at exit as an unreadable store's is, never written.
TEST_F(StoreEntriesTest, AfterAFailedLoadAChangedListIsReportedNotWritten) {
    const QByteArray stored = Listing({M("a.amr"), M("b.amr")});
    WriteStore(stored);
    Start();
    form->FStoreIncomplete = true; // what a load that stopped on an error leaves
    form->AddFile(M("c.amr"), true);
    Stop();
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().kind, ShownMessage::Kind::ErrorBox);
    EXPECT_EQ(dialogs.messages.back().text, "Unable to write to " + programDir.StorePath() + ".");
    EXPECT_EQ(StoreBytes(), stored);
}

// A store larger than the bound is refused from its size, as unreadable,
// and never written over.
TEST_F(StoreEntriesTest, AStoreLargerThanTheBoundIsUnreadable) {
    WriteStore(Listing({M("a.amr")}));
    QFile store(programDir.StorePath());
    ASSERT_TRUE(store.resize(platform::IniFile::kMaxBytes + 1)); // sparse
    Start();
    EXPECT_EQ(Rows(), QStringList());
    EXPECT_EQ(dialogs.Texts().filter(QStringLiteral("Unable")),
              QStringList{"Unable to read " + programDir.StorePath() + ": File too large."});
    form->AddFile(M("a.amr"), true);
    Stop();
    EXPECT_EQ(dialogs.messages.back().text, "Unable to write to " + programDir.StorePath() + ".");
    EXPECT_EQ(QFileInfo(programDir.StorePath()).size(), platform::IniFile::kMaxBytes + 1);
}

// A save killed before its rename leaves its temporary copy; the next start
// removes it, but never a running save's, which is locked.
TEST_F(StoreEntriesTest, TheStartRemovesAKilledSavesCopyButNotARunningOnes) {
    const QString killed = programDir.WriteFile(QStringLiteral(".sibrelo.ini.part-K1lled"), "x");
    const QString running = programDir.WriteFile(QStringLiteral(".sibrelo.ini.part-Runn1n"), "x");
    const QString other = programDir.WriteFile(QStringLiteral(".sibrelo.ini.part-tooLong"), "x");
    const int held = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Start();
    EXPECT_FALSE(QFile::exists(killed));
    EXPECT_TRUE(QFile::exists(running));
    EXPECT_TRUE(QFile::exists(other));
    ::close(held);
}

// Another process holds the store's lock (a stopped window): the save waits
// for the bound, then reports the store as unwritable and leaves it whole.
TEST_F(StoreEntriesTest, ASaveWaitsForTheLockNoLongerThanItsBound) {
    const QByteArray stored = Listing({M("a.amr")});
    WriteStore(stored);
    const int lockFd = ::open(QFile::encodeName(programDir.Path() + ".sibrelo.ini.lock").constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(lockFd, F_OFD_SETLK, &whole), 0);
    Start();
    form->AddFile(M("b.amr"), true);
    QElapsedTimer clock;
    clock.start();
    Stop();
    EXPECT_GE(clock.elapsed(), platform::kLockWaitMs);
    EXPECT_EQ(dialogs.messages.back().text, "Unable to write to " + programDir.StorePath() + ".");
    EXPECT_EQ(StoreBytes(), stored);

    ::close(lockFd);
    Start();
    form->AddFile(M("b.amr"), true);
    Stop();
    EXPECT_EQ(Stored(), QStringList({M("a.amr"), M("b.amr")})) << "once the lock is free";
}

} // namespace
