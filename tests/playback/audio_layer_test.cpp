// SPDX-License-Identifier: GPL-3.0-or-later
// The audio layer: what reaches the output device, pausing, freeing,
// conversion of other rates and channel counts, and its failures.
#include "audio_fixtures.h"

#include "platform/audio_test_hooks.h"
#include "platform/bass.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>

using audio_test::ChannelState;
using namespace std::chrono_literals;

namespace {

constexpr double kRate = 44100.0;

class AudioLayer : public ::testing::Test {
protected:
    QString File(const QString &name) const { return dir.path() + u'/' + name; }
    HSTREAM Open(const QString &path) {
        return BASS_StreamCreateFile(false, QFile::encodeName(path).constData(), 0, 0, 0);
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(AudioLayer, ReportsVersionAndRefusesWhatItCannotOpen) {
    EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u);
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << "a second window initialises again";

    ASSERT_TRUE(MakeSineMp3(File("tone.mp3"), 440, 44100, 2, 0.5));
    QFile text(File("text.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray("this is no audio file at all\n").repeated(200));
    text.close();
    QFile(File("empty.mp3")).open(QIODevice::WriteOnly);

    EXPECT_EQ(Open(File("missing.mp3")), 0u);
    EXPECT_EQ(Open(File("empty.mp3")), 0u);
    EXPECT_EQ(Open(File("text.mp3")), 0u);
    EXPECT_EQ(Open(dir.path()), 0u) << "a folder";

    const HSTREAM first = Open(File("tone.mp3"));
    const HSTREAM second = Open(File("tone.mp3"));
    EXPECT_GE(first, 45u);
    EXPECT_GE(second, 45u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(BASS_StreamFree(first));
    EXPECT_TRUE(BASS_StreamFree(second));
    EXPECT_FALSE(BASS_StreamFree(first)) << "freed already";
    EXPECT_FALSE(BASS_StreamFree(0));
    EXPECT_FALSE(BASS_ChannelPlay(first, false));
}

TEST_F(AudioLayer, WithoutADeviceInitFailsAndNoStreamOpens) {
    ASSERT_TRUE(MakeSineMp3(File("tone.mp3"), 440, 44100, 2, 0.5));
    audio_test::CloseDevice();
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(Open(File("tone.mp3")), 0u);
    qputenv("SDL_AUDIODRIVER", "dummy");
    EXPECT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
}

// Play, Play again while playing, Pause, a wait, Play: the device must have
// received the file's decoded samples exactly once each, in order, with
// only silence in between.
TEST_F(AudioLayer, PauseAndPlayContinueAtTheSameSample) {
    ASSERT_TRUE(MakeSineMp3(File("tone.mp3"), 440, 44100, 2, 1.5));
    const std::vector<float> reference = DropSilentFrames(ReferenceDecode(File("tone.mp3")));
    ASSERT_GT(reference.size(), size_t(1.4 * kRate * 2));

    DiskAudioDevice device(File("out.raw"));
    ASSERT_TRUE(device.opened());
    const HSTREAM stream = Open(File("tone.mp3"));
    ASSERT_GE(stream, BASS_FIRST_STREAM);
    EXPECT_EQ(audio_test::StreamState(stream), ChannelState::Stopped);
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamPosition(stream) > 0.3 * kRate; }));

    const uint64_t beforeReplay = audio_test::StreamPosition(stream);
    EXPECT_TRUE(BASS_ChannelPlay(stream, false));
    EXPECT_GE(audio_test::StreamPosition(stream), beforeReplay) << "Play while playing does not restart";

    // Paused over 0.3 s of the device's output, the stream does not move.
    ASSERT_TRUE(BASS_ChannelPause(stream));
    const uint64_t paused = audio_test::StreamPosition(stream);
    ASSERT_TRUE(device.WaitForFrames(qint64(0.3 * kRate)));
    EXPECT_EQ(audio_test::StreamPosition(stream), paused);
    EXPECT_EQ(audio_test::StreamState(stream), ChannelState::Paused);

    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamState(stream) == ChannelState::Stopped; }))
        << "plays to its end";
    // The device writes out the end of the sound: 0.1 s of output after it.
    ASSERT_TRUE(device.WaitForFrames(qint64(0.1 * kRate)));
    const std::vector<float> played = DropSilentFrames(device.Finish());
    ASSERT_EQ(played.size(), reference.size());
    EXPECT_TRUE(played == reference) << "the output differs from the file's decoded samples";
    EXPECT_EQ(audio_test::StreamState(stream), ChannelState::None) << "closing the device freed it";
}

