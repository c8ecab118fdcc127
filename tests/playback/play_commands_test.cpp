// SPDX-License-Identifier: GPL-3.0-or-later
// Play and Pause through the real window: the decoded copy's stream,
// resuming, switching rows, the first play's decode, and every message.
#include "audio_fixtures.h"

#include "app/amr_form.h"
#include "platform/app_error.h"
#include "platform/audio_test_hooks.h"
#include "platform/file_system.h"
#include "support/scripted_dialogs.h"
#include "support/temp_program_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidgetItem>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using audio_test::ChannelState;

namespace {

constexpr double kRate = 44100.0;

class PlayCommands : public ::testing::Test {
protected:
    PlayCommands() {
        oldTmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    }
    ~PlayCommands() override {
        qputenv("TMPDIR", oldTmpdir);
        AMRForm = nullptr;
    }

    // A listed file (its content does not matter to the list) and its row index.
    int AddRow(const QString &name) {
        const QString path = files.path() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        form.AddFile(path, true);
        return form.ListView->Count() - 1;
    }
    QString Source(int row) const { return FileListView::FullPath(form.ListView->Item(row)); }
    void SetCopy(int row, const QString &path) {
        FileListView::SetDetail(form.ListView->Item(row), FileListView::DecodedFileDetail, path);
    }
    QString Copy(int row) const {
        return FileListView::Detail(form.ListView->Item(row), FileListView::DecodedFileDetail);
    }
    void Select(int row) { form.ListView->SetItemIndex(row); }
    QString Tone(const QString &name, double seconds) {
        QString path = files.path() + u'/' + name;
        EXPECT_TRUE(MakeSineMp3(path, 440, 44100, 2, seconds));
        return path;
    }
    QString PrivateDir() const { return tmp.path() + QStringLiteral("/sibrelo-%1/").arg(geteuid()); }
    ChannelState State() const { return audio_test::StreamState(PlayStream); }
    uint64_t Position() const { return audio_test::StreamPosition(PlayStream); }
    // The stream went on from where it was paused, not from anywhere else:
    // no further than the time since Play allows.
    void ExpectGoneOnFrom(uint64_t paused, const QElapsedTimer &sincePlay) const {
        const uint64_t now = Position();
        const uint64_t allowed = FramesPlayableIn(sincePlay.elapsed());
        EXPECT_GT(now, paused);
        EXPECT_LE(now, paused + allowed) << "went on from " << now << ", paused at " << paused;
    }

