// SPDX-License-Identifier: GPL-3.0-or-later
// Playback figures: the time from the Play command on a fresh 60-second AMR
// file (no decoded copy yet) to its first decoded samples reaching the output
// device, and the CPU time the program spends per second of playback. Then
// BASS_ChannelPlay alone to the first samples, with the output device closed
// (as a Play finds it after idle time) and open: the cost of opening it.
//
// Runs headless with SDL's dummy driver unless SDL_AUDIODRIVER says otherwise.

#include "amr_fixture.h"
#include "app/amr_form.h"
#include "app/sibrelo_application.h"
#include "headless.h"
#include "platform/audio_test_hooks.h"
#include "platform/bass.h"
#include "program_folder.h"
#include "run_program.h"
#include "timing.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::ProcessCpuMs;
using bench::RunEventLoopFor;

const QString kProgramDir = QStringLiteral(SIBRELO_PROGRAM_DIR "/");

struct FirstPlay {
    double decodedMs = -1; // Play command to the job's end (the stream is opened)
    double soundMs = -1;   // Play command to the first samples mixed for the device
};

// One fresh first play in its own window and its own temporary folder.
FirstPlay MeasureFirstPlay(const QString &amr, double cpuSeconds, double *cpuPerSecond) {
    QTemporaryDir tmp;
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    FirstPlay result;
    TAMRForm form;
    AMRForm = &form;
    form.AddFile(amr, true);
    // The output device closes a while after the last sound; a Play meets
    // it closed, as after any idle time, and has to open it.
    QElapsedTimer idle;
    idle.start();
    while (audio_test::OutputOpen() && idle.elapsed() < 30000)
        RunEventLoopFor(50);

    QElapsedTimer clock;
    clock.start();
    form.PlayToolButtonClick(nullptr);
    while (clock.elapsed() < 30000) {
        QCoreApplication::processEvents();
        if (PlayStream != 0 && result.decodedMs < 0)
            result.decodedMs = double(clock.nsecsElapsed()) / 1e6;
        if (PlayStream != 0 && audio_test::StreamPosition(PlayStream) > 0) {
            result.soundMs = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::usleep(200);
    }
    if (cpuPerSecond && result.soundMs >= 0) {
        const uint64_t framesBefore = audio_test::StreamPosition(PlayStream);
        const double cpuBefore = ProcessCpuMs();
        RunEventLoopFor(int(cpuSeconds * 1000));
        const double cpu = ProcessCpuMs() - cpuBefore;
        const double played = double(audio_test::StreamPosition(PlayStream) - framesBefore) / 44100.0;
        *cpuPerSecond = played > 0 ? cpu / played : -1;
    }
    AMRForm = nullptr;
    return result;
}

constexpr int kChannelPlayRuns = 7;

// BASS_ChannelPlay on a fresh stream of mp3 until its first samples reach
// the device, with the output device closed (idle) or open (another stream
// just paused); the median over kChannelPlayRuns, -1 when it does not play.
double MedianChannelPlayMs(const QString &mp3, bool outputClosed) {
    const QByteArray path = QFile::encodeName(mp3);
    std::vector<double> times;
    for (int run = 0; run < kChannelPlayRuns; ++run) {
        const HSTREAM warm = BASS_StreamCreateFile(false, path.constData(), 0, 0, 0);
        const HSTREAM stream = BASS_StreamCreateFile(false, path.constData(), 0, 0, 0);
        if (warm == 0 || stream == 0)
            return -1;
        if (outputClosed) {
            while (audio_test::OutputOpen())
                RunEventLoopFor(50);
        } else {
            if (!BASS_ChannelPlay(warm, false))
                return -1;
            RunEventLoopFor(100);
            if (!BASS_ChannelPause(warm))
                return -1;
        }
        QElapsedTimer clock;
        clock.start();
        if (!BASS_ChannelPlay(stream, false))
            return -1;
        while (audio_test::StreamPosition(stream) == 0 && clock.elapsed() < 5000)
            QThread::usleep(100);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!BASS_StreamFree(warm) || !BASS_StreamFree(stream))
            return -1;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    bench::DefaultToHeadless();
    SibreloApplication app(argc, argv);

    QTemporaryDir work, programDir;
    if (!bench::UsePrivateProgramFolder(kProgramDir, programDir.path()))
        return 1;

    // A 60-second voice-like recording: a tone gliding in pitch, with noise.
    const QString wav = work.path() + QStringLiteral("/voice.wav");
    const QString amr = work.path() + QStringLiteral("/voice.amr");
    if (!bench::MakeAmrFixture(
            kProgramDir,
            QStringLiteral("aevalsrc=0.3*sin(2*PI*(200+100*sin(2*PI*0.5*t))*t)+0.02*(random(0)-0.5):s=8000:d=60"), wav,
            amr)) {
        std::fprintf(stderr, "cannot make the 60-second AMR file\n");
        return 1;
    }

    QElapsedTimer decodeClock;
    decodeClock.start();
    bench::RunProgram(kProgramDir + QStringLiteral("Sibrelo.dll"),
                      {"-y", "-i", amr, work.path() + QStringLiteral("/alone.mp3")});
    const double decodeAloneMs = double(decodeClock.nsecsElapsed()) / 1e6;

    std::printf("audio driver: %s\n", qgetenv("SDL_AUDIODRIVER").constData());
    std::printf("transcoder alone, 60 s AMR to MP3: %.0f ms\n", decodeAloneMs);
    constexpr int kRuns = 5;
    std::vector<double> sound;
    double cpuPerSecond = -1;
    for (int run = 0; run < kRuns; ++run) {
        const FirstPlay r = MeasureFirstPlay(amr, 10.0, run == kRuns - 1 ? &cpuPerSecond : nullptr);
        if (r.soundMs < 0) {
            std::fprintf(stderr, "run %d: no sound within 30 s\n", run + 1);
            return 1;
        }
        std::printf("run %d: Play to stream opened %.1f ms, to first samples at the device %.1f ms\n", run + 1,
                    r.decodedMs, r.soundMs);
        sound.push_back(r.soundMs);
    }
    std::sort(sound.begin(), sound.end());
    std::printf("Play to first samples at the device: median %.0f ms (min %.0f, max %.0f) over %d runs\n",
                sound[kRuns / 2], sound.front(), sound.back(), kRuns);
    const QString mp3 = work.path() + QStringLiteral("/alone.mp3");
    const double closedMs = MedianChannelPlayMs(mp3, true);
    const double openMs = MedianChannelPlayMs(mp3, false);
    if (closedMs < 0 || openMs < 0) {
        std::fprintf(stderr, "the decoded MP3 file does not play\n");
        return 1;
    }
    std::printf("BASS_ChannelPlay to first samples, median of %d: output closed (opened by the call) %.1f ms, "
                "output open %.1f ms\n",
                kChannelPlayRuns, closedMs, openMs);
    std::printf("CPU time per second of playback (whole process, 10 s): %.2f ms\n", cpuPerSecond);
    return 0;
}