TEST_F(AudioLayer, FreeEndsTheSoundAtOnceAndStopSilencesWithoutFreeing) {
    ASSERT_TRUE(MakeSineMp3(File("tone.mp3"), 440, 44100, 2, 3));
    DiskAudioDevice device(File("out.raw"));
    ASSERT_TRUE(device.opened());

    const HSTREAM stopped = Open(File("tone.mp3"));
    ASSERT_TRUE(BASS_ChannelPlay(stopped, false));
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamPosition(stopped) > 0.2 * kRate; }));
    ASSERT_TRUE(BASS_ChannelStop(stopped));
    EXPECT_EQ(audio_test::StreamState(stopped), ChannelState::Stopped);
    const uint64_t atStop = audio_test::StreamPosition(stopped);
    ASSERT_TRUE(device.WaitForFrames(qint64(0.2 * kRate)));
    EXPECT_EQ(audio_test::StreamPosition(stopped), atStop) << "moved over 0.2 s of output";

    const HSTREAM freed = Open(File("tone.mp3"));
    ASSERT_TRUE(BASS_ChannelPlay(freed, false));
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamPosition(freed) > 0.2 * kRate; }));
    const uint64_t beforeFree = audio_test::StreamPosition(freed);
    ASSERT_TRUE(BASS_StreamFree(freed));
    EXPECT_EQ(audio_test::StreamState(freed), ChannelState::None);
    // The device goes on for 0.6 s of output, however long that takes on a
    // busy machine.
    ASSERT_TRUE(device.WaitForFrames(qint64(0.6 * kRate)));
    const std::vector<float> output = device.Finish();

    // The two pieces of sound, as far as each got (the freed one perhaps one
    // more device buffer of 1024 frames), and then silence to the end.
    const size_t sounding = DropSilentFrames(output).size() / 2;
    EXPECT_GE(sounding + 16, atStop + beforeFree);
    EXPECT_LE(sounding, atStop + beforeFree + 1024);
    size_t lastSound = 0;
    for (size_t i = 0; i < output.size(); ++i)
        if (output[i] != 0.0f)
            lastSound = i / 2;
    EXPECT_LT(lastSound, output.size() / 2 - size_t(0.45 * kRate));
}

// Files of other rates and channel counts come out at the device's rate in
// stereo, as long as they were and as clean as a tone.
TEST_F(AudioLayer, ConvertsRatesAndChannelsWithoutArtefacts) {
    struct Case {
        int rate;
        int channels;
    };
    for (const Case c : {Case{22050, 1}, Case{48000, 2}, Case{8000, 1}, Case{32000, 2}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channel(s)");
        const QString mp3 = File(QStringLiteral("tone%1.mp3").arg(c.rate));
        ASSERT_TRUE(MakeSineMp3(mp3, 1000, c.rate, c.channels, 1.0));
        DiskAudioDevice device(File(QStringLiteral("out%1.raw").arg(c.rate)));
        ASSERT_TRUE(device.opened());
        const HSTREAM stream = Open(mp3);
        ASSERT_GE(stream, BASS_FIRST_STREAM);
        ASSERT_TRUE(BASS_ChannelPlay(stream, false));
        ASSERT_TRUE(WaitFor([&] { return audio_test::StreamState(stream) == ChannelState::Stopped; }));
        const uint64_t frames = audio_test::StreamPosition(stream);
        EXPECT_TRUE(BASS_StreamFree(stream));
        const std::vector<float> played = DropSilentFrames(device.Finish());

        EXPECT_NEAR(double(frames), kRate, 0.05 * kRate);
        std::vector<float> left, right;
        for (size_t i = 0; i + 1 < played.size(); i += 2) {
            left.push_back(played[i]);
            right.push_back(played[i + 1]);
        }
        EXPECT_EQ(left, right);
        // The middle half second, away from the encoder's fade in and out.
        ASSERT_GT(left.size(), size_t(0.8 * kRate));
        const std::vector<float> middle(left.begin() + long(0.25 * kRate), left.begin() + long(0.75 * kRate));
        EXPECT_GT(ToneToResidualDb(kRate, middle, 1000), 60.0);
    }
}

TEST_F(AudioLayer, PlayAfterTheEndStartsAgainFromTheBeginning) {
    ASSERT_TRUE(MakeSineMp3(File("tone.mp3"), 440, 44100, 2, 0.3));
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    const HSTREAM stream = Open(File("tone.mp3"));
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamState(stream) == ChannelState::Stopped; }));
    const uint64_t whole = audio_test::StreamPosition(stream);
    EXPECT_GT(whole, uint64_t(0.25 * kRate));
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    EXPECT_LT(audio_test::StreamPosition(stream), whole);
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamState(stream) == ChannelState::Stopped; }));
    EXPECT_EQ(audio_test::StreamPosition(stream), whole);
    EXPECT_TRUE(BASS_StreamFree(stream));
}

