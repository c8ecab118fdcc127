// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixtures of the playback tests: small MP3 and AMR files made on the spot,
// a reference decode, SDL's disk driver as the output device, and waiting
// with the event loop running.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

// A sine tone as MP3 (made by the ffmpeg tool with LAME); false when it fails.
bool MakeSineMp3(const QString &path, int frequency, int sampleRate, int channels, double seconds);
// A sine tone as AMR-NB, encoded by the built transcoder; false when it fails.
bool MakeSineAmr(const QString &path, int frequency, double seconds);
// A rising tone as AMR-NB, whose every stretch differs from every other, so a
// recording of it lines up with the decoded sound at one place only.
bool MakeChirpAmr(const QString &path, double seconds);

// The file decoded by libmpg123 as interleaved stereo float samples; only
// for 44100 Hz stereo files, which the layer plays without conversion.
std::vector<float> ReferenceDecode(const QString &path);

// The most frames a 44.1 kHz output can have played in the given time, with
// room for clock drift and one device buffer: how far a stream can have got
// since a moment a test noted.
uint64_t FramesPlayableIn(qint64 milliseconds);

// The frames that are not digital silence (both channels exactly zero).
std::vector<float> DropSilentFrames(const std::vector<float> &stereo);

// Opens the audio device with SDL's disk driver writing into a file, for the
// fixture's lifetime; then restores the dummy driver.
class DiskAudioDevice {
public:
    explicit DiskAudioDevice(const QString &outputPath);
    ~DiskAudioDevice();
    bool opened() const { return isOpen; }
    // Frames (stereo float) in the device's file so far.
    qint64 FramesWritten() const;
    // Waits until the device has written the given frames more than it had
    // at the call, however long that takes on a busy machine (20 s at most):
    // that much of the output's time has passed. The event loop does not
    // run meanwhile, so an idle output stays open.
    bool WaitForFrames(qint64 frames) const;
    // Closes the device (flushing the file) and answers the samples written.
    std::vector<float> Finish();

private:
    QString path;
    bool isOpen = false;
};

// The samples (stereo float) in a file the disk driver wrote.
std::vector<float> ReadSamples(const QString &path);

// Fits a sine of the given frequency to mono samples at rate Hz: the energy
// of the fitted tone against the rest, in dB.
double ToneToResidualDb(double rate, const std::vector<float> &mono, double frequency);

// Runs the event loop until done() or the timeout; answers done().
bool WaitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Runs the event loop for the given time.
void RunEventsFor(std::chrono::milliseconds time);