    // A transcoder stand-in that records its arguments and "decodes" by
    // copying an MP3 file to its output (the last argument).
    QString InstallCopyingTranscoder(const QString &mp3) {
        QString script = files.path() + QStringLiteral("/copying-transcoder.sh");
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + QFile::encodeName(ArgsFile()) +
                   "'\nfor last; do :; done\ncp '" + QFile::encodeName(mp3) + "' \"$last\"\n");
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        programDir.InstallTranscoder(script);
        return script;
    }
    QString ArgsFile() const { return files.path() + QStringLiteral("/args.txt"); }
    QStringList RecordedArgs() const {
        QFile file(ArgsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    bool NoJob() const { return !form.Timer->isActive() && form.FOutFile.isEmpty() && form.FProcessInfo.hProcess == 0; }

    QByteArray oldTmpdir;
    QTemporaryDir tmp;
    QTemporaryDir files;
    TempProgramDir programDir;
    ScriptedDialogs dialogs;
    TAMRForm form;
    bool registered = (AMRForm = &form, true);
};

} // namespace

TEST_F(PlayCommands, NothingSelectedNothingLoaded) {
    AddRow(QStringLiteral("a.amr"));
    form.ListView->SetItemIndex(-1);
    form.PlayToolButtonClick(nullptr);
    form.PauseToolButtonClick(nullptr);
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Please select one AMR file.")});
    EXPECT_EQ(PlayStream, 0u);
    EXPECT_TRUE(form.FPlayFile.isEmpty());
    EXPECT_TRUE(NoJob());
}

TEST_F(PlayCommands, ADecodedCopyPlaysResumesAndGivesWayToAnother) {
    DiskAudioDevice device(files.path() + QStringLiteral("/sound.raw"));
    ASSERT_TRUE(device.opened());
    ASSERT_EQ(AddRow(QStringLiteral("a.amr")), 0);
    ASSERT_EQ(AddRow(QStringLiteral("b.amr")), 1);
    SetCopy(0, Tone(QStringLiteral("a.mp3"), 4));
    SetCopy(1, Tone(QStringLiteral("b.mp3"), 4));

    Select(0);
    // Direction flags left set: Play clears them.
    form.SetJobFields(QString(), -1, true, true);
    form.PlayToolButtonClick(nullptr);
    const HSTREAM first = PlayStream;
    ASSERT_GE(first, BASS_FIRST_STREAM);
    EXPECT_EQ(form.FPlayFile, QFile::encodeName(Copy(0)));
    EXPECT_EQ(form.FPlayIndex, 0);
    EXPECT_FALSE(form.FConvertFromAMR || form.FConvertToAMR);
    EXPECT_EQ(State(), ChannelState::Playing);
    ASSERT_TRUE(WaitFor([&] { return Position() > 0.2 * kRate; }));

    // Play while it plays: the same stream goes on.
    const uint64_t beforeReplay = Position();
    form.PlayToolButtonClick(nullptr);
    EXPECT_EQ(PlayStream, first);
    EXPECT_GE(Position(), beforeReplay);

    // Pause holds the place, over 0.2 s of the device's output; Play goes on
    // from it.
    form.PauseToolButtonClick(nullptr);
    EXPECT_EQ(State(), ChannelState::Paused);
    const uint64_t paused = Position();
    ASSERT_TRUE(device.WaitForFrames(qint64(0.2 * kRate)));
    EXPECT_EQ(Position(), paused);
    QElapsedTimer sincePlay;
    sincePlay.start();
    form.PlayToolButtonClick(nullptr);
    EXPECT_EQ(PlayStream, first);
    EXPECT_EQ(State(), ChannelState::Playing);
    ASSERT_TRUE(WaitFor([&] { return Position() > paused; }));
    ExpectGoneOnFrom(paused, sincePlay);

    // Another row with a copy: the first stream is freed, the other starts from its beginning.
    Select(1);
    form.PlayToolButtonClick(nullptr);
    EXPECT_EQ(audio_test::StreamState(first), ChannelState::None);
    EXPECT_GE(PlayStream, BASS_FIRST_STREAM);
    EXPECT_NE(PlayStream, first);
    EXPECT_EQ(form.FPlayFile, QFile::encodeName(Copy(1)));
    EXPECT_EQ(form.FPlayIndex, 1);
    EXPECT_EQ(State(), ChannelState::Playing);
    EXPECT_LT(Position(), uint64_t(0.5 * kRate));
    EXPECT_TRUE(dialogs.messages.empty());
}

// Paused long enough for the output to close, then Play while the output
// cannot open (SDL's disk driver writes into a folder that is gone): the
// user is told, and the stream stays loaded where the pause was; once the
// output opens again, the next Play resumes there.
TEST_F(PlayCommands, APlayWhoseOutputCannotOpenSaysSoAndTheNextPlayResumes) {
    QTemporaryDir soundFolder;
    const QString output = soundFolder.path() + QStringLiteral("/device/sound.raw");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(output).absolutePath()));
    DiskAudioDevice device(output);
    ASSERT_TRUE(device.opened());
    AddRow(QStringLiteral("a.amr"));
    SetCopy(0, Tone(QStringLiteral("a.mp3"), 3));
    Select(0);
    form.PlayToolButtonClick(nullptr);
    ASSERT_TRUE(WaitFor([&] { return Position() > 0.2 * kRate; }));
    form.PauseToolButtonClick(nullptr);
    const uint64_t paused = Position();
    const HSTREAM loaded = PlayStream;
    ASSERT_TRUE(WaitFor([] { return !audio_test::OutputOpen(); }));

    ASSERT_TRUE(QDir(QFileInfo(output).absolutePath()).removeRecursively());
    form.PlayToolButtonClick(nullptr);
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Can't open the sound output.")});
    EXPECT_EQ(PlayStream, loaded);
    EXPECT_EQ(State(), ChannelState::Paused);
    EXPECT_EQ(Position(), paused);

    ASSERT_TRUE(QDir().mkpath(QFileInfo(output).absolutePath()));
    QElapsedTimer sincePlay;
    sincePlay.start();
    form.PlayToolButtonClick(nullptr);
    EXPECT_EQ(State(), ChannelState::Playing);
    ASSERT_TRUE(WaitFor([&] { return Position() > paused; }));
    ExpectGoneOnFrom(paused, sincePlay);
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