// The output is open only around playback. With the disk driver every
// opening starts the device file afresh, so the sound before and after a
// reopening lies in two files: together they must be the file's decoded
// samples, each once, in order.
TEST_F(AudioLayer, IdleOutputIsClosedAndPlayReopensItWhereItWas) {
    ASSERT_TRUE(MakeSineMp3(File("tone.mp3"), 440, 44100, 2, 1.5));
    const std::vector<float> reference = DropSilentFrames(ReferenceDecode(File("tone.mp3")));
    const QString out = File("out.raw");
    const auto outSize = [&] { return QFileInfo(out).size(); };
    const auto stillWhileIdle = [&](const char *when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(audio_test::OutputOpen());
        const qint64 size = outSize();
        RunEventsFor(1000ms);
        EXPECT_EQ(outSize(), size) << "written while nothing plays";
    };

    DiskAudioDevice device(out);
    ASSERT_TRUE(device.opened());
    stillWhileIdle("before the first Play");

    const HSTREAM stream = Open(File("tone.mp3"));
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    EXPECT_TRUE(audio_test::OutputOpen());
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamPosition(stream) > 0.3 * kRate; }));

    // A short pause keeps the output open.
    ASSERT_TRUE(BASS_ChannelPause(stream));
    RunEventsFor(700ms);
    EXPECT_TRUE(audio_test::OutputOpen());
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamPosition(stream) > 0.6 * kRate; }));

    // A long one closes it.
    ASSERT_TRUE(BASS_ChannelPause(stream));
    const uint64_t paused = audio_test::StreamPosition(stream);
    ASSERT_TRUE(WaitFor([] { return !audio_test::OutputOpen(); }, 10s));
    stillWhileIdle("while paused");
    const std::vector<float> beforePause = DropSilentFrames(ReadSamples(out));

    ASSERT_TRUE(QFile::remove(out));
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    EXPECT_EQ(audio_test::StreamState(stream), ChannelState::Playing);
    EXPECT_EQ(audio_test::StreamPosition(stream), paused);
    ASSERT_TRUE(WaitFor([&] { return !DropSilentFrames(ReadSamples(out)).empty(); })) << "no sound after Play";
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamState(stream) == ChannelState::Stopped; }));
    ASSERT_TRUE(WaitFor([] { return !audio_test::OutputOpen(); }, 10s));
    stillWhileIdle("after the end");

    std::vector<float> played = beforePause;
    const std::vector<float> afterPause = DropSilentFrames(ReadSamples(out));
    played.insert(played.end(), afterPause.begin(), afterPause.end());
    ASSERT_EQ(played.size(), reference.size());
    EXPECT_TRUE(played == reference) << "the output differs from the file's decoded samples";
    EXPECT_TRUE(BASS_StreamFree(stream));
}

