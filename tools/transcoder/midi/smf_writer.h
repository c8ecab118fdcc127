// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes a melody as a Standard MIDI File while it is being found.

#include "melody_detect.h"

#include "transcode_error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace midi {

// Format 0, one track, 480 ticks per quarter note, tempo 120 (so one tick is
// 1/960 s), the notes on channel 1 with an acoustic grand piano.
//
// Notes are written to the file as they come, in time order. A note far
// quieter than the loudest one (residueBelowLoudest velocity steps) is left
// out; when a louder note comes after quiet ones were written, Close takes
// them out again. Close also puts the track's length into its header.
class MelodySmfWriter {
public:
    // fd: an empty file open for reading and writing, seekable; not closed here.
    MelodySmfWriter(int fd, int residueBelowLoudest);

    // Each throws transcoder::TranscodeError with a one-line reason; the
    // file is then unusable.
    void Begin();
    void Add(const DetectedNote &note);
    void Close();

    // Bytes of the file so far.
    std::int64_t Size() const { return size; }

private:
    void Event(std::uint32_t delta, std::initializer_list<std::uint8_t> data);
    void Flush();
    void DropResidue();

    const int fd;
    const int residueBelowLoudest;
    std::vector<std::uint8_t> pending; // written at `size - pending.size()`
    std::int64_t size = 0;
    std::uint32_t now = 0; // ticks at the end of the last event
    int loudest = 0;
    int quietestWritten = 128;
};

} // namespace midi