// A copy that is surely gone (nothing there, or a folder) plays no more and
// says nothing; one whose check fails otherwise (here a link that points to
// itself: ELOOP, as an I/O error would) is opened all the same, and the
// failed open is said.
TEST_F(PlayCommands, ACopyGoneFromDiskDoesNothingOneThatCannotBeCheckedIsTried) {
    const QString folder = files.path() + QStringLiteral("/folder.mp3");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString loop = files.path() + QStringLiteral("/loop.mp3");
    ASSERT_EQ(::symlink("loop.mp3", QFile::encodeName(loop).constData()), 0);
    const struct {
        QString copy;
        bool tried;
    } cases[] = {
        {files.path() + QStringLiteral("/gone.mp3"), false},
        {folder, false},
        {loop, true},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.copy.toStdString());
        const size_t shown = dialogs.messages.size();
        row = AddRow(QStringLiteral("%1.amr").arg(row));
        SetCopy(row, c.copy);
        form.SetJobFields(QString(), -1, false, true);
        form.PlayToolButtonClick(nullptr);
        EXPECT_EQ(PlayStream, 0u);
        EXPECT_EQ(Copy(row), c.copy) << "the row keeps its copy";
        EXPECT_TRUE(NoJob());
        if (c.tried) {
            EXPECT_EQ(dialogs.Texts().mid(qsizetype(shown)),
                      QStringList{QStringLiteral("Can't open \"") + c.copy + u'"'});
            EXPECT_EQ(form.FPlayFile, QFile::encodeName(c.copy));
            EXPECT_EQ(form.FPlayIndex, row);
        } else {
            EXPECT_EQ(dialogs.messages.size(), shown);
            EXPECT_TRUE(form.FPlayFile.isEmpty());
            EXPECT_EQ(form.FPlayIndex, -1);
            EXPECT_TRUE(form.FConvertToAMR) << "nothing at all is done";
        }
    }
}

TEST_F(PlayCommands, ACopyTheLayerCannotOpen) {
    AddRow(QStringLiteral("good.amr"));
    AddRow(QStringLiteral("bad.amr"));
    SetCopy(0, Tone(QStringLiteral("good.mp3"), 3));
    const QString bad = files.path() + QStringLiteral("/bad \u00e9.mp3");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("no sound here\n").repeated(100));
    file.close();
    SetCopy(1, bad);

    Select(0);
    form.PlayToolButtonClick(nullptr);
    const HSTREAM good = PlayStream;
    ASSERT_GE(good, BASS_FIRST_STREAM);

    Select(1);
    form.LogPanel->setVisible(true);
    form.PlayToolButtonClick(nullptr);
    const QString message = QStringLiteral("Can't open \"") + bad + QStringLiteral("\"");
    EXPECT_EQ(dialogs.Texts(), QStringList{message});
    EXPECT_TRUE(form.LogPanel->isHidden());
    EXPECT_EQ(audio_test::StreamState(good), ChannelState::None) << "the playing stream was freed first";
    EXPECT_EQ(PlayStream, 0u);
    EXPECT_EQ(form.FPlayFile, QFile::encodeName(bad));
    EXPECT_EQ(form.FPlayIndex, 1);

    // The layer answered 0, so the next Play tries again.
    form.PlayToolButtonClick(nullptr);
    EXPECT_EQ(dialogs.Texts(), QStringList({message, message}));
}

