// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the built transcoder and the independent FFmpeg tools, and makes and
// reads the small audio fixtures of the transcoder tests.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QProcess;

namespace transcoder_test {

struct ProcessResult {
    int exitCode = -1;
    bool crashed = false;  // ended by a signal
    bool timedOut = false; // killed after the timeout
    QByteArray out;
    QByteArray err;
};

// Runs a program from an argument vector (no shell).
ProcessResult RunProgram(const QString &program, const QStringList &args, int timeoutMs = 120000);
// Waits for a started process to end, killing it after timeoutMs, and
// collects its exit and what remains of its output.
ProcessResult FinishProcess(QProcess &process, int timeoutMs = 120000);
// Reads a started transcoder's standard error until its first progress line
// ("size=") or its end, whichever comes first.
void WaitForFirstProgress(QProcess &process);
// The built Sibrelo.dll in the build's program directory.
QString TranscoderPath();
ProcessResult RunTranscoder(const QStringList &args, int timeoutMs = 120000);

// 16-bit PCM WAV files.
void WriteWav(const QString &path, const std::vector<int16_t> &samples, int rate, int channels);
// Speech from espeak-ng, resampled by sox to 16-bit mono at rate.
std::vector<int16_t> MakeSpeech(const QString &folder, const QString &text, int rate);
// A speech-like synthetic signal: a gliding voiced tone with syllable-rate
// amplitude changes, at rate, mono.
std::vector<int16_t> SynthesizeVoice(int rate, double seconds);
// The length of a conversion to AMR long enough to print progress for
// several seconds, and to be stopped while it runs, on a quick machine too
// (ten minutes take about two seconds there).
constexpr double kLongJobSeconds = 1800.0;
// folder/long.wav, kLongJobSeconds of synthetic voice at 8 kHz, written at
// the first call only: it takes a few seconds to make.
QString LongVoiceWav(const QString &folder);

// Decodes any file with the ffmpeg tool to 16-bit mono samples at rate.
std::vector<int16_t> DecodeWithFfmpeg(const QString &path, int rate);

struct ProbeInfo {
    QString formatName;
    QString codecName;
    int sampleRate = 0;
    int channels = 0;
    long bitRate = 0;
};
// Probes the first audio stream with the ffprobe tool.
ProbeInfo Probe(const QString &path);

// The highest normalised cross-correlation of two signals over lags of
// b against a from -maxLag to maxLag samples.
double BestCorrelation(const std::vector<int16_t> &a, const std::vector<int16_t> &b, int maxLag);

QByteArray ReadAll(const QString &path);
// Files in folder whose names begin with a point (the transcoder's temporary files).
QStringList HiddenFiles(const QString &folder);

} // namespace transcoder_test
