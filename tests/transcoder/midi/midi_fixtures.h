// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixtures for the MIDI tests: tiny generated MIDI files and tones, a reader
// of the notes in a format 0 MIDI file, and a spectrum peak finder.

#include <cstdint>
#include <string>
#include <vector>

namespace midi_test {

using Bytes = std::vector<std::uint8_t>;

// A format 0 file, 480 ticks per quarter at tempo 120, with one note of the
// given key and velocity, starting at once and lasting seconds.
Bytes OneNoteSmf(int key, double seconds, int velocity = 100);
// The same for consecutive notes of the given keys, each lasting seconds.
Bytes ScaleSmf(const std::vector<int> &keys, double seconds, int velocity = 100);
// A file of the given format and ticks per quarter note whose tracks hold
// the given events (delta times, end of track and all).
Bytes SmfOf(int format, int division, const std::vector<Bytes> &tracks);
// A variable-length quantity, for a delta time in such events.
Bytes VarLength(std::uint32_t value);

// A MIDI file that the checker of its structure once let through but that
// the synthesizer plays as silence, with a part of the reason it is refused.
struct UnplayableMidi {
    const char *name;
    Bytes file;
    const char *reasonPart;
};
// Every such shape: meta events of the wrong length, an escaped event, a
// longer header, too many tracks, and files without a sounding note.
std::vector<UnplayableMidi> UnplayableMidiShapes();

struct Tone {
    double frequency;
    double seconds;
};
// Consecutive sine tones with continuous phase and 5 ms fades at the ends of
// each tone, amplitude 0.5.
std::vector<float> SineTones(const std::vector<Tone> &tones, int sampleRate);

double MidiKeyFrequency(int key);

struct ReadNote {
    int key;
    int velocity;
    double onset;    // seconds
    double duration; // seconds
};
struct ReadSmf {
    int format = -1;
    int tracks = -1;
    int division = -1;
    std::uint32_t tempo = 0; // microseconds per quarter note, 0 when absent
    bool endOfTrack = false;
    std::vector<ReadNote> notes;
};
// Reads a format 0 file written with metrical time; false with a reason when
// it does not parse.
bool ReadMelodySmf(const Bytes &bytes, ReadSmf &out, std::string &reason);

// The frequency (1 Hz steps, within [low, high]) with the strongest
// magnitude over the whole signal.
double StrongestFrequency(const std::vector<float> &mono, int sampleRate, double low, double high);

// How alike two sounds are by ear rather than by waveform: the correlation
// of their magnitude spectrograms (80 Hz to 3.6 kHz, 128 ms Hann frames
// every 64 ms at 8 kHz) taken whole, so the fine phase of each partial,
// which differs between renderings at different rates, does not count,
// while a missing note or instrument, a shifted onset, a changed loudness
// contour or a missing frame (counted as silence) does. 1 for the same.
double SpectralCorrelation(const std::vector<float> &a, const std::vector<float> &b, int sampleRate);

Bytes ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const Bytes &bytes);

// The reason call fails with, as an Error it throws; empty when it does not
// throw, so a check for a reason's words also fails when the call succeeds.
template <typename Error, typename Call>
std::string ReasonOf(Call call) {
    try {
        call();
    } catch (const Error &error) {
        return error.what();
    }
    return {};
}

} // namespace midi_test

namespace midi {

// Renders a whole Standard MIDI File into memory at sampleRate Hz (8000 to
// 96000) with the given channel count (1 or 2), through MidiPerformance.
// Throws TranscodeError with a one-line reason.
void RenderMidiFile(const std::string &path, int sampleRate, int channels, std::vector<float> &interleaved);

// Writes the melody of a whole mono recording in memory to the file at
// outPath, through MelodyMidiWriter. Throws TranscodeError with a one-line
// reason, naming outPath where writing failed.
void WriteMelodyMidi(const std::vector<float> &mono, int sampleRate, const std::string &outPath);

} // namespace midi