// Copies replaced behind the window's back, and a decoder killed while it
// plays: the window says what it says of any copy that does not open, plays
// one of another rate, and answers at once throughout.
TEST_F(PlayCommands, ReplacedCopiesAndAKilledDecoderSayWhatAnyCopySays) {
    const QString garbage = files.path() + QStringLiteral("/garbage.mp3");
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("HOSTILE-GARBAGE-NOT-AUDIO").repeated(4000));
    file.close();
    const QString huge = files.path() + QStringLiteral("/huge.mp3");
    QFile sparse(huge);
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(qint64{2} << 30)) << "a sparse 2 GiB file";
    sparse.close();
    const QString otherRate = files.path() + QStringLiteral("/other.mp3");
    ASSERT_TRUE(MakeSineMp3(otherRate, 440, 22050, 1, 5));
    for (const QString &copy : {garbage, huge, otherRate})
        SetCopy(AddRow(QFileInfo(copy).completeBaseName() + QStringLiteral(".amr")), copy);

    for (int row : {0, 1}) {
        Select(row);
        form.PlayToolButtonClick(nullptr);
        EXPECT_EQ(PlayStream, 0u);
        EXPECT_EQ(dialogs.Texts().value(row), QStringLiteral("Can't open \"") + Copy(row) + QStringLiteral("\""));
    }
    Select(2);
    form.PlayToolButtonClick(nullptr);
    ASSERT_GE(PlayStream, BASS_FIRST_STREAM);
    EXPECT_EQ(dialogs.Texts().size(), 2);
    ASSERT_TRUE(WaitFor([&] { return Position() > 0.2 * kRate; })) << "the other rate plays";

    ASSERT_EQ(::kill(audio_test::DecoderPid(PlayStream), SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return State() == ChannelState::Stopped; }));
    form.PlayToolButtonClick(nullptr);
    EXPECT_EQ(dialogs.Texts().value(2), QStringLiteral("Can't open \"") + otherRate + QStringLiteral("\""));
    EXPECT_EQ(PlayStream, 0u);
    // The stream was let go: the next Play opens the copy afresh.
    form.PlayToolButtonClick(nullptr);
    ASSERT_GE(PlayStream, BASS_FIRST_STREAM);
    EXPECT_EQ(State(), ChannelState::Playing);
    EXPECT_EQ(dialogs.Texts().size(), 3);
}

TEST_F(PlayCommands, BeforeADecodeTheTranscoderAndTheFileMustBeThere) {
    AddRow(QStringLiteral("a.amr"));
    QFile::remove(Source(0));
    const QString decoderMissing = QStringLiteral("Deocder files missed, software need re-install.");
    form.PlayToolButtonClick(nullptr);
    EXPECT_EQ(dialogs.Texts(), QStringList{decoderMissing}) << "the transcoder is checked first";

    InstallCopyingTranscoder(Tone(QStringLiteral("t.mp3"), 0.5));
    form.PlayToolButtonClick(nullptr);
    EXPECT_EQ(dialogs.Texts(), QStringList({decoderMissing, QStringLiteral("Not exists \"") + Source(0) + u'"'}));
    EXPECT_EQ(form.FDecodeIndex, -1);
    EXPECT_TRUE(NoJob());
    EXPECT_TRUE(RecordedArgs().isEmpty());
}

