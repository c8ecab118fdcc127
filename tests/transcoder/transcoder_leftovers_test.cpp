// SPDX-License-Identifier: GPL-3.0-or-later
// What a run leaves and what it replaces: partial files of killed runs are
// swept by the next run into the folder (never a live run's), a run started
// by a window ends with it, a symbolic link target is written through, and
// a target the user may not write is refused.
#include "support/ordinary_user.h"
#include "transcoder_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace transcoder_test;

namespace {

QStringList ToAmrArgs(const QString &in, const QString &out) {
    return {"-y", "-i", in, "-ac", "1", "-ab", "8", "-ar", "8000", "-f", "amr", "-acodec", "amr_nb", out};
}

class TranscoderLeftovers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        media = new QTemporaryDir();
        voiceWav = media->path() + "/voice.wav";
        WriteWav(voiceWav, SynthesizeVoice(8000, 2.0), 8000, 1);
    }
    static void TearDownTestSuite() { delete media; }
    QString Path(const QString &name) const { return dir.path() + "/" + name; }

    // Starts a conversion at real time, which runs far longer than the test
    // takes to stop it, and returns once its partial file is being written;
    // answers that file's name.
    QString StartWriting(QProcess &process, const QString &target) {
        const QStringList before = HiddenFiles(dir.path());
        process.setProcessEnvironment(PacedEnvironment(kRealTimePace));
        process.setReadChannel(QProcess::StandardError);
        process.start(TranscoderPath(), ToAmrArgs(PacedWav(), target));
        EXPECT_TRUE(process.waitForStarted());
        WaitForFirstProgress(process);
        EXPECT_EQ(process.state(), QProcess::Running) << "finished before it could be stopped";
        QStringList added = HiddenFiles(dir.path());
        for (const QString &name : before)
            added.removeAll(name);
        EXPECT_EQ(added.size(), 1) << added.join(' ').toStdString();
        return added.value(0);
    }

    static QTemporaryDir *media;
    static QString voiceWav;
    static QString PacedWav() { return PacedVoiceWav(media->path()); }
    QTemporaryDir dir;
};
QTemporaryDir *TranscoderLeftovers::media = nullptr;
QString TranscoderLeftovers::voiceWav;

TEST_F(TranscoderLeftovers, NextRunSweepsAKilledRunsPartialFileButNotALiveOne) {
    QProcess killed;
    const QString deadPartial = StartWriting(killed, Path("killed.amr"));
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(10000));
    ASSERT_EQ(HiddenFiles(dir.path()), QStringList{deadPartial}) << "SIGKILL leaves the partial file";

    QProcess live;
    const QString livePartial = StartWriting(live, Path("live.amr"));
    // A file of the partial files' form that is not a regular file is left alone too.
    ASSERT_TRUE(QFile::link(Path("elsewhere"), Path(".link.amr.part-abc123")));

    const ProcessResult next = RunTranscoder(ToAmrArgs(voiceWav, Path("next.amr")));
    ASSERT_EQ(next.exitCode, 0) << next.err.toStdString();
    QStringList expected{".link.amr.part-abc123", livePartial};
    expected.sort();
    QStringList left = HiddenFiles(dir.path());
    left.sort();
    EXPECT_EQ(left, expected);

    // The live run is not disturbed: it still runs and, stopped, cleans up itself.
    ASSERT_EQ(live.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(live.processId()), SIGTERM);
    ASSERT_TRUE(live.waitForFinished(10000));
    EXPECT_FALSE(QFile::exists(Path(livePartial)));
}

// The keeper's only child, its worker; 0 when there is none.
pid_t WorkerOf(pid_t keeper) {
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(keeper));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> pids = children.readAll().simplified().split(' ');
    return pids.size() == 1 ? static_cast<pid_t>(pids.front().toInt()) : 0;
}

