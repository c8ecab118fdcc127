#pragma once
// MIDI on both sides of the transcoder: a Standard MIDI File rendered to PCM
// as a General MIDI performance, and a recording's melody written as a
// Standard MIDI File.

#include <string>
#include <vector>

namespace midi {

// Renders a Standard MIDI File (format 0 or 1) to interleaved float samples
// in [-1, 1] at sampleRate Hz with the given channel count (1 or 2).
// False with a one-line reason in error when the file or the SoundFont
// cannot be used.
bool RenderMidiFile(const std::string &path, int sampleRate, int channels, std::vector<float> &interleaved,
                    std::string &error);

// Finds the notes of a mono recording (float samples in [-1, 1] at
// sampleRate Hz) and writes them to outPath as a Standard MIDI File,
// format 0. A recording without notes gives a valid file with no notes.
bool WriteMelodyMidi(const std::vector<float> &mono, int sampleRate, const std::string &outPath,
                     std::string &error);

} // namespace midi
