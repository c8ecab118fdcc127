// SPDX-License-Identifier: GPL-3.0-or-later
// Playback figures: the time from the Play command on a fresh AMR file of
// 30 seconds, 10 minutes and 2 hours (no decoded copy yet) to its first
// decoded samples reaching the output device, beside the transcoder's own
// wall time for the same decode run alone, in alternating runs: the
// difference is what the window adds (starting the job, the ticks that wait
// for its end, opening the stream). Then the CPU time the program spends per
// second of playback, and BASS_ChannelPlay alone to the first samples, with
// the output device closed (as a Play finds it after idle time) and open:
// the cost of opening it. Then a Play of a row that has its decoded copy
// (the second Play of a row): while another row plays, and with the output
// idle; and the window's peak memory while a 2-hour copy plays, in a fresh
// process. CPU figures give the window and the processes it started (the
// decoder of the stream) apart.
//
// Runs headless with SDL's dummy driver unless SDL_AUDIODRIVER says otherwise.

#include "amr_fixture.h"
#include "app/amr_form.h"
#include "app/sibrelo_application.h"
#include "filelist/file_list_view.h"
#include "headless.h"
#include "platform/audio_test_hooks.h"
#include "platform/bass.h"
#include "program_folder.h"
#include "run_program.h"
#include "timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::ProcessCpuMs;
using bench::RunEventLoopFor;

const QString kProgramDir = QStringLiteral(SIBRELO_PROGRAM_DIR "/");

// A temporary folder of its own that TMPDIR names for its lifetime; the old
// value comes back after, so the next folder is made where this one was,
// never beside a removed one.
class ScopedTempFolder {
public:
    ScopedTempFolder() : previous(qgetenv("TMPDIR")), hadPrevious(qEnvironmentVariableIsSet("TMPDIR")) {
        qputenv("TMPDIR", QFile::encodeName(folder.path()));
    }
    ~ScopedTempFolder() {
        if (hadPrevious)
            qputenv("TMPDIR", previous);
        else
            qunsetenv("TMPDIR");
    }
    ScopedTempFolder(const ScopedTempFolder &) = delete;
    ScopedTempFolder &operator=(const ScopedTempFolder &) = delete;
    QString path() const { return folder.path(); }

private:
    QByteArray previous;
    bool hadPrevious;
    QTemporaryDir folder;
};

// CPU time (user and system, ms) of the processes this one started and
// that still run, their own children included: the stream's decoder.
double ChildrenCpuMs(pid_t parent = ::getpid()) {
    double total = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(parent);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream children((tasks + u'/' + task + QStringLiteral("/children")).toStdString());
        pid_t child = 0;
        while (children >> child) {
            std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
            std::string line;
            std::getline(stat, line);
            // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
            std::istringstream fields(line.substr(line.rfind(')') + 2));
            std::string field;
            double ticks = 0;
            for (int i = 1; i <= 13 && fields >> field; ++i)
                if (i >= 12)
                    ticks += std::stod(field);
            total += ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK)) + ChildrenCpuMs(child);
        }
    }
    return total;
}

