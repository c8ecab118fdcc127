// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_fixtures.h"

#include "platform/audio_test_hooks.h"
#include "platform/bass.h"
#include "support/temp_program_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdlib>
#include <mpg123.h>

namespace {

// Success needs all three: ended within 60 s, no crash, exit code 0. A program that cannot be
// started fails in waitForFinished, so a machine without the tool gets false.
bool Run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// 440, 44100 and 1.5 give "sine=frequency=440:sample_rate=44100:duration=1.5".
QString SineSource(int frequency, int sampleRate, double seconds) {
    return QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3").arg(frequency).arg(sampleRate).arg(seconds);
}

} // namespace

bool MakeSineMp3(const QString &path, int frequency, int sampleRate, int channels, double seconds) {
    // The -y overwrites, so a test can make a different tone at a path already in use.
    return Run(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          SineSource(frequency, sampleRate, seconds), "-af", "volume=0.5", "-ac",
                                          QString::number(channels), "-c:a", "libmp3lame", "-b:a", "192k", path});
}

namespace {

// The ffmpeg tool's lavfi source at 8000 Hz mono, encoded as AMR-NB by the
// built transcoder.
bool MakeAmrFrom(const QString &path, const QString &lavfiSource) {
    // Holds the intermediate WAV until both programs have run; the folder goes on return, whether
    // or not they succeeded.
    QTemporaryDir dir;
    const QString wav = dir.path() + QStringLiteral("/tone.wav");
    return Run(QStringLiteral("ffmpeg"),
               {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", lavfiSource, "-ac", "1", wav}) &&
           Run(BuiltProgramDir() + QStringLiteral("Sibrelo.dll"),
               {"-y", "-i", wav, "-ac", "1", "-ab", "8", "-ar", "8000", "-f", "amr", "-acodec", "amr_nb", path});
}

} // namespace

bool MakeSineAmr(const QString &path, int frequency, double seconds) {
    return MakeAmrFrom(path, SineSource(frequency, 8000, seconds));
}

// The pitch reaches 4000 Hz, half the sample rate, after about 12.3 s; a longer chirp would fold
// back down and lose its one-way rise.
bool MakeChirpAmr(const QString &path, double seconds) {
    // From 300 Hz up by 300 Hz a second: no stretch of it repeats another.
    return MakeAmrFrom(path, QStringLiteral("aevalsrc=0.5*sin(2*PI*(300*t+150*t*t)):s=8000:d=%1").arg(seconds));
}

// A file that does not open gives an empty vector; an error midway ends the loop and keeps the
// samples decoded so far.
std::vector<float> ReferenceDecode(const QString &path) {
    std::vector<float> samples;
    mpg123_init();
    mpg123_handle *decoder = mpg123_new(nullptr, nullptr);
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clears the accepted formats so that the one set next is the only one left; the cast to float
    // below relies on it.
    mpg123_format_none(decoder);
    mpg123_format(decoder, 44100, MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open(decoder, QFile::encodeName(path).constData()) == MPG123_OK) {
        std::vector<unsigned char> block(mpg123_outblock(decoder));
        for (;;) {
            size_t done = 0;
            const int result = mpg123_read(decoder, block.data(), block.size(), &done);
            const float *floats = reinterpret_cast<const float *>(block.data());
            // Appended before the result is looked at, since the read that reports the end may
            // still carry data.
            samples.insert(samples.end(), floats, floats + done / sizeof(float));
            // MPG123_NEW_FORMAT announces the output format and is no failure; stopping on it
            // would lose the sound.
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break;
        }
    }
    mpg123_delete(decoder);
    return samples;
}

// For 1000 ms: 44100 frames plus a tenth is 48510, and 4096 more makes 52606.
uint64_t FramesPlayableIn(qint64 milliseconds) {
    return uint64_t(double(milliseconds) / 1000.0 * 44100.0 * 1.1) + 4096;
}

// Zero frames within the sound go too, so both sides of a comparison must pass through here. A
// frame with one silent channel stays whole, which keeps left and right paired.
std::vector<float> DropSilentFrames(const std::vector<float> &stereo) {
    std::vector<float> kept;
    for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
        if (stereo[i] != 0.0f || stereo[i + 1] != 0.0f) {
            kept.push_back(stereo[i]);
            kept.push_back(stereo[i + 1]);
        }
    }
    return kept;
}

// The old device is closed and the variables set before BASS_Init, because SDL picks its driver
// and file when audio is opened.
DiskAudioDevice::DiskAudioDevice(const QString &outputPath) : path(outputPath) {
    audio_test::CloseDevice();
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(path));
    isOpen = BASS_Init(-1, 44100, 0, nullptr, nullptr);
}

DiskAudioDevice::~DiskAudioDevice() {
    audio_test::CloseDevice();
    qputenv("SDL_AUDIODRIVER", "dummy");
    qunsetenv("SDL_DISKAUDIOFILE");
}

// A frame is 8 bytes, two floats of 4; a frame half written is not counted, and a file not there
// yet counts as 0.
qint64 DiskAudioDevice::FramesWritten() const { return QFileInfo(path).size() / qint64(2 * sizeof(float)); }

bool DiskAudioDevice::WaitForFrames(qint64 frames) const {
    // Fixed once at entry: with 1000 frames in the file, asking for 4410 (0.1 s at 44100 Hz) waits
    // for 5410.
    const qint64 wanted = FramesWritten() + frames;
    QElapsedTimer clock;
    clock.start();
    while (FramesWritten() < wanted) {
        if (clock.elapsed() > 20000)
            return false;
        QThread::msleep(5);
    }
    return true;
}

std::vector<float> DiskAudioDevice::Finish() {
    audio_test::CloseDevice();
    isOpen = false;
    return ReadSamples(path);
}

std::vector<float> ReadSamples(const QString &path) {
    QFile file(path);
    std::vector<float> samples;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        samples.resize(static_cast<size_t>(bytes.size()) / sizeof(float));
        // An empty vector may have a null data(), which memcpy must not be given even for zero
        // bytes.
        if (!samples.empty())
            memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    }
    return samples;
}

// The condition is tested before the clock, so one that already holds returns true without running
// any events, and one met during the last sleep still counts.
bool WaitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void RunEventsFor(std::chrono::milliseconds time) {
    // The condition is never met, so the wait lasts its full time and its false means nothing.
    WaitFor([] { return false; }, time);
}

// Correlates with a sine and a cosine, so the tone's phase does not matter. The fit is exact only
// over whole periods: 1000 Hz over 22050 samples at 44100 Hz is 500 of them.
double ToneToResidualDb(double rate, const std::vector<float> &mono, double frequency) {
    double sinSum = 0, cosSum = 0;
    const size_t n = mono.size();
    for (size_t i = 0; i < n; ++i) {
        const double phase = 2 * M_PI * frequency * double(i) / rate;
        sinSum += mono[i] * std::sin(phase);
        cosSum += mono[i] * std::cos(phase);
    }
    const double a = 2 * sinSum / double(n), b = 2 * cosSum / double(n);
    double tone = 0, residual = 0;
    for (size_t i = 0; i < n; ++i) {
        const double phase = 2 * M_PI * frequency * double(i) / rate;
        const double fitted = a * std::sin(phase) + b * std::cos(phase);
        tone += fitted * fitted;
        residual += (mono[i] - fitted) * (mono[i] - fitted);
    }
    // 60 dB means the rest holds a millionth of the tone's energy. Empty input gives NaN, which
    // fails a greater-than check.
    return 10 * std::log10(tone / residual);
}
