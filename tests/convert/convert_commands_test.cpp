// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion commands through the window, with a scripted user and the
// real transcoder.
#include "conversion_fixture.h"
#include "support/transcoder_pace.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace {

// Finds a command by its control's name and returns a reference into the shared list, so no copy
// is made. A misspelt name throws, which gtest reports as a failure of the calling test, instead
// of letting the test go on with another command.
const ConvertCommand &Command(const char *name) {
    for (const ConvertCommand &command : AllConvertCommands())
        if (qstrcmp(command.name, name) == 0)
            return command;
    throw std::logic_error(name);
}

// Checks a file made from the 1.5 s recording: narrowband AMR is 8000 Hz mono, and the length may
// be off by 0.3 s, so 1.2 to 1.8 s passes. The checks are EXPECTs, so one run shows all that
// differs, and an unreadable file shows up first as an empty format.
void ExpectAmrNb(const QString &path) {
    const Probe probe = ProbeFile(path);
    EXPECT_EQ(probe.format, u"amr") << path.toStdString();
    EXPECT_EQ(probe.codec, u"amr_nb");
    EXPECT_EQ(probe.sampleRate, 8000);
    EXPECT_EQ(probe.channels, 1);
    EXPECT_NEAR(probe.seconds, 1.5, 0.3);
}

} // namespace

