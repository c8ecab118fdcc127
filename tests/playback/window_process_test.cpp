// The window as a process of its own: killed during a decode, its
// transcoder ends with it and the next window sweeps what it left, never what
// a running window still holds; run as an ordinary user, a conversion onto a
// file that user may not write fails as any failed job does.
#include "audio_fixtures.h"

#include "app/amr_form.h"
#include "support/ordinary_user.h"
#include "support/scripted_dialogs.h"
#include "support/temp_program_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A window process (tests/playback/window_process.cpp) and its answers.
class WindowProcess {
public:
    explicit WindowProcess(const QString &tmpdir, bool ordinaryUser = false) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmpdir);
        if (ordinaryUser && RunningAsRoot()) {
            env.insert(QStringLiteral("HOME"), tmpdir);
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            StartAsOrdinaryUser(process);
        }
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(SIBRELO_WINDOW_PROCESS), {});
        EXPECT_EQ(Answer(), "ready");
    }
    ~WindowProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished(10000))
                process.kill();
            process.waitForFinished();
        }
    }
    void Send(const QString &line) { process.write((line + u'\n').toUtf8()); }
    QString Answer(int timeoutMs = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (!process.canReadLine() && clock.elapsed() < timeoutMs)
            process.waitForReadyRead(100);
        return QString::fromUtf8(process.readLine()).trimmed();
    }
    // Plays a file to the end of its decode; answers the decoded copy's path.
    QString Play(const QString &path) {
        Send(QStringLiteral("play ") + path);
        Answer();
        const QString answer = Answer();
        EXPECT_TRUE(answer.startsWith(QStringLiteral("copy "))) << answer.toStdString();
        return answer.mid(5);
    }
    void Kill() {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
    }
    QProcess process;
};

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
        const QString path = media->path() + u'/' + name;
        QFile::copy(amr, path);
        return path;
    }

    static QTemporaryDir *media;
    static QString amr;
    QTemporaryDir tmp;
};
QTemporaryDir *WindowProcessTest::media = nullptr;
QString WindowProcessTest::amr;

TEST_F(WindowProcessTest, KilledWindowTakesItsTranscoderAlong) {
    // Ten minutes of speech take seconds to decode: the job is still running when the window dies.
    QByteArray frames = [] {
        QFile file(amr);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_TRUE(frames.startsWith("#!AMR\n"));
    frames = frames.mid(6);
    const QString longAmr = media->path() + QStringLiteral("/long.amr");
    {
        QFile file(longAmr);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!AMR\n");
        for (int i = 0; i < 600; ++i)
            file.write(frames);
    }

    // The orphaned transcoder comes to us, so its end can be seen and reaped here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    WindowProcess window(tmp.path());
    window.Send(QStringLiteral("play ") + longAmr);
    const QString started = window.Answer();
    ASSERT_TRUE(started.startsWith(QStringLiteral("transcoder "))) << started.toStdString();
    const pid_t transcoder = pid_t(started.mid(11).toInt());
    ASSERT_GT(transcoder, 0);
    // Wait until the decode writes its output.
    QElapsedTimer clock;
    clock.start();
    while (!Entries(PrivateFolder(tmp)).join(u' ').contains(QStringLiteral(".long.mp3.part-")) &&
           clock.elapsed() < 20000)
        QThread::msleep(10);
    ASSERT_TRUE(Entries(PrivateFolder(tmp)).join(u' ').contains(QStringLiteral(".long.mp3.part-")));

    window.Kill();
    clock.restart();
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(transcoder, &status, WNOHANG)) == 0 && clock.elapsed() < 5000)
        QThread::msleep(5);
    const qint64 endedAfterMs = clock.elapsed();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_EQ(ended, transcoder) << "the transcoder runs on without its window";
    EXPECT_LT(endedAfterMs, 1000);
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
        const QString question = QStringLiteral("The AMR file \"") + target +
                                 QStringLiteral("\" exists, do you want to overwrite it?");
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
