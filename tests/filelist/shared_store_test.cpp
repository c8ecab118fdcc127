// SPDX-License-Identifier: GPL-3.0-or-later
// Two windows on one list store: whatever either adds stays and whatever
// either deletes stays deleted, in whichever order they close; one window
// alone writes its own list exactly.
#include "filelist/stored_list.h"
#include "platform/ini_file.h"
#include "support/temp_program_dir.h"
#include "support/window_process_client.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using filelist::MergedStoreList;
using filelist::StoredListBaseline;

namespace {

// Stands in for the check of whether a left-out file is still gone at the save. By answering false
// throughout, it keeps the merge results below independent of the real file system, where paths
// such as "a" need not exist.
bool NothingMissing(const QString &) { return false; }

TEST(MergedStoreList, AppliesThisWindowsChangesToWhatTheStoreHoldsNow) {
    struct Case {
        const char *name;
        // `loaded` is the store as this window read it, `onDisk` the store at the moment of its
        // save, and `rows` what the window shows then. A path in `loaded` but not in `rows` counts
        // as deleted here; one in `rows` but not in `loaded` counts as added here.
        QStringList loaded, onDisk, rows, expected;
    } cases[] = {
        {"nobody else wrote: the rows exactly, a deleted and re-added row last",
         {"a", "b", "c"},
         {"a", "b", "c"},
         {"a", "c", "b", "d"},
         {"a", "c", "b", "d"}},
        {"nobody else wrote: entries the load skipped are dropped",
         {"a", "gone", "a", "b"},
         {"a", "gone", "a", "b"},
         {"a", "b"},
         {"a", "b"}},
        {"the other window added and deleted",
         {"a", "b", "c"},
         {"b", "c", "x"},
         {"a", "b", "c", "d"},
         {"b", "c", "x", "d"}},
        {"both deleted and added", {"a", "b", "c"}, {"b", "c", "x"}, {"b", "d"}, {"b", "x", "d"}},
        {"both added the same file", {"a"}, {"a", "x"}, {"a", "x", "y"}, {"a", "x", "y"}},
        {"a store made meanwhile", {}, {"x", "y"}, {"a"}, {"x", "y", "a"}},
        {"duplicates on disk kept once", {"a"}, {"x", "a", "x"}, {"a"}, {"x", "a"}},
        {"this window emptied its list", {"a", "b"}, {"a", "b", "x"}, {}, {"x"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // When `onDisk` equals `loaded`, the order of the rows wins: a, c, b, d is written as it
        // stands. Otherwise the disk order leads and this window's additions follow. With a, b, c
        // loaded, b, c, x on disk and a, b, c, d as rows, a is not brought back, x stays and d
        // goes last, giving b, c, x, d.
        EXPECT_EQ(MergedStoreList(c.onDisk, StoredListBaseline(c.loaded), c.rows, NothingMissing), c.expected);
    }
}

// Entries the window left out at its load: one it found missing goes only
// if it is still missing at the save; one it could not check never goes.
TEST(MergedStoreList, KeepsWhatThisWindowLeftOutUnlessItIsStillMissing) {
    struct Case {
        const char *name;
        // `missing` and `unchecked` are loaded entries that never became rows, so their absence
        // from `rows` must not be read as a deletion. `goneNow` is what the file check reports at
        // the save; it decides the fate of `missing` entries but not of `unchecked` ones.
        QStringList loaded, onDisk, rows, missing, unchecked, goneNow, expected;
    } cases[] = {
        {"one window, a file that stays deleted",
         {"a", "g", "b"},
         {"a", "g", "b"},
         {"a", "b"},
         {"g"},
         {},
         {"g"},
         {"a", "b"}},
        {"one window, a missing file is back",
         {"a", "g", "b"},
         {"a", "g", "b"},
         {"a", "b", "c"},
         {"g"},
         {},
         {},
         {"a", "g", "b", "c"}},
        {"one window, an unchecked file stays even if gone now",
         {"a", "u", "b"},
         {"a", "u", "b"},
         {"b"},
         {},
         {"u"},
         {"u"},
         {"u", "b"}},
        {"the rows keep their order around a kept entry",
         {"a", "u", "b", "c"},
         {"a", "u", "b", "c"},
         {"a", "c", "b"},
         {},
         {"u"},
         {},
         {"a", "u", "c", "b"}},
        {"another window lists what this one found missing",
         {"a", "s"},
         {"a", "s", "x"},
         {"a", "y"},
         {"s"},
         {},
         {},
         {"a", "s", "x", "y"}},
        {"another window wrote, and the file is still missing",
         {"a", "s"},
         {"a", "s", "x"},
         {"a", "y"},
         {"s"},
         {},
         {"s"},
         {"a", "x", "y"}},
        {"another window wrote, an unchecked entry stays",
         {"a", "u"},
         {"u", "a", "x"},
         {"a"},
         {},
         {"u"},
         {"u"},
         {"u", "a", "x"}},
        {"another window deleted what this one left out", {"a", "u", "s"}, {"a"}, {"a"}, {"s"}, {"u"}, {}, {"a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The notes have to be on the baseline before the merge. Without them, u in loaded a, u, b
        // with rows b would look deleted just like a; with u noted, the result is u, b.
        StoredListBaseline loaded(c.loaded);
        for (const QString &path : c.missing)
            loaded.NoteMissing(path);
        for (const QString &path : c.unchecked)
            loaded.NoteNeverListed(path);
        const auto goneNow = [&](const QString &path) { return c.goneNow.contains(path); };
        EXPECT_EQ(MergedStoreList(c.onDisk, loaded, c.rows, goneNow), c.expected);
    }
}

// After a save the baseline is what it wrote: a row added and deleted
// between two saves stays deleted, and another window's entry, written by
// the first save, is never taken for one this window deleted.
TEST(MergedStoreList, ASecondSaveStartsFromWhatTheFirstWrote) {
    // The window loaded only a, then added x, while another window put o on disk.
    const StoredListBaseline loaded(QStringList{"a"});
    const QStringList rows = {"a", "x"};
    const QStringList first = MergedStoreList({"a", "o"}, loaded, rows, NothingMissing);
    ASSERT_EQ(first, QStringList({"a", "o", "x"}));
    // AfterSave needs both lists: `first` holds o, which was written but is not a row here, and
    // `rows` tells it apart from x, which was. Dropping x from the rows is then a deletion, while
    // the absence of o is not. With the old baseline, x on disk would pass for another window's
    // addition and stay.
    const StoredListBaseline saved = loaded.AfterSave(first, rows);
    EXPECT_EQ(MergedStoreList(first, saved, {"a"}, NothingMissing), QStringList({"a", "o"}));
}

// Runs real window processes that are given the same program path, so they meet in the one store
// under `programDir`.
class SharedStoreTest : public ::testing::Test {
protected:
    SharedStoreTest() {
        // The files really exist, because a window leaves out entries whose file it finds missing.
        for (const char *name : {"a.amr", "b.amr", "c.amr", "first.amr", "second.amr"})
            files.insert(QLatin1String(name), programDir.WriteFile(QStringLiteral("media/") + name, "x"));
    }
    // Takes only the short names written by the constructor; any other name yields an empty
    // string.
    QString F(const char *name) const { return files.value(QLatin1String(name)); }
    QString Program() const { return programDir.Path() + QStringLiteral("sibrelo"); }
    void Store(const QStringList &paths) const {
        platform::IniFile store(programDir.StorePath());
        filelist::WriteStoredPaths(store, paths);
        store.Flush();
    }
    // Opens the store anew at each call, so the result is what the windows have written by then.
    QStringList Stored() const { return filelist::StoredPaths(platform::IniFile(programDir.StorePath())); }

    // Waiting for the answer keeps the steps in order: the window has handled the add before the
    // test goes on.
    static void Add(WindowProcess &window, const QString &path) {
        window.Send(QStringLiteral("add ") + path);
        EXPECT_EQ(window.Answer(), "ok");
    }
    // The delete command carries no path and acts on the selection, so the row has to be selected
    // first.
    static void Delete(WindowProcess &window, const QString &path) {
        Add(window, path); // selects the listed row
        window.Send(QStringLiteral("delete"));
        EXPECT_EQ(window.Answer(), "ok");
    }

    QTemporaryDir tmp;
    TempProgramDir programDir;
    QHash<QString, QString> files;
};

TEST_F(SharedStoreTest, TwoWindowsKeepEachOthersAdditionsAndDeletions) {
    for (const bool firstClosesFirst : {true, false}) {
        SCOPED_TRACE(firstClosesFirst ? "first window closes first" : "second window closes first");
        // Written again for each closing order, since the round before changed the store.
        Store({F("a.amr"), F("b.amr"), F("c.amr")});
        WindowProcess first(tmp.path(), false, Program());
        // Both windows start before either changes anything, so both have a, b, c as their
        // baseline.
        WindowProcess second(tmp.path(), false, Program());
        Add(first, F("first.amr"));
        Delete(first, F("a.amr"));
        Add(second, F("second.amr"));
        Delete(second, F("b.amr"));
        if (firstClosesFirst) {
            EXPECT_EQ(first.Close(), 0);
            EXPECT_EQ(second.Close(), 0);
            // The first window writes b, c, first. The second, with rows a, c, second, then
            // removes b, does not bring back a, and appends its own file after the one already
            // there.
            EXPECT_EQ(Stored(), QStringList({F("c.amr"), F("first.amr"), F("second.amr")}));
        } else {
            EXPECT_EQ(second.Close(), 0);
            EXPECT_EQ(first.Close(), 0);
            EXPECT_EQ(Stored(), QStringList({F("c.amr"), F("second.amr"), F("first.amr")}));
        }
    }
}

// A window started while a USB stick with a listed recording was not yet
// mounted finds the entry missing; the stick is mounted and a second window
// lists it. Whichever closes first, the entry stays: nobody deleted it.
TEST_F(SharedStoreTest, AnEntryOneWindowFoundMissingStaysWhenItIsBack) {
    const QString stick = programDir.Path() + QStringLiteral("stick/recording.amr");
    for (const bool missingClosesFirst : {false, true}) {
        SCOPED_TRACE(missingClosesFirst ? "the window that found it missing closes first" : "it closes last");
        // The round before created this file; it must be absent again when `missed` starts.
        QFile::remove(stick);
        Store({F("a.amr"), stick});
        WindowProcess missed(tmp.path(), false, Program());
        // Has to come between the two starts: `missed` loads without the file, `lists` loads with
        // it.
        programDir.WriteFile(QStringLiteral("stick/recording.amr"), "x");
        WindowProcess lists(tmp.path(), false, Program());
        Add(missed, F("first.amr"));
        Add(lists, F("second.amr"));
        if (missingClosesFirst) {
            EXPECT_EQ(missed.Close(), 0);
            EXPECT_EQ(lists.Close(), 0);
            // At its save `missed` has no row for the stick's entry, but the file exists again, so
            // the entry keeps its place after a.amr and first.amr is appended.
            EXPECT_EQ(Stored(), QStringList({F("a.amr"), stick, F("first.amr"), F("second.amr")}));
        } else {
            EXPECT_EQ(lists.Close(), 0);
            EXPECT_EQ(missed.Close(), 0);
            EXPECT_EQ(Stored(), QStringList({F("a.amr"), stick, F("second.amr"), F("first.amr")}));
        }
    }
}

TEST_F(SharedStoreTest, AWindowThatChangedNothingLeavesTheOthersListAlone) {
    Store({F("a.amr"), F("b.amr")});
    WindowProcess idle(tmp.path(), false, Program());
    {
        // There is no explicit Close here; the end of the scope ends this window, so that its
        // changes are stored before `idle` closes.
        WindowProcess busy(tmp.path(), false, Program());
        Delete(busy, F("a.amr"));
        Add(busy, F("first.amr"));
    }
    EXPECT_EQ(idle.Close(), 0);
    // The rows of `idle` are still a.amr and b.amr, the same as its baseline. That amounts to no
    // change, so a.amr does not return and first.amr is kept.
    EXPECT_EQ(Stored(), QStringList({F("b.amr"), F("first.amr")}));
}

} // namespace
