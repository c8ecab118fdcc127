// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a process of its own: killed during a decode, its
// transcoder ends with it and the next window sweeps what it left, never what
// a running window or transcoder still holds; run as an ordinary user, a
// conversion onto a file that user may not write fails as any failed job
// does; a failed job's reason reaches the log when the user asks for it.
#include "audio_fixtures.h"

#include "app/amr_form.h"
#include "support/ordinary_user.h"
#include "support/scripted_dialogs.h"
#include "support/temp_program_dir.h"
#include "support/transcoder_pace.h"
#include "support/window_process_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QStringList Entries(const QString &folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QString PrivateFolder(const QTemporaryDir &tmp) { return tmp.path() + QStringLiteral("/sibrelo-%1").arg(geteuid()); }

// Starts and closes a window in this process, as a user's next start does.
void StartAWindowHere(const QTemporaryDir &tmp) {
    const QByteArray oldTmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    {
        TempProgramDir programDir;
        ScriptedDialogs dialogs;
        TAMRForm form;
    }
    qputenv("TMPDIR", oldTmpdir);
}

class WindowProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        media = new QTemporaryDir;
        OpenToOrdinaryUser(media->path());
        amr = media->path() + QStringLiteral("/voice.amr");
        if (!MakeSineAmr(amr, 440, 1.0))
            amr.clear();
    }
    static void TearDownTestSuite() { delete media; }
    void SetUp() override { ASSERT_FALSE(amr.isEmpty()) << "no AMR fixture"; }
    // A copy of the fixture under another name (and so another copy name).
    QString Fixture(const QString &name) const {
        QString path = media->path() + u'/' + name;
        QFile::copy(amr, path);
        return path;
    }

    // kPacedAudioSeconds of sound: decoded at real time, a job on it runs far
    // longer than the test takes to look at it and stop it. Empty if it
    // cannot be made.
    QString LongAmr() const {
        QFile source(amr);
        if (!source.open(QIODevice::ReadOnly))
            return {};
        const QByteArray frames = source.readAll().mid(6);
        QString path = media->path() + QStringLiteral("/long.amr");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("#!AMR\n");
        for (int i = 0; i < static_cast<int>(kPacedAudioSeconds); ++i)
            file.write(frames);
        return path;
    }
    // Waits until an entry of folder contains `part`.
    static bool WaitForEntry(const QString &folder, const QString &part) {
        QElapsedTimer clock;
        clock.start();
        while (!Entries(folder).join(u' ').contains(part)) {
            if (clock.elapsed() > 20000)
                return false;
            QThread::msleep(10);
        }
        return true;
    }

    static QTemporaryDir *media;
    static QString amr;
    QTemporaryDir tmp;
};
QTemporaryDir *WindowProcessTest::media = nullptr;
QString WindowProcessTest::amr;

TEST_F(WindowProcessTest, KilledWindowTakesItsTranscoderAlong) {
    const QString longAmr = LongAmr();
    ASSERT_FALSE(longAmr.isEmpty());

    // The orphaned transcoder comes to us, so its end can be seen and reaped here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    WindowProcess window(tmp.path(), false, QString(), std::nullopt, PacedEnvironment(kRealTimePace));
    window.Send(QStringLiteral("play ") + longAmr);
    const QString started = window.Answer();
    ASSERT_TRUE(started.startsWith(QStringLiteral("transcoder "))) << started.toStdString();
    const pid_t transcoder = pid_t(started.mid(11).toInt());
    ASSERT_GT(transcoder, 0);
    // Wait until the decode writes its output.
    ASSERT_TRUE(WaitForEntry(PrivateFolder(tmp), QStringLiteral(".long.mp3.part-")));

    window.Kill();
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(transcoder, &status, WNOHANG)) == 0 && clock.elapsed() < 5000)
        QThread::msleep(5);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    // Within 5 s, and by its SIGTERM handler (below), not by the end of its
    // decode.
    ASSERT_EQ(ended, transcoder) << "the transcoder runs on without its window";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << "it ends through its SIGTERM handler";

    // Nothing of the job is left: no output, no partial file; only the dead
    // window's ledger, which the next start removes.
    const QStringList left = Entries(PrivateFolder(tmp));
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
    EXPECT_TRUE(left.front().startsWith(QStringLiteral(".decoded-copies-")));
    StartAWindowHere(tmp);
    EXPECT_EQ(Entries(PrivateFolder(tmp)), QStringList());
}