// Runs two from-AMR jobs one after the other on the same selected row. Neither may add a row, move
// the selection or show a message.
TEST_F(ConversionTest, FromAmrWritesWavThenMp3AndLeavesTheListAsItWas) {
    const QString amr = CopyFixture(fixtureAmr, QStringLiteral("voice.amr"));
    // A second row that is not selected makes the later selection check mean something: with one
    // row only, a job that moved the selection could go unseen.
    form->AddFile(WriteWork(QStringLiteral("other.amr"), "x"), false);
    form->AddFile(amr, true);
    const int rows = form->ListView->Count();
    // A name left from an earlier use of the save dialog must not come back.
    form->SaveDialog.FileName = WorkPath(QStringLiteral("earlier.mp3"));

    struct Case {
        const char *command;
        QString target;
        QString format;
    };
    const Case cases[] = {
        {"AMRtoWAVToolButton", WorkPath(QStringLiteral("voice out.wav")), QStringLiteral("wav")},
        {"AMRtoMP31", WorkPath(QStringLiteral("voice out.mp3")), QStringLiteral("mp3")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        const ConvertCommand &command = Command(c.command);
        // Forgets the dialogs recorded in the round before, so that index 0 is this round's save
        // dialog. The recorded messages are left to pile up, so a message from either round fails
        // the check on Texts.
        dialogs.fileDialogs.clear();
        // The answer has to be queued before the command is invoked, because the dialog is shown
        // and answered inside that call.
        dialogs.QueueFile(c.target);
        command.invoke(*form);

        ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
        EXPECT_EQ(dialogs.fileDialogs[0].kind, platform::FileDialog::Kind::Save);
        EXPECT_EQ(dialogs.fileDialogs[0].defaultExt, command.ext);
        EXPECT_EQ(dialogs.fileDialogs[0].filter, command.filter);
        EXPECT_EQ(dialogs.fileDialogs[0].fileNameAtOpen, QString());
        // The job goes on after invoke returns. Its fields can be checked only between here and
        // WaitForJobEnd, as they are back at their defaults once the job is over.
        ASSERT_TRUE(Busy());
        // The parentheses round the braced value keep the preprocessor from taking its commas as
        // separators between macro arguments.
        EXPECT_EQ(JobFields::Of(*form), (JobFields{c.target, -1, true, false}));

        ASSERT_TRUE(WaitForJobEnd());
        EXPECT_EQ(dialogs.Texts(), QStringList());
        EXPECT_EQ(JobFields::Of(*form), (JobFields{QString(), -1, false, false}));
        const Probe probe = ProbeFile(c.target);
        EXPECT_EQ(probe.format, c.format);
        EXPECT_NEAR(probe.seconds, 1.5, 0.3);
        EXPECT_EQ(form->ListView->Count(), rows);
        EXPECT_EQ(SelectedPath(), amr);
        // IndexOfPath gives -1 for a path that is not listed: the converted file is written to
        // disk but gets no row.
        EXPECT_EQ(form->ListView->IndexOfPath(c.target), -1);
    }
}

// The to-AMR direction asks for a source and then a target, and takes no source from the list.
// Each new AMR file must get a row of its own and become the selected one, in place of the row
// selected before.
TEST_F(ConversionTest, ToAmrFromWavAndMp3ListsAndSelectsTheNewFile) {
    const QString wav = CopyFixture(fixtureWav, QStringLiteral("speech.wav"));
    const QString mp3 = CopyFixture(fixtureMp3, QStringLiteral("speech.mp3"));
    const QString listed = CopyFixture(fixtureAmr, QStringLiteral("listed.amr"));
    form->AddFile(listed, true);

    struct Case {
        const char *command;
        QString source;
        QString target;
        // The name the open dialog must hold as it appears: empty for the first command, the first
        // case's source for the second. The cases therefore depend on their order and cannot be
        // swapped or run alone.
        QString openDialogStartsOn;
    };
    const Case cases[] = {
        {"WAVtoAMRToolButton", wav, WorkPath(QStringLiteral("from wav.amr")), QString()},
        // The open dialog opens on the previous choice; the save dialog starts empty.
        {"MP3toAMR1", mp3, WorkPath(QStringLiteral("from mp3.amr")), wav},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        const ConvertCommand &command = Command(c.command);
        // Counted anew in each round, since the job of the round before has added a row.
        const int rows = form->ListView->Count();
        dialogs.fileDialogs.clear();
        // Answers are taken in the order they are queued: the source goes to the open dialog, the
        // target to the save dialog.
        dialogs.QueueFile(c.source);
        dialogs.QueueFile(c.target);
        command.invoke(*form);

        ASSERT_EQ(dialogs.fileDialogs.size(), 2u);
        EXPECT_EQ(dialogs.fileDialogs[0].kind, platform::FileDialog::Kind::Open);
        EXPECT_EQ(dialogs.fileDialogs[0].defaultExt, command.ext);
        EXPECT_EQ(dialogs.fileDialogs[0].filter, command.filter);
        EXPECT_EQ(dialogs.fileDialogs[0].fileNameAtOpen, c.openDialogStartsOn);
        EXPECT_EQ(dialogs.fileDialogs[1].kind, platform::FileDialog::Kind::Save);
        EXPECT_EQ(dialogs.fileDialogs[1].defaultExt, QStringLiteral(".amr"));
        EXPECT_EQ(dialogs.fileDialogs[1].filter, kAmrFilter);
        EXPECT_EQ(dialogs.fileDialogs[1].fileNameAtOpen, QString());
        ASSERT_TRUE(Busy());
        EXPECT_EQ(JobFields::Of(*form), (JobFields{c.target, -1, false, true}));

        // The row is looked for only after the job has ended; up to then the test has checked just
        // the dialogs and the job fields.
        ASSERT_TRUE(WaitForJobEnd());
        EXPECT_EQ(dialogs.Texts(), QStringList());
        ExpectAmrNb(c.target);
        EXPECT_EQ(form->ListView->Count(), rows + 1);
        EXPECT_EQ(SelectedPath(), c.target);
        EXPECT_EQ(JobFields::Of(*form), (JobFields{QString(), -1, false, false}));
    }
}

// Converts onto a file that already has a row. The file must be replaced on disk while its row
// stays single, becomes selected and keeps the details it had.
TEST_F(ConversionTest, ToAmrOntoAListedTargetSelectsThatRowAndAddsNone) {
    const QString wav = CopyFixture(fixtureWav, QStringLiteral("speech.wav"));
    const QString target = WriteWork(QStringLiteral("listed target.amr"), "old");
    form->AddFile(target, false);
    form->AddFile(CopyFixture(fixtureAmr, QStringLiteral("other.amr")), true);
    const int rows = form->ListView->Count();
    // The row is kept by pointer and read again after the job, so the last checks look at the very
    // row that was there before, not at a new one with the same path.
    QTreeWidgetItem *row = form->ListView->Item(form->ListView->IndexOfPath(target));
    ASSERT_NE(row, nullptr);
    const QString decodedCopy = WorkPath(QStringLiteral("decoded copy.mp3"));
    // A marker only: no such file is written here. It shows after the job whether the row's link
    // to a decoded copy was left alone.
    FileListView::SetDetail(row, FileListView::DecodedFileDetail, decodedCopy);
    // Date and size are noted while the file still holds the three bytes "old". The job then
    // writes a real recording over it, so equal texts afterwards show that the row was not filled
    // in again.
    const QString date = FileListView::Detail(row, FileListView::DateDetail);
    const QString size = FileListView::Detail(row, FileListView::SizeDetail);

    dialogs.QueueFile(wav);
    dialogs.QueueFile(target);
    // The target exists, so the command asks before it starts; this is the Yes it gets.
    dialogs.QueueConfirm(true);
    Command("WAVtoAMR1").invoke(*form);
    ASSERT_TRUE(WaitForJobEnd());

    // Just the one question may have been shown, which also rules out an error message at the end
    // of the job.
    EXPECT_EQ(dialogs.Texts(), QStringList{OverwriteQuestion(target)});
    ExpectAmrNb(target);
    EXPECT_EQ(form->ListView->Count(), rows);
    EXPECT_EQ(SelectedPath(), target);
    EXPECT_EQ(FileListView::Detail(row, FileListView::DateDetail), date);
    EXPECT_EQ(FileListView::Detail(row, FileListView::SizeDetail), size);
    EXPECT_EQ(FileListView::Detail(row, FileListView::DecodedFileDetail), decodedCopy);
}

// One round trip: the command that leaves AMR, the command that returns to it, the name of the
// file in between and the container expected in that file. The container can differ from the
// extension: voice.wma is probed as asf.
struct HiddenFormat {
    const char *fromAmr;
    const char *toAmr;
    const char *file;
    const char *container; // as ffprobe names it
};
// gtest finds this function through the type of its argument and uses it to name the parameter in
// its output, where it would otherwise print the raw bytes of the struct.
void PrintTo(const HiddenFormat &format, std::ostream *out) { *out << format.file; }

class HiddenFormatTest : public ConversionTest, public ::testing::WithParamInterface<HiddenFormat> {};

// The output of the first job is the source of the second, so the second half also shows that the
// transcoder can read back what it wrote. Messages are not cleared between the halves, and the
// last check covers both.
TEST_P(HiddenFormatTest, ConvertsFromAndBackToAmr) {
    const HiddenFormat format = GetParam();
    const QString amr = CopyFixture(fixtureAmr, QStringLiteral("voice.amr"));
    form->AddFile(amr, true);
    const QString converted = WorkPath(QString::fromLatin1(format.file));
    const QString back = WorkPath(QStringLiteral("back.amr"));

    dialogs.QueueFile(converted);
    // This command takes its source from the selected row, so one queued answer, the target, is
    // enough.
    Command(format.fromAmr).invoke(*form);
    ASSERT_TRUE(Busy());
    ASSERT_TRUE(WaitForJobEnd());
    const Probe probe = ProbeFile(converted);
    EXPECT_EQ(probe.format, QString::fromLatin1(format.container));
    EXPECT_NEAR(probe.seconds, 1.5, 0.3);

    // The way back needs two answers, source and then target. back.amr does not exist yet, so no
    // overwrite question comes up.
    dialogs.QueueFile(converted);
    dialogs.QueueFile(back);
    Command(format.toAmr).invoke(*form);
    ASSERT_TRUE(Busy());
    ASSERT_TRUE(WaitForJobEnd());
    ExpectAmrNb(back);
    EXPECT_EQ(SelectedPath(), back);
    EXPECT_EQ(dialogs.Texts(), QStringList());
}

// The last argument names the instances. gtest allows no dot in such a name, so substr(6) drops
// the prefix "voice." and leaves wma, ogg and rm. A new entry's file name needs a prefix of the
// same length, and an ending that no other entry has.
INSTANTIATE_TEST_SUITE_P(WmaOggRm, HiddenFormatTest,
                         ::testing::Values(HiddenFormat{"AMRtoWMA1", "WMAtoAMR1", "voice.wma", "asf"},
                                           HiddenFormat{"AMRtoOGG1", "OGGtoAMR1", "voice.ogg", "ogg"},
                                           HiddenFormat{"AMRtoRM1", "RMtoAMR1", "voice.rm", "rm"}),
                         [](const auto &instance) { return std::string(instance.param.file).substr(6); });

// With a row listed but none selected, each from-AMR command must stop at its message, before it
// shows a dialog or touches the job fields.
TEST_F(ConversionTest, FromAmrWithoutASelectedRowAsksForOne) {
    form->AddFile(CopyFixture(fixtureAmr, QStringLiteral("voice.amr")), false);
    // The selection is taken away explicitly and then checked, so the test does not rest on what
    // adding a file does to it.
    form->ListView->SetItemIndex(-1);
    ASSERT_EQ(form->ListView->Selected(), nullptr);
    // Fields of a made-up earlier job. Were they left at their defaults, a command that wrongly
    // cleared them would look the same as one that left them alone.
    EarlierJobFields().ApplyTo(*form);

    for (const ConvertCommand &command : AllConvertCommands()) {
        if (!command.fromAmr)
            continue;
        SCOPED_TRACE(command.name);
        // Only the messages are cleared per command. The list of file dialogs is never cleared, so
        // one dialog from any round fails this round and those after it.
        dialogs.messages.clear();
        command.invoke(*form);
        EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Please select one AMR file.")});
        EXPECT_TRUE(dialogs.fileDialogs.empty());
        EXPECT_FALSE(Busy());
        EXPECT_EQ(JobFields::Of(*form), EarlierJobFields());
    }
}

// Every command reaches its own dialog with its format; cancelling any
// dialog ends the command silently and changes nothing.
TEST_F(ConversionTest, EachCommandsDialogsCarryItsFormatAndCancellingChangesNothing) {
    const QString amr = CopyFixture(fixtureAmr, QStringLiteral("voice.amr"));
    const QString wav = CopyFixture(fixtureWav, QStringLiteral("speech.wav"));
    form->AddFile(amr, true);
    EarlierJobFields().ApplyTo(*form);
    const QString earlierSource = WorkPath(QStringLiteral("earlier source.wav"));

    for (const ConvertCommand &command : AllConvertCommands()) {
        SCOPED_TRACE(command.name);
        // The number of dialogs a command can show: from AMR only the save dialog, to AMR the open
        // dialog and then the save dialog. Each of them is cancelled once.
        const int cancelAt = command.fromAmr ? 1 : 2;
        // The 1-based number of the dialog that is cancelled, which is also how many dialogs must
        // have been shown. For a to-AMR command, round 1 queues just a cancel and expects one
        // dialog; round 2 queues the source and a cancel and expects two.
        for (int cancelled = 1; cancelled <= cancelAt; ++cancelled) {
            dialogs.fileDialogs.clear();
            // All three names are set again in each round, because a command that runs changes
            // them. They tell the two behaviours apart: a save dialog must open empty in spite of
            // the old name, an open dialog must open on it.
            form->SaveDialog.FileName = WorkPath(QStringLiteral("earlier.mp3"));
            form->SaveDialog1.FileName = WorkPath(QStringLiteral("earlier.amr"));
            form->OpenDialog1.FileName = earlierSource;
            if (cancelled == 2)
                dialogs.QueueFile(wav);
            // An empty optional stands for the user pressing Cancel.
            dialogs.QueueFile(std::nullopt);
            command.invoke(*form);

            // This has to be an ASSERT: the lines below index into the list and would read past
            // its end if a dialog were missing.
            ASSERT_EQ(dialogs.fileDialogs.size(), static_cast<size_t>(cancelled));
            const ShownFileDialog &first = dialogs.fileDialogs[0];
            EXPECT_EQ(first.kind,
                      command.fromAmr ? platform::FileDialog::Kind::Save : platform::FileDialog::Kind::Open);
            EXPECT_EQ(first.defaultExt, command.ext);
            EXPECT_EQ(first.filter, command.filter);
            EXPECT_EQ(first.fileNameAtOpen, command.fromAmr ? QString() : earlierSource);
            if (cancelled == 2) {
                EXPECT_EQ(dialogs.fileDialogs[1].kind, platform::FileDialog::Kind::Save);
                EXPECT_EQ(dialogs.fileDialogs[1].defaultExt, QStringLiteral(".amr"));
                EXPECT_EQ(dialogs.fileDialogs[1].filter, kAmrFilter);
                EXPECT_EQ(dialogs.fileDialogs[1].fileNameAtOpen, QString());
            }
            // Messages are never cleared in this test, so this holds for all rounds up to now.
            EXPECT_TRUE(dialogs.messages.empty());
            EXPECT_FALSE(Busy());
            EXPECT_EQ(JobFields::Of(*form), EarlierJobFields());
            EXPECT_EQ(SelectedPath(), amr);
        }
    }
}

TEST_F(ConversionTest, AnExistingTargetAnsweredNoIsLeftAloneAndNoJobStarts) {
    const QString amr = CopyFixture(fixtureAmr, QStringLiteral("voice.amr"));
    const QString wav = CopyFixture(fixtureWav, QStringLiteral("speech.wav"));
    form->AddFile(amr, true);
    const int rows = form->ListView->Count();
    EarlierJobFields().ApplyTo(*form);

    struct Case {
        const char *command;
        QString target;
    };
    // The question names an AMR file also when the target is an MP3 file.
    const Case cases[] = {{"AMRtoMP3ToolButton", WriteWork(QStringLiteral("kept.mp3"), "user's own mp3")},
                          {"WAVtoAMRToolButton", WriteWork(QStringLiteral("kept.amr"), "user's own amr")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        // The content is noted before the command runs and compared afterwards, so a target that
        // was emptied or opened for writing too early is caught, not just one that was replaced.
        const QByteArray before = ReadAll(c.target);
        dialogs.messages.clear();
        // Only a to-AMR command has an open dialog. Queued for the other kind, the source would be
        // taken as the answer to the save dialog.
        if (!Command(c.command).fromAmr)
            dialogs.QueueFile(wav);
        dialogs.QueueFile(c.target);
        // This is the No. The command must then end without starting a job, so there is no wait in
        // this loop.
        dialogs.QueueConfirm(false);
        Command(c.command).invoke(*form);

        EXPECT_EQ(dialogs.Texts(), QStringList{OverwriteQuestion(c.target)});
        EXPECT_EQ(dialogs.messages[0].kind, ShownMessage::Kind::Confirm);
        EXPECT_FALSE(Busy());
        EXPECT_FALSE(form->Timer->isActive());
        EXPECT_EQ(JobFields::Of(*form), EarlierJobFields());
        EXPECT_EQ(ReadAll(c.target), before);
        EXPECT_EQ(form->ListView->Count(), rows);
    }
}

// Fixes the order of the checks: dialogs first, then the overwrite question, then the test for the
// source. No target may be created or changed on the way.
TEST_F(ConversionTest, ASourceGoneFromDiskIsReportedAfterTheOverwriteQuestion) {
    const QString amr = CopyFixture(fixtureAmr, QStringLiteral("gone.amr"));
    form->AddFile(amr, true);
    // The file is removed after it was listed, so the row stays selected and still names a path
    // that is gone.
    ASSERT_TRUE(QFile::remove(amr));
    EarlierJobFields().ApplyTo(*form);
    // This path is never created. It stands for a source that is named in the open dialog but does
    // not exist.
    const QString goneWav = WorkPath(QStringLiteral("gone.wav"));
    const QString existing = WriteWork(QStringLiteral("existing.wav"), "user's own wav");

    struct Case {
        const char *command;
        QString target;
        bool targetExists;
        QString source;
    };
    const Case cases[] = {
        {"AMRtoWAVToolButton", WorkPath(QStringLiteral("new.wav")), false, amr},
        // Even a Yes to the overwrite question leaves the target untouched.
        {"AMRtoWAV1", existing, true, amr},
        {"WAVtoAMR1", WorkPath(QStringLiteral("new.amr")), false, goneWav},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        dialogs.messages.clear();
        dialogs.fileDialogs.clear();
        const bool fromAmr = Command(c.command).fromAmr;
        if (!fromAmr)
            dialogs.QueueFile(c.source);
        dialogs.QueueFile(c.target);
        if (c.targetExists)
            dialogs.QueueConfirm(true);
        Command(c.command).invoke(*form);

        // The texts in the order they must appear. For AMRtoWAV1 onto existing.wav that is the
        // question and then the report; for the other two cases it is the report alone.
        QStringList expected;
        if (c.targetExists)
            expected << OverwriteQuestion(c.target);
        expected << NotExists(c.source);
        EXPECT_EQ(dialogs.Texts(), expected);
        EXPECT_EQ(dialogs.fileDialogs.size(), fromAmr ? 1u : 2u);
        EXPECT_FALSE(Busy());
        EXPECT_EQ(JobFields::Of(*form), EarlierJobFields());
        // A new target must still be absent, which shows that the command did not create it before
        // it looked for the source.
        EXPECT_EQ(QFile::exists(c.target), c.targetExists);
    }
    EXPECT_EQ(ReadAll(existing), QByteArray("user's own wav"));
}

// Takes the four files away one at a time, so that each is shown to be needed on its own, and
// tries one command of each direction without it.
TEST_F(ConversionTest, AMissingTranscoderFileStopsEveryConversionAfterItsDialogs) {
    const QString amr = CopyFixture(fixtureAmr, QStringLiteral("voice.amr"));
    const QString wav = CopyFixture(fixtureWav, QStringLiteral("speech.wav"));
    form->AddFile(amr, true);
    EarlierJobFields().ApplyTo(*form);

    for (const char *file : {"Sibrelo.dll", "avcodec.dll", "avformat.dll", "avutil.dll"}) {
        SCOPED_TRACE(file);
        // The file name is appended directly, so Path has to end in a separator.
        const QString path = program.Path() + QLatin1String(file);
        ASSERT_TRUE(QFile::remove(path));
        for (const char *name : {"AMRtoMP3ToolButton", "MP3toAMRToolButton"}) {
            SCOPED_TRACE(name);
            dialogs.messages.clear();
            dialogs.fileDialogs.clear();
            const bool fromAmr = Command(name).fromAmr;
            if (!fromAmr)
                dialogs.QueueFile(wav);
            // No job starts in any round, so this file never comes to exist and no round is asked
            // about overwriting it.
            dialogs.QueueFile(WorkPath(QStringLiteral("never.out")));
            Command(name).invoke(*form);

            EXPECT_EQ(dialogs.fileDialogs.size(), fromAmr ? 1u : 2u);
            EXPECT_EQ(dialogs.Texts(), QStringList{kMissingDecoder});
            EXPECT_FALSE(Busy());
            EXPECT_EQ(JobFields::Of(*form), EarlierJobFields());
        }
        // Put the file back for the next round.
        ASSERT_NO_THROW(program.LinkRealTranscoder());
        // If the file were still missing, the next round would get the same message for the wrong
        // reason and pass.
        ASSERT_TRUE(QFile::exists(path));
    }
}

TEST_F(ConversionTest, AConversionGivenWhileAJobRunsReplacesThatJob) {
    const QString amr = CopyFixture(fixtureAmr, QStringLiteral("voice.amr"));
    // Held to the test pace, the first job runs for kPacedJobSeconds, long
    // after the second is given; the second, on a short recording, ends soon.
    const ScopedTestPace pace;
    const QString longWav = WriteWork(QStringLiteral("long.wav"), MakeToneWav(16000, kPacedAudioSeconds));
    form->AddFile(amr, true);
    const int rows = form->ListView->Count();
    const QString firstTarget = WorkPath(QStringLiteral("first.amr"));
    const QString secondTarget = WorkPath(QStringLiteral("second.mp3"));

    dialogs.QueueFile(longWav);
    dialogs.QueueFile(firstTarget);
    Command("WAVtoAMR1").invoke(*form);
    ASSERT_TRUE(Busy());
    // These are the first job's values. Seen here, they show that the check below finds them
    // replaced and not merely set for the first time.
    EXPECT_EQ(JobFields::Of(*form), (JobFields{firstTarget, -1, false, true}));

    // The Convert menu stays usable in busy mode.
    dialogs.QueueFile(secondTarget);
    // Given without waiting for the first job. The source is the selected row, so only the target
    // is queued.
    Command("AMRtoMP31").invoke(*form);
    EXPECT_EQ(JobFields::Of(*form), (JobFields{secondTarget, -1, true, false}));
    ASSERT_TRUE(WaitForJobEnd());

    EXPECT_EQ(dialogs.Texts(), QStringList());
    EXPECT_EQ(ProbeFile(secondTarget).format, u"mp3");
    // The replaced job is never judged: its AMR file is not added.
    EXPECT_EQ(form->ListView->Count(), rows);
    // The first job would have listed this path had it ended normally.
    EXPECT_EQ(form->ListView->IndexOfPath(firstTarget), -1);
    EXPECT_EQ(SelectedPath(), amr);
}

// A save dialog answered with the source's own path must never harm the
// recording: the transcoder refuses, and the job fails.
TEST_F(ConversionTest, ATargetThatIsTheSourceLeavesItWholeAndFails) {
    const QString amr = CopyFixture(fixtureAmr, QStringLiteral("voice.amr"));
    const QString wav = CopyFixture(fixtureWav, QStringLiteral("speech.wav"));
    form->AddFile(amr, true);
    const int rows = form->ListView->Count();
    const QByteArray amrBytes = ReadAll(amr);
    const QByteArray wavBytes = ReadAll(wav);

    for (const char *name : {"AMRtoWAVToolButton", "WAVtoAMRToolButton"}) {
        SCOPED_TRACE(name);
        const bool fromAmr = Command(name).fromAmr;
        // Source and target are one path: the selected row for the first command, the file chosen
        // in the open dialog for the second.
        const QString self = fromAmr ? amr : wav;
        dialogs.messages.clear();
        if (!fromAmr)
            dialogs.QueueFile(wav);
        dialogs.QueueFile(self);
        // The target exists, being the source itself, so the overwrite question comes up and is
        // answered with Yes.
        dialogs.QueueConfirm(true);
        Command(name).invoke(*form);
        // The job does start. The error is therefore expected only after the job has ended, as the
        // second of the two texts.
        ASSERT_TRUE(Busy());
        ASSERT_TRUE(WaitForJobEnd());

        EXPECT_EQ(dialogs.Texts(), (QStringList{OverwriteQuestion(self), kCantDecode}));
        // Both recordings are compared in both rounds, so harm done to the file that is not in use
        // would show as well.
        EXPECT_EQ(ReadAll(amr), amrBytes);
        EXPECT_EQ(ReadAll(wav), wavBytes);
        EXPECT_EQ(form->ListView->Count(), rows);
        // A failed job leaves the fields at their defaults, just as a successful one does.
        EXPECT_EQ(JobFields::Of(*form), (JobFields{QString(), -1, false, false}));
    }
}

// A target that is a symbolic link is written through it, both ways: the
// link stays and the file it names holds the output. A link made a new AMR
// row is listed under the link's own path.
TEST_F(ConversionTest, ASymbolicLinkTargetStaysALinkToTheNewOutput) {
    const QString amr = CopyFixture(fixtureAmr, QStringLiteral("voice.amr"));
    const QString wav = CopyFixture(fixtureWav, QStringLiteral("speech.wav"));
    form->AddFile(amr, true);
    const struct {
        const char *command;
        const char *file;
        const char *link;
    } cases[] = {
        {"AMRtoMP3ToolButton", "kept.mp3", "link.mp3"},
        {"WAVtoAMRToolButton", "kept.amr", "link.amr"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        // An ordinary file with older content, reached in this test only through the link made
        // next to it.
        const QString file = WriteWork(QLatin1String(c.file), "older recording");
        const QString link = WorkPath(QLatin1String(c.link));
        ASSERT_TRUE(QFile::link(file, link));
        dialogs.messages.clear();
        if (!Command(c.command).fromAmr)
            dialogs.QueueFile(wav);
        dialogs.QueueFile(link);
        dialogs.QueueConfirm(true);
        Command(c.command).invoke(*form);
        ASSERT_TRUE(WaitForJobEnd());

        // The question names the link, the path that the user gave, and not the file behind it.
        EXPECT_EQ(dialogs.Texts(), QStringList{OverwriteQuestion(link)});
        // A job that wrote a new file and renamed it over the target would replace the link, and
        // symLinkTarget would then return an empty string.
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), file) << "the link stays";
        EXPECT_FALSE(QFileInfo(file).isSymLink());
        if (Command(c.command).fromAmr) {
            EXPECT_EQ(ProbeFile(file).codec, u"mp3");
        } else {
            // The output is probed under the file's own name, so it is the linked file that must
            // hold the new recording.
            ExpectAmrNb(file);
            EXPECT_EQ(SelectedPath(), link);
        }
    }
}