TEST_F(PlayCommands, WithoutAPrivateFolderNothingIsDecoded) {
    InstallCopyingTranscoder(Tone(QStringLiteral("t.mp3"), 0.5));
    AddRow(QStringLiteral("voice.amr"));
    QTemporaryDir elsewhere;
    ASSERT_EQ(symlink(QFile::encodeName(elsewhere.path()).constData(),
                      QFile::encodeName(PrivateDir().chopped(1)).constData()),
              0);
    try {
        form.PlayToolButtonClick(nullptr);
        FAIL() << "no error";
    } catch (const platform::AppError &error) {
        EXPECT_EQ(error.text,
                  QStringLiteral("Can't create temp file \"") + PrivateDir() + QStringLiteral("voice.mp3\"."));
    }
    QThread::msleep(200);
    EXPECT_TRUE(NoJob());
    EXPECT_TRUE(RecordedArgs().isEmpty());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

// The first play of a row decodes it into a free name of the private folder
// while the loaded row plays on; the job's end plays the copy; deleting the
// row then stops the sound and removes the copy.
TEST_F(PlayCommands, FirstPlayDecodesThenPlaysAndDeleteStops) {
    DiskAudioDevice device(files.path() + QStringLiteral("/sound.raw"));
    ASSERT_TRUE(device.opened());
    InstallCopyingTranscoder(Tone(QStringLiteral("decoded.mp3"), 3));
    ASSERT_EQ(AddRow(QStringLiteral("other.amr")), 0);
    ASSERT_EQ(AddRow(QStringLiteral("voice.amr")), 1);
    SetCopy(0, Tone(QStringLiteral("other.mp3"), 5));
    Select(0);
    form.PlayToolButtonClick(nullptr);
    const HSTREAM other = PlayStream;
    ASSERT_GE(other, BASS_FIRST_STREAM);

    ASSERT_FALSE(form.GetTempDirectory().isEmpty());
    QFile taken(PrivateDir() + QStringLiteral("voice.mp3"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();

    Select(1);
    form.SetJobFields(QString(), -1, true, false);
    form.PlayToolButtonClick(nullptr);
    EXPECT_FALSE(form.FConvertFromAMR);
    EXPECT_EQ(form.FDecodeIndex, 1);
    const QString out = form.FOutFile;
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(
                                       QRegularExpression::escape(PrivateDir() + "voice") + "[0-9A-F]{8}\\.mp3"))
                    .match(out)
                    .hasMatch())
        << out.toStdString();
    EXPECT_TRUE(form.Timer->isActive());
    EXPECT_EQ(PlayStream, other);
    EXPECT_EQ(audio_test::StreamState(other), ChannelState::Playing) << "plays on during the decode";

    ASSERT_TRUE(WaitFor([&] { return PlayStream != other; }));
    EXPECT_EQ(RecordedArgs(), QStringList({programDir.Path() + "Sibrelo.dll", "-y", "-i", Source(1), out}));
    EXPECT_EQ(audio_test::StreamState(other), ChannelState::None);
    EXPECT_EQ(Copy(1), out);
    EXPECT_EQ(form.FPlayFile, QFile::encodeName(out));
    EXPECT_EQ(form.FPlayIndex, 1);
    EXPECT_EQ(State(), ChannelState::Playing);
    EXPECT_TRUE(form.LogPanel->isHidden());
    EXPECT_TRUE(dialogs.messages.empty());

    const HSTREAM voice = PlayStream;
    ASSERT_TRUE(WaitFor([&] { return Position() > 0.1 * kRate; }));
    form.DelToolButtonClick(nullptr);
    EXPECT_EQ(audio_test::StreamState(voice), ChannelState::Stopped);
    const uint64_t stoppedAt = audio_test::StreamPosition(voice);
    ASSERT_TRUE(device.WaitForFrames(qint64(0.2 * kRate)));
    EXPECT_EQ(audio_test::StreamPosition(voice), stoppedAt) << "moved over 0.2 s of output";
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_TRUE(form.FPlayFile.isEmpty());
    EXPECT_EQ(form.FPlayIndex, -1);

    // A later Play of the remaining row frees the stopped stream.
    Select(0);
    form.PlayToolButtonClick(nullptr);
    EXPECT_EQ(audio_test::StreamState(voice), ChannelState::None);
    EXPECT_EQ(State(), ChannelState::Playing);
}