TEST_F(WindowProcessTest, NextStartSweepsCopiesOfKilledWindowsNotOfRunningOnes) {
    WindowProcess killed(tmp.path());
    WindowProcess running(tmp.path());
    const QString one = killed.Play(Fixture(QStringLiteral("one.amr")));
    // The killed window gives up "two.mp3"; the running window takes the name again.
    const QString firstTwo = killed.Play(Fixture(QStringLiteral("two.amr")));
    killed.Send(QStringLiteral("delete"));
    ASSERT_EQ(killed.Answer(), "ok");
    const QString two = running.Play(Fixture(QStringLiteral("two.amr")));
    ASSERT_EQ(two, firstTwo);
    const QString three = running.Play(Fixture(QStringLiteral("three.amr")));
    const QString four = killed.Play(Fixture(QStringLiteral("four.amr")));
    killed.Kill();
    for (const QString &copy : {one, two, three, four})
        ASSERT_TRUE(QFile::exists(copy)) << copy.toStdString();

    StartAWindowHere(tmp);
    EXPECT_FALSE(QFile::exists(one));
    EXPECT_FALSE(QFile::exists(four));
    EXPECT_TRUE(QFile::exists(two)) << "a running window's copy stays";
    EXPECT_TRUE(QFile::exists(three)) << "a running window's copy stays";
    const QStringList left = Entries(PrivateFolder(tmp));
    EXPECT_EQ(left.size(), 3) << left.join(u' ').toStdString(); // two, three, the running window's ledger

    // A window that closes normally leaves nothing, not even the folder.
    running.process.closeWriteChannel();
    ASSERT_TRUE(running.process.waitForFinished(30000));
    EXPECT_EQ(Entries(PrivateFolder(tmp)), QStringList());
    EXPECT_FALSE(QFileInfo::exists(PrivateFolder(tmp)));
}

// A transcoder killed outright (the out-of-memory killer, SIGKILL) cannot
// remove its partial decode in the private folder; the next window's start
// does, and leaves a running transcoder's partial alone.
TEST_F(WindowProcessTest, NextStartSweepsAKilledTranscodersPartialNotARunningOnes) {
    const QString longAmr = LongAmr();
    ASSERT_FALSE(longAmr.isEmpty());
    const QString folder = PrivateFolder(tmp);
    ASSERT_TRUE(QDir().mkdir(folder));
    const struct {
        const char *name;
        bool killed;
        // The running one starts first: a transcoder's start sweeps its target
        // folder of dead partials too.
    } cases[] = {{"running.mp3", false}, {"killed.mp3", true}};
    std::vector<std::unique_ptr<QProcess>> transcoders;
    for (const auto &c : cases) {
        auto &transcoder = transcoders.emplace_back(std::make_unique<QProcess>());
        transcoder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        transcoder->setProcessEnvironment(PacedEnvironment(kRealTimePace));
        transcoder->start(BuiltProgramDir() + QStringLiteral("Sibrelo.dll"),
                          {QStringLiteral("-y"), QStringLiteral("-i"), longAmr, folder + u'/' + QLatin1String(c.name)});
        ASSERT_TRUE(WaitForEntry(folder, u'.' + QLatin1String(c.name) + QStringLiteral(".part-")));
        if (c.killed) {
            transcoder->kill();
            transcoder->waitForFinished();
        }
    }
    ASSERT_EQ(Entries(folder).size(), 2) << Entries(folder).join(u' ').toStdString();

    StartAWindowHere(tmp);
    const QStringList left = Entries(folder);
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
    EXPECT_TRUE(left.front().startsWith(QStringLiteral(".running.mp3.part-")));
    transcoders.front()->terminate();
    transcoders.front()->waitForFinished();
}

