// SPDX-License-Identifier: GPL-3.0-or-later
// Play of an AMR row under failed system calls: one call of the window's in
// the private temporary folder (the folder itself, the decoded-copy ledger,
// the decoded copy) failed in each run, the sound going to SDL's disk
// driver. Every time: the window neither crashes nor hangs; the whole sound
// arrives, or the window says why not, at the latest when Play is pressed
// again (a read that fails while the sound plays ends it early, and the
// window hears of it at the next Play); after the window's exit and a next
// start, nothing is left in the private folder.
#include "audio_fixtures.h"

#include "support/fault_sweep.h"
#include "support/window_process_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstddef>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const QString kWindowExe = QStringLiteral("sibrelo_window_process");

// Whether at least the given seconds of sound (44.1 kHz stereo) reach the
// disk driver's file within a bound.
bool SoundArrived(const QString &output, double seconds) {
    const auto wanted = static_cast<std::size_t>(seconds * 44100 * 2);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (DropSilentFrames(ReadSamples(output)).size() >= wanted)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Asks the window for its state and closes it: the messages it showed,
// those of its state report and of its last lines; its exit code in exitCode.
QStringList MessagesUntilClosed(WindowProcess &window, int &exitCode) {
    QStringList messages;
    window.Send(QStringLiteral("state"));
    for (QString line = window.Answer(); !line.isEmpty() && line != u"done"; line = window.Answer())
        if (line.startsWith(QStringLiteral("message ")))
            messages.append(line.mid(8));
    exitCode = window.Close(60000);
    for (const QString &line : window.RemainingLines())
        if (line.startsWith(QStringLiteral("message ")))
            messages.append(line.mid(8));
    return messages;
}

TEST(PlayFaultSweep, PlayOfAnAmrRow) {
    if (!FaultInjectorAvailable())
        GTEST_SKIP() << "no fault injector in this build (sanitizers)";
    QTemporaryDir media;
    const QString amr = media.path() + QStringLiteral("/voice.amr");
    ASSERT_TRUE(MakeSineAmr(amr, 440, 1.0));
    const QString output = media.path() + QStringLiteral("/out.raw");
    const QString report = media.path() + QStringLiteral("/report");
    const QString privateName = QStringLiteral("sibrelo-%1").arg(::geteuid());

    int runs = 0;
    auto run = [&](const FaultPoint &point) {
        QTemporaryDir tmp;
        QFile::remove(output);
        QFile::remove(report);
        QProcessEnvironment env = FaultEnvironment(point, privateName, kWindowExe, report);
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("disk"));
        env.insert(QStringLiteral("SDL_DISKAUDIOFILE"), output);
        QStringList messages;
        bool sound = false;
        int exitCode = -1;
        {
            WindowProcess window(tmp.path(), false, QString(), QString(), env);
            window.Send(QStringLiteral("play ") + amr);
            const QString started = window.Answer();
            const QString result = started.startsWith(QStringLiteral("transcoder")) ? window.Answer(120000) : started;
            // The tone is a second long; its copy may lose a little at the ends.
            sound = result.startsWith(QStringLiteral("copy ")) && SoundArrived(output, 0.9);
            if (result.startsWith(QStringLiteral("copy ")) && !sound) {
                window.Send(QStringLiteral("play ") + amr);
                for (int answers = 0; answers < 2; ++answers)
                    window.Answer();
            }
            messages = MessagesUntilClosed(window, exitCode);
        }
        ASSERT_EQ(exitCode, 0) << "no crash, no hang";
        EXPECT_TRUE(sound || !messages.isEmpty()) << "a play whose sound is missing or cut short says why";
        if (point.nth == 0) {
            EXPECT_TRUE(sound && messages.isEmpty()) << messages.join(u'|').toStdString();
        }
        {
            WindowProcess next(tmp.path());
            EXPECT_EQ(next.Close(), 0);
        }
        const QString folder = tmp.path() + u'/' + privateName;
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList())
            << "nothing is left behind";
    };

    for (const QString &call : SweepFamilies({"mkdir", "open", "write", "flock"})) {
        run({call, 0, QString()});
        const int count = CountedCalls(report, call);
        for (const FaultPoint &point : SweepPoints(call, count)) {
            SCOPED_TRACE(point.Describe().toStdString());
            run(point);
            ++runs;
            if (::testing::Test::HasFatalFailure())
                return;
        }
        std::printf("[ fault ] %s: %d calls\n", qPrintable(call), count);
        std::fflush(stdout);
    }
    std::printf("[ fault ] %d runs with a call failed\n", runs);
}

} // namespace
