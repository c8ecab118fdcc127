// SPDX-License-Identifier: GPL-3.0-or-later
// The audio layer: what reaches the output device, pausing, freeing,
// conversion of other rates and channel counts, and its failures.
#include "audio_fixtures.h"

#include "platform/audio_test_hooks.h"
#include "platform/bass.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

// The fault injector's path from the test support's build; empty where it
// cannot be preloaded.
#ifndef SIBRELO_FAULT_LIBRARY
#define SIBRELO_FAULT_LIBRARY ""
#endif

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
    ASSERT_GE(stream, 45u);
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
        ASSERT_GE(stream, 45u);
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
    ASSERT_GE(stream, 45u);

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

// A stream that played to its end and cannot go back to its beginning (the
// file's rewind fails: the fault injector fails its last seek) fails the
// Play as its file, not as the output; a rewind that works plays again.
TEST_F(AudioLayer, AReplayWhoseRewindFailsIsNotReportedAsTheOutput) {
    if (QStringLiteral(SIBRELO_FAULT_LIBRARY).isEmpty())
        GTEST_SKIP() << "the fault injector cannot be preloaded in this build";
    ASSERT_TRUE(MakeSineMp3(File("tone.mp3"), 440, 44100, 2, 0.3));
    const QString report = File("report");
    const auto replay = [&](const QString &nth) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SDL_AUDIODRIVER", "dummy");
        environment.insert("LD_PRELOAD", SIBRELO_FAULT_LIBRARY);
        environment.insert("SIBRELO_FAULT_CALL", "seek");
        environment.insert("SIBRELO_FAULT_PATH", File("tone.mp3"));
        environment.insert("SIBRELO_FAULT_NTH", nth);
        environment.insert("SIBRELO_FAULT_REPORT", report);
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(SIBRELO_AUDIO_REPLAY_PROBE, {File("tone.mp3")});
        EXPECT_TRUE(probe.waitForFinished(30000));
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(replay("0"), QString("1 %1").arg(BASS_OK));
    QFile counted(report);
    ASSERT_TRUE(counted.open(QIODevice::ReadOnly));
    // "<program> seek <count> <failed>"
    const QStringList fields = QString::fromUtf8(counted.readAll()).trimmed().split(u' ');
    ASSERT_EQ(fields.size(), 4);
    ASSERT_GT(fields[2].toInt(), 0);
    EXPECT_EQ(replay(fields[2]), QString("0 %1").arg(BASS_ERROR_FILEOPEN));
}
