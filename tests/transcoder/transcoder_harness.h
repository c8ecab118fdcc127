// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the built transcoder and the independent FFmpeg tools, and makes and
// reads the small audio fixtures of the transcoder tests.

#include "support/transcoder_pace.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <sys/resource.h>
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

// Runs a program from an argument vector (no shell), in our environment or
// the one given.
ProcessResult RunProgram(const QString &program, const QStringList &args, int timeoutMs = 120000,
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
// Waits for a started process to end, killing it after timeoutMs, and
// collects its exit and what remains of its output.
ProcessResult FinishProcess(QProcess &process, int timeoutMs = 120000);
// Reads a started transcoder's standard error until its first progress line
// ("size=") or its end, whichever comes first.
void WaitForFirstProgress(QProcess &process);
// The built Sibrelo.dll in the build's program directory.
QString TranscoderPath();
ProcessResult RunTranscoder(const QStringList &args, int timeoutMs = 120000);
// One run of the transcoder under lowered limits: its exit, its progress
// text and its peak resident memory (from wait4's rusage).
struct CappedRun {
    int exitCode = -1; // -1: ended by a signal
    int signal = 0;    // the signal that ended it
    QByteArray err;
    long peakRssKb = 0;
};
// The limits are set in the child before it starts the transcoder (0: left
// as they are); the transcoder only ever lowers them further.
CappedRun RunTranscoderCapped(const QStringList &args, rlim_t addressSpaceBytes, rlim_t fileSizeBytes = 0);
// The transcoder held to a test pace (seconds of audio per second).
ProcessResult RunPacedTranscoder(const QStringList &args, double pace = kTestPace);

// 16-bit PCM WAV files.
void WriteWav(const QString &path, const std::vector<int16_t> &samples, int rate, int channels);
// Speech from espeak-ng, resampled by sox to 16-bit mono at rate.
std::vector<int16_t> MakeSpeech(const QString &folder, const QString &text, int rate);
// A speech-like synthetic signal: a gliding voiced tone with syllable-rate
// amplitude changes, at rate, mono.
std::vector<int16_t> SynthesizeVoice(int rate, double seconds);
// folder/paced.wav, kPacedAudioSeconds (transcoder_pace.h) of synthetic
// voice at 8 kHz, written at the first call only: the input of the jobs that
// must run for a while under a test pace.
QString PacedVoiceWav(const QString &folder);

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
