// SPDX-License-Identifier: GPL-3.0-or-later
// Idle CPU: the process's CPU time over 10 seconds in which nothing happens,
// for a bare Qt window built from the same kinds of widgets as Sibrelo's
// window, and for Sibrelo's window after it has played a short AMR file to
// its end (decoded by the transcoder, played through the audio layer).
//
// Runs headless with SDL's dummy driver unless SDL_AUDIODRIVER says otherwise.

#include "amr_fixture.h"
#include "app/amr_form.h"
#include "app/sibrelo_application.h"
#include "bare_window.h"
#include "headless.h"
#include "platform/audio_test_hooks.h"
#include "program_folder.h"
#include "timing.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

using bench::ProcessCpuMs;
using bench::RunEventLoopFor;

const QString kProgramDir = QStringLiteral(SIBRELO_PROGRAM_DIR "/");
constexpr int kIdleMs = 10000;

// CPU time of the whole process (every thread) while the event loop runs idle.
double IdleCpuMs() {
    const double before = ProcessCpuMs();
    RunEventLoopFor(kIdleMs);
    return ProcessCpuMs() - before;
}

// Plays the window's first row through the Play command until its stream
// has started and then ended; false when that does not happen within 60 s.
bool PlayToTheEnd(TAMRForm &form) {
    form.ListView->SetItemIndex(0);
    form.PlayToolButtonClick(nullptr);
    QElapsedTimer clock;
    clock.start();
    bool started = false;
    while (clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const audio_test::ChannelState state = audio_test::StreamState(PlayStream);
        if (PlayStream != 0 && state == audio_test::ChannelState::Playing)
            started = true;
        if (started && state == audio_test::ChannelState::Stopped)
            return true;
        QThread::msleep(5);
    }
    return false;
}

} // namespace

int main(int argc, char **argv) {
    bench::DefaultToHeadless();
    SibreloApplication app(argc, argv);

    QTemporaryDir work, programDir, tmp;
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    if (!bench::UsePrivateProgramFolder(kProgramDir, programDir.path()))
        return 1;

    const QString wav = work.path() + QStringLiteral("/voice.wav");
    const QString amr = work.path() + QStringLiteral("/voice.amr");
    if (!bench::MakeAmrFixture(kProgramDir, QStringLiteral("sine=frequency=300:sample_rate=8000:duration=2"), wav,
                               amr)) {
        std::fprintf(stderr, "cannot make the AMR file\n");
        return 1;
    }

    std::printf("audio driver: %s\n", qgetenv("SDL_AUDIODRIVER").constData());
    double bareMs = 0;
    {
        bench::BareWindow bare;
        bare.show();
        RunEventLoopFor(500);
        bareMs = IdleCpuMs();
    }
    std::printf("bare Qt window, same widgets, 10 idle s: %.1f ms CPU\n", bareMs);

    TAMRForm form;
    AMRForm = &form;
    form.show();
    form.AddFile(amr, true);
    if (!PlayToTheEnd(form)) {
        std::fprintf(stderr, "the file did not play to its end within 60 s\n");
        return 1;
    }
    const double afterEndMs = IdleCpuMs();
    const bool closedWithin = !audio_test::OutputOpen();
    const double laterMs = IdleCpuMs();
    std::printf("Sibrelo window, the 10 s from the end of playback: %.1f ms CPU (output device %s)\n", afterEndMs,
                closedWithin ? "closed within them" : "still open");
    std::printf("Sibrelo window, the next 10 idle s: %.1f ms CPU\n", laterMs);

    // Once more, outside the measured periods: when the output closes.
    if (!PlayToTheEnd(form)) {
        std::fprintf(stderr, "the file did not play again\n");
        return 1;
    }
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    while (audio_test::OutputOpen() && sinceEnd.elapsed() < 30000)
        RunEventLoopFor(20);
    std::printf("output device closed %lld ms after the end of playback\n", sinceEnd.elapsed());
    AMRForm = nullptr;
    return 0;
}
