// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MIDI on both sides of the transcoder: a Standard MIDI File rendered to PCM
// as a General MIDI performance, and a recording's melody written as a
// Standard MIDI File. Both stream: memory stays the same whatever the length.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transcode_error.h"

namespace midi {

// The longest performance rendered; the length follows from the file's tempo
// map, so a longer one is refused before any sound is made.
constexpr double kMaxPerformanceSeconds = 30.0 * 60.0;
// The synthesizer's player applies a tempo change at its timer's next tick,
// so its clock may fall behind the tempo map (far behind, where the tempo
// changes every few milliseconds); a performance still playing this long
// after the tempo map's end is ended there, so that it never runs past the
// limit by more.
constexpr double kPerformanceOverrunSeconds = 10.0;

// A Standard MIDI File (format 0 or 1) performed with the GM SoundFont, as
// interleaved float samples in [-1, 1], brought to a steady level (the peak
// of its stereo sound at -1 dBFS, at most 20 dB louder than rendered; a mono
// take is the mix of that stereo sound at the same gain) and ending where
// the release tail has died away. The level needs the performance's peak first,
// so Measure renders it once, keeping its sound in an unnamed temporary file
// (or, where none can be written, rendering it again in Render); Render then
// hands it out block by block.
class MidiPerformance {
public:
    // Reads and checks the file open at fd (from where it stands to its end),
    // works out its length from its tempo map and finds the SoundFont. Throws
    // transcoder::TranscodeError with a one-line reason when the file, its
    // length or the SoundFont cannot be used.
    static std::unique_ptr<MidiPerformance> Open(int fd);
    ~MidiPerformance();

    int SampleRate() const;
    int Channels() const;
    // The performance's length from the tempo map, without the release tail.
    double Seconds() const;

    // Renders the performance at sampleRate Hz (8000 to 96000) with 1 or 2
    // channels (mono is the mix of the synthesizer's two) and fixes its
    // level and length; progress (if set) is told the frames rendered so far
    // every block. Throws TranscodeError on failure, among them a file that
    // holds no sound, or that the synthesizer refuses while it plays it.
    void Measure(int sampleRate, int channels, const std::function<void(std::int64_t)> &progress);
    // The frames of the final sound (known after Measure).
    std::int64_t Frames() const;
    // The next frames of the final sound into out (room for maxFrames
    // frames); 0 at the end. Throws TranscodeError on failure.
    long Render(float *out, long maxFrames);

private:
    struct Take;
    MidiPerformance();
    std::unique_ptr<Take> take;
};

// Finds the notes of a mono recording as it streams in (float samples in
// [-1, 1] at sampleRate Hz) and writes them to a Standard MIDI File, format
// 0, as they end. A recording without notes gives a valid file with no notes.
class MelodyMidiWriter {
public:
    // fd: an empty file open for reading and writing, seekable; not closed here.
    MelodyMidiWriter(int sampleRate, int fd);
    ~MelodyMidiWriter();

    // Each throws TranscodeError with a one-line reason once writing failed.
    void Push(const float *mono, std::size_t count);
    void Finish(); // the file is complete after it
    std::int64_t BytesWritten() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};

} // namespace midi