// A line of /proc/self/status in kB (VmHWM, VmRSS).
long StatusKb(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

struct CpuPerSecond {
    double window = -1;  // this process
    double decoder = -1; // the processes it started
};

struct FirstPlay {
    double decodedMs = -1; // Play command to the job's end (the stream is opened)
    double soundMs = -1;   // Play command to the first samples mixed for the device
};

// One fresh first play in its own window and its own temporary folder.
FirstPlay MeasureFirstPlay(const QString &amr, double cpuSeconds, CpuPerSecond *cpuPerSecond) {
    const ScopedTempFolder tmp;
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
    while (clock.elapsed() < 180000) {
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
        const double childrenBefore = ChildrenCpuMs();
        RunEventLoopFor(int(cpuSeconds * 1000));
        const double cpu = ProcessCpuMs() - cpuBefore;
        const double children = ChildrenCpuMs() - childrenBefore;
        const double played = double(audio_test::StreamPosition(PlayStream) - framesBefore) / 44100.0;
        cpuPerSecond->window = played > 0 ? cpu / played : -1;
        cpuPerSecond->decoder = played > 0 ? children / played : -1;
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

struct Length {
    const char *name;
    int seconds;
    int runs;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Play to first sound beside the transcoder alone on the same file, each
// run alternating the two; false when a run fails.
bool ComparePlayWithDecode(const Length &length, const QString &amr, const QString &work, CpuPerSecond *cpuPerSecond) {
    std::vector<double> sound;
    std::vector<double> alone;
    for (int run = 0; run < length.runs; ++run) {
        QElapsedTimer decodeClock;
        decodeClock.start();
        if (!bench::RunProgram(kProgramDir + QStringLiteral("Sibrelo.dll"),
                               {"-y", "-i", amr, work + QStringLiteral("/alone.mp3")})) {
            std::fprintf(stderr, "%s: the transcoder alone failed\n", length.name);
            return false;
        }
        alone.push_back(double(decodeClock.nsecsElapsed()) / 1e6);
        const bool last = run == length.runs - 1;
        const FirstPlay r = MeasureFirstPlay(amr, 10.0, last ? cpuPerSecond : nullptr);
        if (r.soundMs < 0) {
            std::fprintf(stderr, "%s, run %d: no sound\n", length.name, run + 1);
            return false;
        }
        std::printf("%s run %d: transcoder alone %.0f ms; Play to stream opened %.0f ms, to first samples %.0f ms\n",
                    length.name, run + 1, alone.back(), r.decodedMs, r.soundMs);
        sound.push_back(r.soundMs);
    }
    const double soundMs = Median(sound);
    const double aloneMs = Median(alone);
    std::printf("%-6s Play to first sound %7.0f ms | transcoder alone %7.0f ms | difference %6.0f ms "
                "(medians of %d)\n",
                length.name, soundMs, aloneMs, soundMs - aloneMs, length.runs);
    return true;
}

constexpr int kCopyPlayRuns = 9;

// Play of a row whose decoded copy is there but not loaded, to its first
// samples at the device: the stream opens (the decoder starts) and plays.
// With idleOutput the output has closed after the previous row's sound, as
// after a while; else the previous row is still playing. Median of
// kCopyPlayRuns, -1 when a Play does not sound.
double MedianCopyPlayMs(const QString &mp3, const QString &work, bool idleOutput) {
    const ScopedTempFolder tmp;
    TAMRForm form;
    AMRForm = &form;
    int rows[2] = {-1, -1};
    for (int row = 0; row < 2; ++row) {
        const QString copy = work + QStringLiteral("/copy%1.mp3").arg(row);
        QFile::remove(copy);
        if (!QFile::copy(mp3, copy))
            return -1;
        // The row's own file only needs to be there.
        const QString listed = work + QStringLiteral("/row%1.amr").arg(row);
        QFile(listed).open(QIODevice::WriteOnly);
        // Added, or selected when the list store brought it back already.
        form.AddFile(listed, true);
        rows[row] = form.ListView->ItemIndex();
        if (rows[row] < 0)
            return -1;
        FileListView::SetDetail(form.ListView->Item(rows[row]), FileListView::DecodedFileDetail, copy);
    }
    std::vector<double> times;
    for (int run = 0; run <= kCopyPlayRuns; ++run) {
        if (idleOutput) {
            if (PlayStream != 0 && !BASS_StreamFree(PlayStream))
                return -1;
            while (audio_test::OutputOpen())
                RunEventLoopFor(50);
        }
        form.ListView->SetItemIndex(rows[run % 2]);
        QElapsedTimer clock;
        clock.start();
        form.PlayToolButtonClick(nullptr);
        while ((PlayStream == 0 || audio_test::StreamPosition(PlayStream) == 0) && clock.elapsed() < 5000)
            QThread::usleep(100);
        if (PlayStream == 0 || audio_test::StreamPosition(PlayStream) == 0)
            return -1;
        if (run > 0) // the first only starts a row playing
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
        RunEventLoopFor(100);
    }
    AMRForm = nullptr;
    return Median(times);
}

// In a fresh process (this program again, with --memory COPY): the window's
// peak resident memory while it plays a long copy for ten seconds, beside
// before the Play.
int MeasurePlayMemory(const QString &original) {
    const ScopedTempFolder tmp;
    // The window removes a listed row's copy at its end: it gets one of its own.
    const QString copy = tmp.path() + QStringLiteral("/long.mp3");
    if (!QFile::copy(original, copy))
        return 1;
    TAMRForm form;
    AMRForm = &form;
    const QString listed = tmp.path() + QStringLiteral("/long.amr");
    QFile(listed).open(QIODevice::WriteOnly);
    form.AddFile(listed, true);
    const int row = form.ListView->ItemIndex();
    if (row < 0)
        return 1;
    FileListView::SetDetail(form.ListView->Item(row), FileListView::DecodedFileDetail, copy);
    RunEventLoopFor(200);
    const long before = StatusKb("VmHWM");
    form.PlayToolButtonClick(nullptr);
    RunEventLoopFor(10000);
    const uint64_t played = audio_test::StreamPosition(PlayStream);
    std::printf("window's peak resident memory: %ld kB before Play, %ld kB after 10 s of a 2 h copy "
                "(%.1f s played)\n",
                before, StatusKb("VmHWM"), double(played) / 44100.0);
    AMRForm = nullptr;
    return played > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    // Each figure shows as soon as it is known, also when piped to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::DefaultToHeadless();
    SibreloApplication app(argc, argv);
    QTemporaryDir work, programDir;
    if (!bench::UsePrivateProgramFolder(kProgramDir, programDir.path()))
        return 1;
    if (argc == 3 && std::string(argv[1]) == "--memory")
        return MeasurePlayMemory(QString::fromLocal8Bit(argv[2]));
    std::printf("audio driver: %s\n", qgetenv("SDL_AUDIODRIVER").constData());

    const Length lengths[] = {{"30 s", 30, 5}, {"10 min", 600, 5}, {"2 h", 7200, 3}};
    CpuPerSecond cpuPerSecond;
    for (const Length &length : lengths) {
        // A voice-like recording: a tone gliding in pitch, with noise.
        const QString wav = work.path() + QStringLiteral("/voice.wav");
        const QString amr = work.path() + QStringLiteral("/voice%1.amr").arg(length.seconds);
        const QString source =
            QStringLiteral("aevalsrc=0.3*sin(2*PI*(200+100*sin(2*PI*0.5*t))*t)+0.02*(random(0)-0.5):s=8000:d=%1")
                .arg(length.seconds);
        if (!bench::MakeAmrFixture(kProgramDir, source, wav, amr)) {
            std::fprintf(stderr, "cannot make the %s AMR file\n", length.name);
            return 1;
        }
        QFile::remove(wav);
        if (!ComparePlayWithDecode(length, amr, work.path(), length.seconds == 30 ? &cpuPerSecond : nullptr))
            return 1;
    }

    const QString mp3 = work.path() + QStringLiteral("/short.mp3");
    if (!bench::RunProgram(kProgramDir + QStringLiteral("Sibrelo.dll"),
                           {"-y", "-i", work.path() + QStringLiteral("/voice30.amr"), mp3})) {
        std::fprintf(stderr, "cannot decode the 30 s file\n");
        return 1;
    }
    const double closedMs = MedianChannelPlayMs(mp3, true);
    const double openMs = MedianChannelPlayMs(mp3, false);
    if (closedMs < 0 || openMs < 0) {
        std::fprintf(stderr, "the decoded MP3 file does not play\n");
        return 1;
    }
    std::printf("BASS_ChannelPlay to first samples, median of %d: output closed (opened by the call) %.1f ms, "
                "output open %.1f ms\n",
                kChannelPlayRuns, closedMs, openMs);
    std::printf("CPU time per second of playback (10 s of the 30 s file): window %.2f ms, its decoder %.2f ms\n",
                cpuPerSecond.window, cpuPerSecond.decoder);

    const double whilePlayingMs = MedianCopyPlayMs(mp3, work.path(), false);
    const double idleMs = MedianCopyPlayMs(mp3, work.path(), true);
    if (whilePlayingMs < 0 || idleMs < 0) {
        std::fprintf(stderr, "a row's decoded copy does not play\n");
        return 1;
    }
    std::printf("Play of a row with its decoded copy to first samples, median of %d: while another row plays "
                "%.1f ms, output idle %.1f ms\n",
                kCopyPlayRuns, whilePlayingMs, idleMs);

    const QString longCopy = work.path() + QStringLiteral("/long.mp3");
    if (!bench::RunProgram(kProgramDir + QStringLiteral("Sibrelo.dll"),
                           {"-y", "-i", work.path() + QStringLiteral("/voice7200.amr"), longCopy})) {
        std::fprintf(stderr, "cannot decode the 2 h file\n");
        return 1;
    }
    QProcess memory;
    memory.setProcessChannelMode(QProcess::ForwardedChannels);
    // The temporary folder of the last measurement is gone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), work.path());
    memory.setProcessEnvironment(environment);
    memory.start(QCoreApplication::applicationFilePath(), {"--memory", longCopy});
    if (!memory.waitForFinished(120000) || memory.exitCode() != 0) {
        std::fprintf(stderr, "the 2 h copy does not play\n");
        return 1;
    }
    return 0;
}