// A failed job shows only "Can't decode file."; with the sibrelo.* logging
// rule on, the log holds the transcoder's command and its last line, the
// reason it gave; without the rule the program writes nothing.
TEST_F(WindowProcessTest, AFailedConversionLeavesItsReasonInTheLogWhenAskedFor) {
    QTemporaryDir work;
    const QString source = work.path() + QStringLiteral("/not-speech.amr");
    const QString target = work.path() + QStringLiteral("/not-speech.mp3");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("no sound in here\n").repeated(64));
    }
    // What the transcoder itself says about this file.
    QProcess direct;
    direct.setProcessChannelMode(QProcess::MergedChannels);
    direct.start(BuiltProgramDir() + QStringLiteral("Sibrelo.dll"),
                 {QStringLiteral("-y"), QStringLiteral("-i"), source, target});
    ASSERT_TRUE(direct.waitForFinished(30000));
    ASSERT_NE(direct.exitCode(), 0);
    const QStringList printed = QString::fromLocal8Bit(direct.readAll())
                                    .split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    ASSERT_FALSE(printed.isEmpty());
    ASSERT_FALSE(QFile::exists(target));

    for (const QString &rules : {QStringLiteral("sibrelo.*=true"), QString()}) {
        SCOPED_TRACE(rules.toStdString());
        WindowProcess window(work.path(), false, QString(), rules);
        window.Send(QStringLiteral("convert ") + source + u'|' + target);
        QStringList messages;
        for (QString answer = window.Answer(); answer.startsWith(QStringLiteral("message ")); answer = window.Answer())
            messages << answer.mid(8);
        EXPECT_EQ(messages, QStringList{QStringLiteral("Can't decode file.")});
        window.process.closeWriteChannel();
        ASSERT_TRUE(window.process.waitForFinished(30000));
        // Only the program's own lines: Qt may add its own warnings.
        const QStringList logged = QString::fromLocal8Bit(window.process.readAllStandardError())
                                       .split(u'\n', Qt::SkipEmptyParts)
                                       .filter(QRegularExpression(QStringLiteral("^sibrelo\\.")));
        if (rules.isEmpty()) {
            EXPECT_EQ(logged, QStringList());
            continue;
        }
        const QRegularExpression jobLine(
            QStringLiteral("^sibrelo\\.transcode: job failed \\(exit code %1\\): \\S+/Sibrelo\\.dll -y -i %2 %3$")
                .arg(direct.exitCode())
                .arg(QRegularExpression::escape(source), QRegularExpression::escape(target)));
        ASSERT_EQ(logged.size(), 2) << logged.join(u'\n').toStdString();
        EXPECT_TRUE(jobLine.match(logged[0]).hasMatch()) << logged[0].toStdString();
        EXPECT_EQ(logged[1], QStringLiteral("sibrelo.transcode: transcoder's last line: ") + printed.back().trimmed());
    }
}

TEST_F(WindowProcessTest, ConversionOntoAFileTheUserMayNotWriteFails) {
    QTemporaryDir work;
    OpenToOrdinaryUser(work.path());
    const struct {
        const char *name;
        mode_t mode;
        bool fails;
    } cases[] = {
        {"read-only.mp3", 0444, true},
        {"writable.mp3", 0644, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = work.path() + u'/' + QLatin1String(c.name);
        {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("precious");
        }
        GiveToOrdinaryUser(target);
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.mode), 0);

        WindowProcess window(work.path(), true);
        window.Send(QStringLiteral("convert ") + amr + u'|' + target);
        QStringList messages;
        for (QString answer = window.Answer(); answer.startsWith(QStringLiteral("message ")); answer = window.Answer())
            messages << answer.mid(8);
        const QString question =
            QStringLiteral("The AMR file \"") + target + QStringLiteral("\" exists, do you want to overwrite it?");
        if (c.fails) {
            EXPECT_EQ(messages, QStringList({question, QStringLiteral("Can't decode file.")}));
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("precious"));
        } else {
            EXPECT_EQ(messages, QStringList{question});
            EXPECT_GT(QFileInfo(target).size(), 1000);
        }
    }
}

} // namespace