// Output that no longer opens (the sound server went away) fails the Play at
// once and leaves the stream as it was; it plays once output is back.
TEST_F(AudioLayer, PlayFailsWhenTheOutputDoesNotReopen) {
    ASSERT_TRUE(MakeSineMp3(File("tone.mp3"), 440, 44100, 2, 0.5));
    audio_test::CloseDevice();
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    const HSTREAM stream = Open(File("tone.mp3"));
    ASSERT_GE(stream, BASS_FIRST_STREAM);

    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    EXPECT_FALSE(BASS_ChannelPlay(stream, false));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_START);
    EXPECT_EQ(audio_test::StreamState(stream), ChannelState::Stopped);
    EXPECT_FALSE(audio_test::OutputOpen());

    qputenv("SDL_AUDIODRIVER", "dummy");
    EXPECT_TRUE(BASS_ChannelPlay(stream, false));
    EXPECT_TRUE(WaitFor([&] { return audio_test::StreamPosition(stream) > 0; }));
    EXPECT_TRUE(BASS_StreamFree(stream));
}

// A stream that played to its end and whose copy no longer decodes fails
// its next Play as its file, not as the output; once the copy decodes
// again, whatever its rate, it plays.
TEST_F(AudioLayer, AReplayWhoseCopyNoLongerDecodesIsNotReportedAsTheOutput) {
    ASSERT_TRUE(MakeSineMp3(File("tone.mp3"), 440, 44100, 2, 0.3));
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    const HSTREAM stream = Open(File("tone.mp3"));
    ASSERT_GE(stream, BASS_FIRST_STREAM);
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamState(stream) == ChannelState::Stopped; }));

    QFile garbage(File("tone.mp3"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write(QByteArray("HOSTILE-GARBAGE-NOT-AUDIO").repeated(400));
    garbage.close();
    EXPECT_FALSE(BASS_ChannelPlay(stream, false));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_EQ(audio_test::DecoderPid(stream), 0) << "the failed decoder is gone";

    ASSERT_TRUE(MakeSineMp3(File("tone.mp3"), 440, 22050, 1, 0.3));
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamState(stream) == ChannelState::Stopped; }));
    EXPECT_NEAR(double(audio_test::StreamPosition(stream)), 0.3 * kRate, 0.05 * kRate);
    EXPECT_TRUE(BASS_StreamFree(stream));
}

namespace {

// Whether a process is there, a zombie included (kill finds it until it is reaped).
bool Exists(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

} // namespace

// A stream's decoder exists only while the stream can play: it waits while
// paused, goes at Stop and at the end, and comes again at the next Play; a
// freed stream's decoder is gone at once. None is ever left unreaped.
TEST_F(AudioLayer, ADecoderRunsOnlyWhileItsStreamCanPlay) {
    ASSERT_TRUE(MakeSineMp3(File("long.mp3"), 440, 44100, 2, 3));
    ASSERT_TRUE(MakeSineMp3(File("short.mp3"), 440, 44100, 2, 0.3));
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    const HSTREAM stream = Open(File("long.mp3"));
    ASSERT_GE(stream, BASS_FIRST_STREAM);
    const int first = audio_test::DecoderPid(stream);
    EXPECT_TRUE(Exists(first));
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamPosition(stream) > 0.2 * kRate; }));
    ASSERT_TRUE(BASS_ChannelPause(stream));
    EXPECT_EQ(audio_test::DecoderPid(stream), first) << "a paused stream's decoder waits";

    ASSERT_TRUE(BASS_ChannelStop(stream));
    EXPECT_EQ(audio_test::DecoderPid(stream), 0);
    EXPECT_FALSE(Exists(first)) << "stopped, and reaped";
    const uint64_t atStop = audio_test::StreamPosition(stream);
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    const int second = audio_test::DecoderPid(stream);
    EXPECT_TRUE(Exists(second));
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamPosition(stream) > atStop; }));
    ASSERT_TRUE(BASS_StreamFree(stream));
    EXPECT_FALSE(Exists(second)) << "freed, and reaped";

    const HSTREAM ending = Open(File("short.mp3"));
    const int third = audio_test::DecoderPid(ending);
    ASSERT_TRUE(BASS_ChannelPlay(ending, false));
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamState(ending) == ChannelState::Stopped; }));
    ASSERT_TRUE(WaitFor([&] { return !Exists(third); })) << "ended, and reaped while the event loop runs";
    EXPECT_TRUE(BASS_StreamFree(ending));
}

