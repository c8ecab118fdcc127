// SPDX-License-Identifier: GPL-3.0-or-later
// The list store under failed system calls: a window's start with a
// 1,000-entry store, and its exit after an add and a delete (with and
// without a second window's save in between), each run with one call of
// the window's on the store's folder failed. Every time: the window neither
// crashes nor hangs; the store is the old whole list or the new one; a
// failed save is reported, never passed as a success; the next start lists
// everything the store should hold and finds nothing left behind.
#include "filelist/stored_list.h"
#include "platform/ini_file.h"
#include "support/fault_sweep.h"
#include "support/temp_program_dir.h"
#include "support/window_process_client.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kWindowExe = QStringLiteral("sibrelo_window_process");

struct WindowRun {
    int exitCode = -1;
    int rows = -1;        // listed after the start
    QStringList messages; // shown during the start and at exit
};

class StoreFaultSweep : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FaultInjectorAvailable())
            GTEST_SKIP() << "no fault injector in this build (sanitizers)";
    }
    QString Program() const { return programDir.Path() + QStringLiteral("sibrelo"); }
    QString StorePath() const { return programDir.StorePath(); }
    QString Report() const { return tmp.path() + QStringLiteral("/report"); }
    void Store(const QStringList &paths) const {
        QFile::remove(StorePath());
        platform::IniFile store(StorePath());
        filelist::WriteStoredPaths(store, paths);
        store.Flush();
    }
    QStringList Stored() const { return filelist::StoredPaths(platform::IniFile(StorePath())); }
    // Files in the store's folder (where the injector fails calls) or in
    // a folder of their own (where it does not).
    QString MediaFile(bool inStoreFolder, const QString &name) const {
        if (inStoreFolder)
            return programDir.WriteFile(QStringLiteral("media/") + name, "x");
        QFile file(media.path() + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return file.fileName();
    }
    QStringList MediaFiles(bool inStoreFolder, int count) const {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths.append(MediaFile(inStoreFolder, QStringLiteral("%1.amr").arg(i, 4, 10, QLatin1Char('0'))));
        return paths;
    }
    // What the store's folder holds beside the store and its lock file.
    QStringList Leftovers() const {
        QStringList names = QDir(programDir.Path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.removeAll(QStringLiteral("sibrelo.ini"));
        names.removeAll(QStringLiteral(".sibrelo.ini.lock"));
        return names;
    }

    // Starts a window (with the fault given, if any), runs `act` on it, asks
    // for its state and closes it.
    WindowRun Run(const FaultPoint *fault, const std::function<void(WindowProcess &)> &act = {}) {
        QProcessEnvironment env;
        if (fault) {
            QFile::remove(Report());
            // Without the trailing '/': the folder's own descriptor counts too.
            env = FaultEnvironment(*fault, programDir.Path().chopped(1), kWindowExe, Report());
        }
        WindowRun run;
        WindowProcess window(tmp.path(), false, Program(), QString(), env);
        if (act)
            act(window);
        window.Send(QStringLiteral("state"));
        for (QString line = window.Answer(); !line.isEmpty() && line != u"done"; line = window.Answer()) {
            if (line.startsWith(QStringLiteral("rows ")))
                run.rows = line.mid(5).toInt();
            else if (line.startsWith(QStringLiteral("message ")))
                run.messages.append(line.mid(8));
        }
        // The lock is waited for 5 s at most: a minute means a hang.
        run.exitCode = window.Close(60000);
        for (const QString &line : window.RemainingLines())
            if (line.startsWith(QStringLiteral("message ")))
                run.messages.append(line.mid(8));
        return run;
    }

    // Counts the calls of each family the scenario makes, then runs it once
    // for each call point, and checks each run.
    void Sweep(const QStringList &families, const std::function<void(const FaultPoint &)> &runAndCheck) {
        int runs = 0;
        for (const QString &call : SweepFamilies(families)) {
            const FaultPoint counting{call, 0, QString()};
            runAndCheck(counting);
            const int count = CountedCalls(Report(), call);
            for (const FaultPoint &point : SweepPoints(call, count)) {
                SCOPED_TRACE(point.Describe().toStdString());
                runAndCheck(point);
                ++runs;
                if (HasFatalFailure())
                    return;
            }
            std::printf("[ fault ] %s: %d calls\n", qPrintable(call), count);
            std::fflush(stdout);
        }
        std::printf("[ fault ] %d runs with a call failed\n", runs);
    }

    QTemporaryDir tmp;
    QTemporaryDir media;
    TempProgramDir programDir;
};

// The start reads the store and checks each entry's file: a failed read of
// the store says it cannot be read and lists nothing; a failed check of one
// entry leaves that entry unlisted. Nothing is written, and the next start
// lists all 1,000.
TEST_F(StoreFaultSweep, StartWithAThousandEntries) {
    const QStringList paths = MediaFiles(true, 1000);
    Store(paths);
    const QByteArray stored = [&] {
        QFile file(StorePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const QString unreadable = QStringLiteral("Unable to read ") + StorePath() + u':';
    Sweep({"stat", "open", "read"}, [&](const FaultPoint &point) {
        const WindowRun run = Run(&point);
        ASSERT_EQ(run.exitCode, 0) << "no crash, no hang";
        const bool saidUnreadable = !run.messages.filter(unreadable).isEmpty();
        if (saidUnreadable) {
            EXPECT_EQ(run.rows, 0);
        } else {
            EXPECT_GE(run.rows, point.nth == 0 ? 1000 : 999) << run.messages.join(u'|').toStdString();
        }
        EXPECT_EQ(run.messages.filter(QStringLiteral("Unable to write")), QStringList()) << "nothing is saved";
        QFile file(StorePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), stored) << "a start never writes the store";
        if (point.nth == 0)
            return;
        const WindowRun next = Run(nullptr);
        EXPECT_EQ(next.rows, 1000) << "no entry was lost";
        EXPECT_EQ(Leftovers(), QStringList());
    });
}

// The exit after an add and a delete saves the store; a second window may
// have saved it in between. The store is then the old list or the new one,
// whole, and the old one only with "Unable to write to <path>." said.
TEST_F(StoreFaultSweep, ExitAfterAnAddAndADelete) {
    const QStringList paths = MediaFiles(false, 20);
    const QString added = MediaFile(false, QStringLiteral("added.amr"));
    const QString other = MediaFile(false, QStringLiteral("other.amr"));
    const QString unwritable = QStringLiteral("Unable to write to ") + StorePath() + u'.';
    for (const bool otherWindowSaves : {false, true}) {
        SCOPED_TRACE(otherWindowSaves ? "another window saved in between" : "one window");
        const QStringList old = otherWindowSaves ? paths + QStringList{other} : paths;
        QStringList expected = paths.mid(1);
        if (otherWindowSaves)
            expected.append(other);
        expected.append(added);
        Sweep({"open", "write", "fsync", "rename", "flock"}, [&](const FaultPoint &point) {
            Store(paths);
            const WindowRun run = Run(&point, [&](WindowProcess &window) {
                if (otherWindowSaves) {
                    WindowProcess second(tmp.path(), false, Program());
                    second.Send(QStringLiteral("add ") + other);
                    EXPECT_EQ(second.Answer(), "ok");
                    EXPECT_EQ(second.Close(), 0);
                }
                for (const QString &command :
                     {QStringLiteral("add ") + added, QStringLiteral("add ") + paths[0], QStringLiteral("delete")}) {
                    window.Send(command);
                    EXPECT_EQ(window.Answer(), "ok");
                }
            });
            ASSERT_EQ(run.exitCode, 0) << "no crash, no hang";
            const QStringList stored = Stored();
            EXPECT_TRUE(stored == old || stored == expected) << stored.join(u'|').toStdString();
            if (stored != expected) {
                EXPECT_TRUE(run.messages.contains(unwritable))
                    << "a failed save is said: " << run.messages.join(u'|').toStdString();
            }
            if (point.nth == 0) {
                EXPECT_EQ(run.messages, QStringList());
            }
            const WindowRun next = Run(nullptr);
            EXPECT_EQ(next.rows, stored.size()) << "every entry lists";
            EXPECT_EQ(Leftovers(), QStringList());
        });
    }
}

// The save syncs the new store, renames it into place and syncs the
// folder, so that the rename lasts; a failed sync of the folder is said,
// though the new list is in place.
TEST_F(StoreFaultSweep, TheSaveSyncsTheStoreAndThenItsFolder) {
    const QStringList paths = MediaFiles(false, 2);
    const QString added = MediaFile(false, QStringLiteral("added.amr"));
    const auto add = [&](WindowProcess &window) {
        window.Send(QStringLiteral("add ") + added);
        EXPECT_EQ(window.Answer(), "ok");
    };
    Store(paths);
    const FaultPoint counting{QStringLiteral("fsync"), 0, QString()};
    EXPECT_EQ(Run(&counting, add).messages, QStringList());
    EXPECT_EQ(CountedCalls(Report(), QStringLiteral("fsync")), 2);

    Store(paths);
    const FaultPoint folderSync{QStringLiteral("fsync"), 2, QStringLiteral("EIO")};
    const WindowRun run = Run(&folderSync, add);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Stored(), paths + QStringList{added});
    EXPECT_EQ(run.messages, QStringList{"Unable to write to " + StorePath() + "."});
}

} // namespace
