// SPDX-License-Identifier: GPL-3.0-or-later
#include "transcoder_harness.h"

#include "support/temp_program_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace transcoder_test {

// Runs a program to its end and returns its exit state and output. A program that cannot be
// started throws, while one that fails or overruns timeoutMs is reported in the result, so callers
// must check it. Standard input is the null device, so a program that reads it gets end of file
// instead of waiting.
ProcessResult RunProgram(const QString &program, const QStringList &args, int timeoutMs,
                         const QProcessEnvironment &environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(10000))
        throw std::runtime_error("cannot start " + program.toStdString());
    return FinishProcess(process, timeoutMs);
}

// The process must already be running, or the loop ends at once. Text is gathered in err because
// "size=" may arrive split over two reads. What is read here is taken out of the process, so a
// later FinishProcess returns just the standard error that follows.
void WaitForFirstProgress(QProcess &process) {
    QByteArray err;
    while (!err.contains("size=") && process.state() == QProcess::Running) {
        process.waitForReadyRead(10000);
        err += process.readAllStandardError();
    }
}

// Expects a started process. On a timeout the kill makes Qt report a crash exit, so crashed is set
// along with timedOut; look at timedOut to tell a hang from a crash. The second wait lets the
// killed process end before its status and output are collected.
ProcessResult FinishProcess(QProcess &process, int timeoutMs) {
    ProcessResult result;
    if (!process.waitForFinished(timeoutMs)) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(10000);
    }
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QString TranscoderPath() { return BuiltProgramDir() + QStringLiteral("Sibrelo.dll"); }

ProcessResult RunTranscoder(const QStringList &args, int timeoutMs) {
    return RunProgram(TranscoderPath(), args, timeoutMs);
}

ProcessResult RunPacedTranscoder(const QStringList &args, double pace) {
    return RunProgram(TranscoderPath(), args, 120000, PacedEnvironment(pace));
}

// Samples of several channels must come interleaved, since they are written in the order given.
// The sizes in the header come from the sample count: 8000 mono samples give 16000 data bytes, a
// RIFF size of 16036 and a file of 16044 bytes.
void WriteWav(const QString &path, const std::vector<int16_t> &samples, int rate, int channels) {
    QByteArray data;
    // Shifting out the low byte first gives the little-endian order WAV requires, whatever the
    // host's order.
    auto put32 = [&data](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data.append(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto put16 = [&data](uint16_t v) {
        data.append(static_cast<char>(v & 0xff));
        data.append(static_cast<char>(v >> 8));
    };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    data.append("RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 bytes of "WAVE", 24 of the format chunk
    // and 8 of the data chunk's header make 36.
    put32(36 + bytes);
    data.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(static_cast<uint16_t>(channels));
    put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate * channels * 2));
    put16(static_cast<uint16_t>(channels * 2));
    put16(16);
    data.append("data");
    put32(bytes);
    for (int16_t s : samples)
        put16(static_cast<uint16_t>(s));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

namespace {

// Takes the bytes as 16-bit samples in the host's order. The division drops an odd last byte: 5
// bytes give 2 samples.
std::vector<int16_t> SamplesOf(const QByteArray &raw) {
    std::vector<int16_t> samples(static_cast<size_t>(raw.size()) / 2);
    std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
    return samples;
}

} // namespace

// espeak-ng writes a WAV at its own rate, then sox turns it into raw mono 16-bit samples at the
// wanted rate on standard output. The intermediate file has a fixed name, so two calls must not
// share a folder at the same time.
std::vector<int16_t> MakeSpeech(const QString &folder, const QString &text, int rate) {
    const QString spoken = folder + QStringLiteral("/espeak.wav");
    ProcessResult r = RunProgram(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken, text});
    if (r.exitCode != 0)
        throw std::runtime_error("espeak-ng failed: " + r.err.toStdString());
    r = RunProgram(QStringLiteral("sox"),
                   {spoken, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"), QStringLiteral("signed"),
                    QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("1"),
                    QStringLiteral("-r"), QString::number(rate), QStringLiteral("-")});
    if (r.exitCode != 0 || r.out.isEmpty())
        throw std::runtime_error("sox failed: " + r.err.toStdString());
    QFile::remove(spoken);
    return SamplesOf(r.out);
}

// Uses no random input, so equal arguments give equal samples on repeated calls; 45 seconds at
// 8000 Hz give 360000 samples.
std::vector<int16_t> SynthesizeVoice(int rate, double seconds) {
    const size_t count = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> samples(count);
    double phase = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double pitch = 140.0 + 40.0 * std::sin(2.0 * M_PI * 0.7 * t); // gliding intonation
        // The phase is summed step by step because the pitch glides between 100 and 180 Hz;
        // multiplying the current pitch by the time would give wrong frequencies.
        phase += 2.0 * M_PI * pitch / rate;
        double voice = 0.0;
        for (int h = 1; h <= 12; ++h) // a voiced source with falling harmonics
            voice += std::sin(h * phase) / h;
        const double syllables = 0.55 + 0.45 * std::sin(2.0 * M_PI * 4.0 * t);
        // Cannot overflow: the twelve harmonics sum to at most about 3.10 and syllables to 1.0, so
        // the peak stays below 15520.
        samples[i] = static_cast<int16_t>(std::lround(5000.0 * syllables * voice));
    }
    return samples;
}