// However the keeper ends, its worker ends with it: killed, the keeper
// leaves it to the kernel, which kills it (this process, made the reaper of
// orphans, then sees how it ended); asked to end, the keeper ends it and
// reaps it itself before it exits.
TEST_F(TranscoderLeftovers, NoProcessOfAJobOutlivesItsKeeper) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        QProcess keeper;
        StartWriting(keeper, Path("out.amr"));
        const pid_t worker = WorkerOf(static_cast<pid_t>(keeper.processId()));
        ASSERT_GT(worker, 0);
        ::kill(static_cast<pid_t>(keeper.processId()), sig);
        ASSERT_TRUE(keeper.waitForFinished(60000));
        int status = 0;
        const pid_t reaped = ::waitpid(worker, &status, 0);
        if (sig == SIGKILL) {
            ASSERT_EQ(reaped, worker) << std::strerror(errno);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the worker ran on: " << status;
        } else {
            EXPECT_EQ(reaped, -1) << "the keeper left its worker behind";
            EXPECT_EQ(errno, ECHILD);
            EXPECT_TRUE(HiddenFiles(dir.path()).isEmpty());
        }
        for (const QString &left : HiddenFiles(dir.path()))
            QFile::remove(Path(left));
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The window names itself in the child's environment; a run whose named
// parent is not its parent (the window died before the run could ask to
// follow it) writes nothing. Without the variable a run works as ever.
TEST_F(TranscoderLeftovers, RunFollowsTheParentNamedInItsEnvironment) {
    const struct {
        const char *name;
        QString parent; // null: variable not set
        int exitCode;
    } cases[] = {
        {"started by hand", QString(), 0},
        {"started by us", QString::number(::getpid()), 0},
        {"its window is gone", QStringLiteral("1"), 255},
    };
    const QByteArray gone = "the program that started this run has ended";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = Path("out.mp3");
        QFile::remove(out);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("SIBRELO_PARENT_PID"));
        if (!c.parent.isNull())
            env.insert(QStringLiteral("SIBRELO_PARENT_PID"), c.parent);
        process.setProcessEnvironment(env);
        process.start(TranscoderPath(), {"-y", "-i", voiceWav, out});
        const ProcessResult r = FinishProcess(process);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_EQ(r.err.contains(gone), c.exitCode != 0) << r.err.toStdString();
        EXPECT_EQ(QFile::exists(out), c.exitCode == 0);
        EXPECT_TRUE(HiddenFiles(dir.path()).isEmpty());
    }
}

TEST_F(TranscoderLeftovers, SymbolicLinkTargetsAreWrittenThrough) {
    ASSERT_TRUE(QDir().mkdir(Path("real")));
    const struct {
        const char *link;
        const char *pointsTo; // as stored in the link
        const char *file;     // the file that must receive the output
        bool fileExists;
    } cases[] = {
        {"absolute.mp3", nullptr, "real/a.mp3", true},
        {"relative.mp3", "real/b.mp3", "real/b.mp3", true},
        {"chain.mp3", "relative.mp3", "real/b.mp3", true},
        {"dangling.mp3", "real/new.mp3", "real/new.mp3", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        const QString file = Path(c.file);
        if (c.fileExists && !QFile::exists(file)) {
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old contents");
        }
        const QString stored = c.pointsTo ? QString::fromLatin1(c.pointsTo) : file;
        const QString link = Path(c.link);
        ASSERT_EQ(::symlink(QFile::encodeName(stored).constData(), QFile::encodeName(link).constData()), 0);

        const ProcessResult r = RunTranscoder({"-y", "-i", voiceWav, link});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        char kept[4096] = {};
        ASSERT_GT(::readlink(QFile::encodeName(link).constData(), kept, sizeof kept - 1), 0) << "still a link";
        EXPECT_EQ(QFile::decodeName(kept), stored);
        EXPECT_TRUE(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink());
        EXPECT_EQ(Probe(file).codecName, "mp3");
        EXPECT_TRUE(HiddenFiles(dir.path()).isEmpty());
        EXPECT_TRUE(HiddenFiles(Path("real")).isEmpty());
    }
}

// As other tools do, a target the user may not write is refused and left as
// it was; the same folder takes a writable target. The user runs a copy of
// the transcoder: the build tree may lie where that user cannot reach.
TEST_F(TranscoderLeftovers, TargetTheUserMayNotWriteIsRefused) {
    const OrdinaryUserCopies copies;
    const QString transcoder = copies.Copy(TranscoderPath());
    OpenToOrdinaryUser(dir.path());
    const QString input = Path("voice.wav");
    ASSERT_TRUE(QFile::copy(voiceWav, input));
    ::chmod(QFile::encodeName(input).constData(), 0644);
    const struct {
        const char *name;
        mode_t mode;
        bool replaced;
    } cases[] = {
        {"read-only.mp3", 0444, false},
        {"writable.mp3", 0644, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = Path(c.name);
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
        file.close();
        GiveToOrdinaryUser(target);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.mode), 0);

        QProcess process;
        process.setProcessEnvironment(copies.Environment(QProcessEnvironment::systemEnvironment()));
        process.setWorkingDirectory(dir.path());
        StartAsOrdinaryUser(process);
        process.start(transcoder, {"-y", "-i", input, target});
        ASSERT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
        const ProcessResult r = FinishProcess(process);
        if (c.replaced) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_EQ(Probe(target).codecName, "mp3");
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err.trimmed(), QFile::encodeName(target) + ": Permission denied");
            EXPECT_EQ(ReadAll(target), QByteArray("precious"));
        }
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_TRUE(HiddenFiles(dir.path()).isEmpty());
    }
}

} // namespace