// A decoder killed while it plays ends the sound early; it is reaped, and
// the next Play fails as a copy that no longer reads.
TEST_F(AudioLayer, ADecoderKilledMidPlayEndsTheSoundAndIsReaped) {
    ASSERT_TRUE(MakeSineMp3(File("tone.mp3"), 440, 44100, 2, 5));
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    const HSTREAM stream = Open(File("tone.mp3"));
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamPosition(stream) > 0.2 * kRate; }));
    const int pid = audio_test::DecoderPid(stream);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamState(stream) == ChannelState::Stopped; }));
    EXPECT_LT(audio_test::StreamPosition(stream), uint64_t(4 * kRate));
    ASSERT_TRUE(WaitFor([&] { return !Exists(pid); }));
    EXPECT_FALSE(BASS_ChannelPlay(stream, false));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_TRUE(BASS_StreamFree(stream));
}

// Decoders that misbehave, as a taken-over one might: the layer takes
// nothing but whole frames, bounds what it plays, never waits on one for
// long, and leaves no process behind.
class MisbehavingDecoder : public AudioLayer {
protected:
    MisbehavingDecoder() { EXPECT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)); }
    ~MisbehavingDecoder() override { audio_test::UseDecoder(SIBRELO_PROGRAM_DIR "/Sibrelo.dll"); }
    // A decoder stand-in: a shell script that ignores its arguments.
    void UseScript(const QByteArray &body) {
        const QString script = File("decoder.sh");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(PidFile()) + "'\n" + body + "\n");
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        audio_test::UseDecoder(QFile::encodeName(script).toStdString());
    }
    HSTREAM OpenAny() { return Open(File("any.mp3")); }
    QString PidFile() const { return File("decoder.pid"); }
    // The last stand-in's process id.
    int StandInPid() const {
        QFile file(PidFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    }
};

TEST_F(MisbehavingDecoder, NothingOrPartOfAFrameOrSilenceIsNoStream) {
    for (const QByteArray &body : {QByteArray("exit 3"), QByteArray("printf abc"), QByteArray("exec sleep 600")}) {
        SCOPED_TRACE(body.toStdString());
        UseScript(body);
        QFile::remove(PidFile());
        EXPECT_EQ(OpenAny(), 0u);
        const int pid = StandInPid();
        EXPECT_GT(pid, 0) << "the stand-in ran";
        EXPECT_FALSE(Exists(pid)) << "left behind";
    }
}

TEST_F(MisbehavingDecoder, APartialLastFrameIsDroppedAndNotANumberIsSilence) {
    // 1000 frames of NaN (all bits set), then 3 bytes of a frame.
    UseScript("head -c 8003 /dev/zero | tr '\\000' '\\377'");
    DiskAudioDevice device(File("out.raw"));
    ASSERT_TRUE(device.opened());
    const HSTREAM stream = OpenAny();
    ASSERT_GE(stream, BASS_FIRST_STREAM);
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamState(stream) == ChannelState::Stopped; }));
    EXPECT_EQ(audio_test::StreamPosition(stream), 1000u);
    ASSERT_TRUE(device.WaitForFrames(qint64(0.1 * kRate)));
    const std::vector<float> played = device.Finish();
    EXPECT_FALSE(played.empty());
    EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(MisbehavingDecoder, OneThatNeverEndsPlaysUntilFreedAndGoesWithIt) {
    UseScript("exec cat /dev/zero");
    const HSTREAM stream = OpenAny();
    ASSERT_GE(stream, BASS_FIRST_STREAM);
    const int pid = audio_test::DecoderPid(stream);
    ASSERT_TRUE(BASS_ChannelPlay(stream, false));
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamPosition(stream) > 0.3 * kRate; }));
    EXPECT_EQ(audio_test::StreamState(stream), ChannelState::Playing);
    ASSERT_TRUE(BASS_StreamFree(stream));
    EXPECT_FALSE(Exists(pid));
}