// An existing file is reused by name alone, so a changed length or voice takes effect only in a
// folder without it.
QString PacedVoiceWav(const QString &folder) {
    QString path = folder + QStringLiteral("/paced.wav");
    if (!QFileInfo::exists(path))
        WriteWav(path, SynthesizeVoice(8000, kPacedAudioSeconds), 8000, 1);
    return path;
}

// The output is mixed to one channel at the given rate, so the sample count divided by rate is the
// length in seconds.
std::vector<int16_t> DecodeWithFfmpeg(const QString &path, int rate) {
    const ProcessResult r =
        RunProgram(QStringLiteral("ffmpeg"),
                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-f"),
                    QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                    QString::number(rate), QStringLiteral("-")});
    if (r.exitCode != 0)
        throw std::runtime_error("ffmpeg cannot decode " + path.toStdString() + ": " + r.err.toStdString());
    return SamplesOf(r.out);
}

// Reads the first audio stream and the container as key=value lines. A key that is absent leaves
// its field at the default, and a number that does not parse, such as "N/A", becomes 0.
ProbeInfo Probe(const QString &path) {
    const ProcessResult r =
        RunProgram(QStringLiteral("ffprobe"),
                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                    QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                    QStringLiteral("format=format_name:stream=codec_name,sample_rate,channels,bit_rate"),
                    QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), path});
    if (r.exitCode != 0)
        throw std::runtime_error("ffprobe cannot read " + path.toStdString() + ": " + r.err.toStdString());
    ProbeInfo info;
    for (const QByteArray &line : r.out.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
        if (key == "format_name")
            info.formatName = value;
        else if (key == "codec_name")
            info.codecName = value;
        else if (key == "sample_rate")
            info.sampleRate = value.toInt();
        else if (key == "channels")
            info.channels = value.toInt();
        else if (key == "bit_rate")
            info.bitRate = value.toLong();
    }
    return info;
}

// Tries each shift of b against a: at lag 2, a[0] meets b[2]. The energies cover just the overlap,
// so loudness does not matter, but a very short overlap can score high by chance; keep maxLag well
// below the lengths. Without a usable overlap, or with silence, the result is -1.
double BestCorrelation(const std::vector<int16_t> &a, const std::vector<int16_t> &b, int maxLag) {
    double best = -1.0;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const long j = static_cast<long>(i) + lag;
            if (j < 0 || j >= static_cast<long>(b.size()))
                continue;
            const double x = a[i], y = b[static_cast<size_t>(j)];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        if (aa > 0 && bb > 0)
            best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray ReadAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A limit of 0 leaves that resource uncapped. The caps are set in the forked child, so the test
// process keeps its own limits. If the pipe or the fork fails, the run comes back without an exit
// code or signal from a child.
CappedRun RunTranscoderCapped(const QStringList &args, rlim_t addressSpaceBytes, rlim_t fileSizeBytes) {
    std::vector<std::string> strings{TranscoderPath().toStdString()};
    for (const QString &arg : args)
        strings.push_back(arg.toStdString());
    // These pointers lead into strings, which must not change from here on. Both are built before
    // the fork, so the child needs no allocation before exec.
    std::vector<char *> argv;
    argv.reserve(strings.size() + 1);
    for (std::string &s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    int err[2];
    CappedRun run;
    if (::pipe2(err, O_CLOEXEC) != 0)
        return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err[1], 2);
        for (const auto &[resource, bytes] : {std::pair{RLIMIT_AS, addressSpaceBytes}, {RLIMIT_FSIZE, fileSizeBytes}})
            if (bytes > 0) {
                // Soft and hard limit are equal, so an unprivileged transcoder cannot raise its
                // cap again.
                const rlimit cap{bytes, bytes};
                ::setrlimit(resource, &cap);
            }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    // The parent's write end is closed by now, or the reads would not see end of file. Reading
    // comes before the wait because a child blocked on a full pipe would not exit.
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(err[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            run.err.append(buffer, n);
    ::close(err[0]);
    int status = 0;
    rusage usage{};
    // wait4 gives the resource usage of this one child, so earlier children do not blur the peak
    // memory.
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        if (WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            run.signal = WTERMSIG(status);
    }
    run.peakRssKb = usage.ru_maxrss;
    return run;
}

// QDir leaves out dot files unless asked for hidden ones; the Files filter keeps "." and ".." out.
QStringList HiddenFiles(const QString &folder) {
    QStringList hidden;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name.startsWith(u'.'))
            hidden << name;
    return hidden;
}

} // namespace transcoder_test
