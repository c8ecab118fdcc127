// SPDX-License-Identifier: GPL-3.0-or-later
// Transcoder jobs through the real window: progress, the verdict, one job at
// a time, and the end of a child at every way out.
#include "job_fixture.h"
#include "support/list_rows.h"
#include "support/ordinary_user.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <optional>

namespace {
const QString kStarting = QStringLiteral("Start decode audio ...");
const QString kCantDecode = QStringLiteral("Can't decode file.");

// Bytes beginning with head, padded with dots to size.
QByteArray Padded(const QByteArray &head, int size) { return head + QByteArray(size - head.size(), '.'); }
} // namespace

TEST_F(TranscoderJob, ProgressCaptionFromTheReportedSize) {
    struct Case {
        QString output;  // as the stand-in writes it
        QString caption; // after one tick
    };
    // The caption takes the text between "size=" and a "time=" after it, trimmed and lowered: "
    // 256kB " becomes "256kb". When either marker is missing, or "time=" comes only before
    // "size=", the starting caption stays.
    const Case cases[] = {
        {QStringLiteral("size=     256kB time=00:00:01.23 bitrate= 12.1kbits/s"), QStringLiteral("Decode audio 256kb")},
        {QStringLiteral("frame= size=  12kB bitrate=1.1kbits/s"), kStarting},
        {QStringLiteral("time=00:00:02.00 bitrate=1.1kbits/s"), kStarting},
        {QStringLiteral("time=00:00:02.00 size=  12kB"), kStarting},
        // Only A to Z are lowered; only characters up to U+0020 are trimmed.
        {QStringLiteral("size=\\x01 1.5MB \u00C4\u00A0time="), QStringLiteral("Decode audio 1.5mb \u00C4\u00A0")},
        // From the first "size=" to the first "time=" after it, across lines.
        {QStringLiteral("size= 1kB\\nsize= 2kB time=1 time=2"), QStringLiteral("Decode audio 1kb\nsize= 2kb")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        // "hang" keeps the child alive, so no tick can reach a verdict. From the second round on,
        // this launch also ends the child of the round before and sets the caption back to the
        // starting text.
        Launch(JobKind::FromAmr, Input({QStringLiteral("out ") + c.output, QStringLiteral("hang")}), Output());
        EXPECT_EQ(Caption(), kStarting);
        ASSERT_TRUE(WaitForWaiting(1));
        Tick();
        EXPECT_EQ(Caption(), c.caption);
        ExpectRunning();
        // Nothing new while the child runs: the tick changes nothing.
        Tick();
        EXPECT_EQ(Caption(), c.caption);
        ExpectRunning();
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

// Whatever a job prints shows as the characters it printed: markup in the
// size text is neither rendered nor followed (an image it names is never
// loaded), so the panel is as wide as the literal text, tags included.
TEST_F(TranscoderJob, MarkupInTheProgressShowsAsPlainCharacters) {
    const QString image = dir.WriteFile(QStringLiteral("job.png"), QByteArray("not an image"));
    const QString markup = QStringLiteral("<b>9</b>kB<img src=\"") + image + QStringLiteral("\"> ");
    Launch(JobKind::FromAmr,
           Input({QStringLiteral("out size=") + markup + QStringLiteral("time=1"), QStringLiteral("hang")}), Output());
    ASSERT_TRUE(WaitForWaiting(1));
    Tick();
    // Letters lowered as in every caption (the path is ASCII).
    const QString shown = QStringLiteral("Decode audio ") + markup.trimmed().toLower();
    ASSERT_EQ(Caption(), shown);
    EXPECT_GE(form->LogPanel->sizeHint().width(), form->LogPanel->fontMetrics().horizontalAdvance(shown))
        << "the tags are shown, not taken for formatting";
    ExpectRunning();
}

TEST_F(TranscoderJob, EachTickDrainsThePipeAndParsesTheLastChunkOnly) {
    const QByteArray older = "size= 111kB time=";
    const QByteArray newest = "size= 222kB time=";
    struct Case {
        const char *name;
        QByteArray bytes;
        QString caption;
    };
    // The sizes are laid out around reads of 1024 bytes. In the first case the 111kB report opens
    // the first chunk and the 222kB report opens the second, 476 bytes long, so 222kb is shown. In
    // the last case the second chunk is dots only, and the 111kB report before it is not used.
    const Case cases[] = {
        {"1500 bytes: chunks of 1024 and 476", Padded(older, 1024) + Padded(newest, 476),
         QStringLiteral("Decode audio 222kb")},
        {"2048 bytes: two full chunks", Padded(older, 1024) + Padded(newest, 1024),
         QStringLiteral("Decode audio 222kb")},
        {"last chunk without a size: earlier chunks are not used", Padded(older, 1024) + Padded("", 476), kStarting},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString bytesFile = dir.WriteFile(QStringLiteral("chunk.txt"), c.bytes);
        Launch(JobKind::FromAmr, Input({QStringLiteral("emit ") + bytesFile, QStringLiteral("hang")}), Output());
        // All the bytes must be there before the tick, or the reads would be cut at other places
        // than the cases assume.
        ASSERT_TRUE(WaitForWaiting(uint32_t(c.bytes.size())));
        Tick();
        EXPECT_EQ(Caption(), c.caption);
        // One tick has to read every chunk, not one chunk per tick.
        EXPECT_EQ(platform::BytesWaiting(form->FReadPipe), 0u);
        ExpectRunning();
    }
}

TEST_F(TranscoderJob, OutputStillWaitingWhenTheChildExitsIsShownBeforeTheVerdict) {
    const QString output = Output();
    Launch(JobKind::FromAmr,
           Input({QStringLiteral("create decoded"), QStringLiteral("err size= 5kB time=00:00:01"),
                  QStringLiteral("exit 0")}),
           output);
    // Taken now, because the finished job gives up its process data and the last check still needs
    // the pid.
    const pid_t pid = Pid();
    // The child is gone but its report is still in the pipe. The first tick shows it and leaves
    // the job running; the second finds the pipe empty and gives the verdict.
    ASSERT_TRUE(WaitForChildEnd());
    Tick();
    EXPECT_EQ(Caption(), QStringLiteral("Decode audio 5kb"));
    ExpectRunning();
    EXPECT_EQ(form->FOutFile, output);
    Tick();
    ExpectNoJob();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(ReadAll(output), QByteArray("decoded"));
    EXPECT_TRUE(IsReaped(pid));
}

TEST_F(TranscoderJob, VerdictByExitCodeAndOutputFile) {
    struct Case {
        const char *name;
        QStringList script;
        std::optional<QByteArray> before; // the user's file at the output path
        bool fails;
        std::optional<QByteArray> after; // std::nullopt: no file
    };
    // A job succeeds only with exit code 0 and an output file that is not empty. Exit 0 with zero
    // bytes fails and deletes the file. Any other end fails and leaves the output path as it is:
    // "create partial" with exit 1 keeps "partial", and a user's earlier file survives even when
    // it is empty.
    const Case cases[] = {
        {"written, exit 0", {"create decoded", "exit 0"}, std::nullopt, false, QByteArray("decoded")},
        {"overwritten, exit 0", {"create decoded", "exit 0"}, QByteArray("earlier"), false, QByteArray("decoded")},
        {"missing, exit 0", {"exit 0"}, std::nullopt, true, std::nullopt},
        {"zero bytes, exit 0: deleted", {"create", "exit 0"}, std::nullopt, true, std::nullopt},
        {"written, exit 1: left alone", {"create partial", "exit 1"}, std::nullopt, true, QByteArray("partial")},
        {"user's file, exit 1: left alone", {"exit 1"}, QByteArray("earlier"), true, QByteArray("earlier")},
        {"user's empty file, exit 2: not deleted", {"exit 2"}, QByteArray(""), true, QByteArray("")},
        {"killed by a signal", {"create partial", "kill"}, std::nullopt, true, QByteArray("partial")},
    };
    const QString output = Output();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one output path, so the file of the case before must go first.
        QFile::remove(output);
        // An empty QByteArray still counts as a value here and makes an empty file; only
        // std::nullopt means no file.
        if (c.before)
            dir.WriteFile(QStringLiteral("out.mp3"), *c.before);
        dialogs.messages.clear();
        Launch(JobKind::FromAmr, Input(c.script), output);
        ExpectRunning();
        RunToVerdict();
        ExpectNoJob();
        EXPECT_EQ(dialogs.Texts(), c.fails ? QStringList{kCantDecode} : QStringList{});
        EXPECT_EQ(QFile::exists(output), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(ReadAll(output), *c.after);
        }
    }
}

// An empty output is no output even when it cannot be deleted: the job
// fails, no new AMR file joins the list, and the empty file stays.
TEST_F(TranscoderJob, AnEmptyOutputThatCannotBeDeletedStillFails) {
    const QString folder = dir.Path() + QStringLiteral("kept/");
    ASSERT_TRUE(QDir().mkdir(folder));
    // The ordinary user may reach the folder and read in it, not delete.
    ASSERT_TRUE(QFile::setPermissions(dir.Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ExeGroup | QFile::ExeOther));
    for (const JobKind kind : {JobKind::FromAmr, JobKind::ToAmr}) {
        const QString output =
            folder + (kind == JobKind::ToAmr ? QStringLiteral("out.amr") : QStringLiteral("out.mp3"));
        SCOPED_TRACE(output.toStdString());
        dialogs.messages.clear();
        Launch(kind, Input({QStringLiteral("create"), QStringLiteral("exit 0")}), output);
        // The output must be written before the folder loses its write permission below; otherwise
        // this would test a missing output, not an empty one.
        ASSERT_TRUE(WaitForChildEnd());
        ASSERT_TRUE(
            QFile::setPermissions(output, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        {
            // Permission bits do not hold root back, so the verdict runs under this guard. The
            // inner scope ends it before the folder's permissions are changed again.
            OrdinaryUserFileAccess asUser;
            // If the folder could not be reached, the output would look missing and the job would
            // fail for the wrong reason.
            ASSERT_TRUE(QFileInfo::exists(output)) << "the ordinary user must see the output";
            RunToVerdict();
        }
        // The next round creates its own output in this folder and needs write permission again.
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ExpectNoJob();
        EXPECT_EQ(dialogs.Texts(), QStringList{kCantDecode});
        EXPECT_TRUE(QFileInfo::exists(output));
        EXPECT_EQ(QFileInfo(output).size(), 0);
        EXPECT_EQ(form->ListView->Count(), 0);
    }
}

TEST_F(TranscoderJob, PlaybackDecodeRecordsTheDecodedCopyOnItsRow) {
    AppendRow(*form->ListView, {.caption = QStringLiteral("a.amr"), .folder = dir.Path(), .date = {}, .size = {}});
    AppendRow(*form->ListView, {.caption = QStringLiteral("b.amr"), .folder = dir.Path(), .date = {}, .size = {}});
    const auto decoded = [&](int row) {
        return FileListView::Detail(form->ListView->Item(row), FileListView::DecodedFileDetail);
    };

    const QString failedCopy = Output(QStringLiteral("failed.mp3"));
    Launch(JobKind::Playback, Input({QStringLiteral("exit 1")}), failedCopy, 1);
    RunToVerdict();
    ExpectNoJob();
    EXPECT_EQ(dialogs.Texts(), QStringList{kCantDecode});
    EXPECT_TRUE(decoded(1).isEmpty());

    // An index no longer below the row count: nothing recorded, nothing said.
    dialogs.messages.clear();
    const QString strayCopy = Output(QStringLiteral("stray.mp3"));
    Launch(JobKind::Playback, Input({QStringLiteral("create mp3"), QStringLiteral("exit 0")}), strayCopy, 2);
    RunToVerdict();
    ExpectNoJob();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(decoded(0).isEmpty());
    EXPECT_TRUE(decoded(1).isEmpty());
    EXPECT_TRUE(QFile::exists(strayCopy));

    dialogs.messages.clear();
    const QString copy = Output(QStringLiteral("b.mp3"));
    Launch(JobKind::Playback, Input({QStringLiteral("create mp3"), QStringLiteral("exit 0")}), copy, 1);
    RunToVerdict();
    ExpectNoJob();
    EXPECT_FALSE(dialogs.Texts().contains(kCantDecode));
    EXPECT_EQ(decoded(1), copy);
    EXPECT_TRUE(decoded(0).isEmpty());
}

TEST_F(TranscoderJob, FinishedConversionToAmrJoinsTheListSelected) {
    const QString failed = Output(QStringLiteral("failed.amr"));
    // The failed job runs while the list is still empty, so a count of 0 proves that its
    // half-written file was not added.
    Launch(JobKind::ToAmr, Input({QStringLiteral("create half"), QStringLiteral("exit 1")}), failed);
    RunToVerdict();
    ExpectNoJob();
    EXPECT_EQ(dialogs.Texts(), QStringList{kCantDecode});
    EXPECT_EQ(form->ListView->Count(), 0);

    dialogs.messages.clear();
    const QString converted = Output(QStringLiteral("voice.amr"));
    Launch(JobKind::ToAmr, Input({QStringLiteral("create #!AMR\\n"), QStringLiteral("exit 0")}), converted);
    RunToVerdict();
    ExpectNoJob();
    EXPECT_TRUE(dialogs.messages.empty());
    ASSERT_EQ(form->ListView->Count(), 1);
    // The finished file is found by its own path and is also the selected row.
    EXPECT_EQ(form->ListView->IndexOfPath(converted), 0);
    EXPECT_EQ(form->ListView->ItemIndex(), 0);
}

TEST_F(TranscoderJob, TickArrivingDuringAnotherTicksPumpReturnsWithoutEffect) {
    Launch(JobKind::FromAmr, Input({QStringLiteral("out size= 7kB time=1"), QStringLiteral("hang")}), Output());
    ASSERT_TRUE(WaitForWaiting(1));
    // Remembered so that the inner tick can be shown to have read nothing.
    const uint32_t waiting = platform::BytesWaiting(form->FReadPipe);
    bool nestedRan = false;
    // A zero timer fires as soon as events are handled, which happens inside the Tick() below. The
    // lambda therefore runs in the middle of that tick, before it has read the pipe or changed the
    // caption.
    QTimer::singleShot(0, form.get(), [&] {
        nestedRan = true;
        EXPECT_TRUE(form->FInTimer);
        // Had this call cleared FInTimer on its way out, a further tick could enter while the
        // outer one is still at work.
        form->TimerTimer(nullptr);
        EXPECT_TRUE(form->FInTimer) << "the inner tick must not clear the outer tick's guard";
        EXPECT_EQ(platform::BytesWaiting(form->FReadPipe), waiting);
        EXPECT_EQ(Caption(), kStarting);
    });
    Tick();
    // If the tick handled no events, the lambda's checks would never run and the test would pass
    // without them.
    EXPECT_TRUE(nestedRan);
    EXPECT_EQ(Caption(), QStringLiteral("Decode audio 7kb"));
    ExpectRunning();
}

TEST_F(TranscoderJob, SecondLaunchEndsTheRunningChildFirst) {
    const QString firstInput = Input({QStringLiteral("out ready"), QStringLiteral("hang")});
    Launch(JobKind::FromAmr, firstInput, Output(QStringLiteral("first.mp3")));
    ASSERT_TRUE(WaitForWaiting(1)); // its SIGTERM handler is in place
    // The second launch replaces the process data, so the first pid is kept here.
    const pid_t first = Pid();

    const QString second = Output(QStringLiteral("second.amr"));
    Launch(JobKind::ToAmr, Input({QStringLiteral("out size= 3kB time=1"), QStringLiteral("hang")}), second);
    // The first child writes its pid to this file when it is asked to terminate, which shows that
    // it had the chance to end by itself.
    EXPECT_EQ(ReadAll(firstInput + QStringLiteral(".terminated")), QByteArray::number(first) + '\n');
    EXPECT_TRUE(IsReaped(first));
    EXPECT_NE(Pid(), first);
    ExpectRunning();
    EXPECT_EQ(form->FOutFile, second);
    EXPECT_TRUE(form->FConvertToAMR);

    // The new job reads its own pipe, not what the first child wrote.
    ASSERT_TRUE(WaitForWaiting(1));
    Tick();
    EXPECT_EQ(Caption(), QStringLiteral("Decode audio 3kb"));
}

// A launch while a job runs keeps the running timer's rhythm: the next tick
// comes a second after the last one (or the first launch), not a second
// after the new launch.
TEST_F(TranscoderJob, SecondLaunchKeepsTheTimersRhythm) {
    // The timer may shift its timeout by up to 5% of its interval.
    constexpr int kSlackMs = 50;
    // With 1000 ms per tick, 300 ms of waiting leaves about 700, so up to 750 is accepted; 600 ms
    // leaves about 400, so up to 450. A timer started anew would show about 1000 and miss both
    // limits.
    for (const int laterMs : {300, 600}) {
        SCOPED_TRACE(laterMs);
        Launch(JobKind::FromAmr, Input({QStringLiteral("hang")}), Output(QStringLiteral("first.mp3")));
        ASSERT_TRUE(form->Timer->isActive());
        // Sleeping handles no events, so no tick can come between the two launches.
        QThread::msleep(laterMs);
        Launch(JobKind::ToAmr, Input({QStringLiteral("hang")}), Output(QStringLiteral("second.amr")));
        ExpectRunning();
        EXPECT_LE(form->Timer->remainingTime(), 1000 - laterMs + kSlackMs);
        EXPECT_EQ(form->Timer->interval(), 1000);
        form = std::make_unique<TAMRForm>(); // a fresh window; the old one ends its job
    }
}

TEST_F(TranscoderJob, ShutdownEndsARunningChildAndReapsIt) {
    const QString input = Input({QStringLiteral("out ready"), QStringLiteral("hang")});
    Launch(JobKind::Playback, input, Output(), 0);
    // Output from the child shows that it is ready to record its termination; ended any earlier,
    // it might leave no file to check.
    ASSERT_TRUE(WaitForWaiting(1));
    // Read before reset(), because Pid() looks into the form.
    const pid_t pid = Pid();
    form.reset();
    EXPECT_EQ(ReadAll(input + QStringLiteral(".terminated")), QByteArray::number(pid) + '\n');
    EXPECT_TRUE(IsReaped(pid));
}

TEST_F(TranscoderJob, ChildThatCannotStart) {
    QFile::remove(dir.Path() + QStringLiteral("Sibrelo.dll"));
    // The file exists but cannot be run, so it is the start of the child that fails.
    dir.WriteFile(QStringLiteral("Sibrelo.dll"), "MZ, not a program here");
    const QString output = Output();
    Launch(JobKind::FromAmr, Input({QStringLiteral("exit 0")}), output);
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Can't start decode process.")});
    EXPECT_TRUE(form->LogPanel->isHidden());
    EXPECT_TRUE(form->ToolBar->isEnabled());
    EXPECT_FALSE(form->Timer->isActive());
    EXPECT_EQ(form->FProcessInfo.hProcess, 0u);
    EXPECT_EQ(form->FReadPipe, 0u);
    // The job fields stay as the caller set them.
    EXPECT_EQ(form->FOutFile, output);
    EXPECT_TRUE(form->FConvertFromAMR);
}

// A second launch while a job runs ends the running child before it starts
// its own; when its child cannot start, no child remains, so the poll timer
// stops and busy mode ends.
TEST_F(TranscoderJob, ARelaunchThatCannotStartDuringAJobLeavesNothingRunning) {
    const QString firstInput = Input({QStringLiteral("out ready"), QStringLiteral("hang")});
    Launch(JobKind::FromAmr, firstInput, Output(QStringLiteral("first.mp3")));
    ASSERT_TRUE(WaitForWaiting(1));
    const pid_t first = Pid();
    ExpectRunning();

    // Removes the link only, so the first child goes on running until the next launch ends it.
    QFile::remove(dir.Path() + QStringLiteral("Sibrelo.dll"));
    dir.WriteFile(QStringLiteral("Sibrelo.dll"), "MZ, not a program here");
    Launch(JobKind::ToAmr, Input({QStringLiteral("exit 0")}), Output(QStringLiteral("second.amr")));
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Can't start decode process.")});
    // The first child is ended before the new start is tried, so it is gone even though nothing
    // replaces it.
    EXPECT_TRUE(IsReaped(first));
    EXPECT_FALSE(form->Timer->isActive()) << "the timer would tick on with no child to poll";
    EXPECT_TRUE(form->LogPanel->isHidden());
    EXPECT_TRUE(form->ToolBar->isEnabled());
    EXPECT_EQ(form->FProcessInfo.hProcess, 0u);
}

// The conversion command, as the user runs it, checks the transcoder's files
// and then hands its job to the runner.
TEST_F(TranscoderJob, ConversionCommandLaunchesOnlyWithAllTranscoderFiles) {
    const QString source = Input({QStringLiteral("create #!AMR\\n"), QStringLiteral("exit 0")});
    const QString target = Output(QStringLiteral("voice.amr"));
    const QString library = dir.Path() + QStringLiteral("avutil.dll");

    // One missing library is enough to stop the command. The second half puts it back and repeats
    // the same steps, so the library alone makes the difference.
    ASSERT_TRUE(QFile::rename(library, library + QStringLiteral(".aside")));
    // Answers are used in the order they are queued: the source first, then the target.
    dialogs.QueueFile(source);
    dialogs.QueueFile(target);
    form->MP3toAMR1Click(form->MP3toAMR1);
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Deocder files missed, software need re-install.")});
    // No child, no panel and no timer: the command stopped before it launched anything.
    EXPECT_EQ(form->FProcessInfo.hProcess, 0u);
    EXPECT_TRUE(form->LogPanel->isHidden());
    EXPECT_FALSE(form->Timer->isActive());

    ASSERT_TRUE(QFile::rename(library + QStringLiteral(".aside"), library));
    dialogs.messages.clear();
    dialogs.QueueFile(source);
    dialogs.QueueFile(target);
    form->MP3toAMR1Click(form->MP3toAMR1);
    ExpectRunning();
    RunToVerdict();
    ExpectNoJob();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(form->ListView->IndexOfPath(target), form->ListView->ItemIndex());
    // Two equal negative indexes would also pass the check above, so a real row is required as
    // well.
    EXPECT_GE(form->ListView->ItemIndex(), 0);
}
