// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rendered samples parked on disk between the pass that finds a performance's
// level and the hand-out at that level, so the synthesizer renders it once
// and memory stays the same at any length. The file has no name, so nothing
// is left behind however the process ends.

#include <cstddef>
#include <cstdio>
#include <memory>

namespace midi {

class SampleSpill {
public:
    // An unnamed file in $TMPDIR (else /tmp); nullptr when none can be made.
    // The file opened ahead is taken first.
    static std::unique_ptr<SampleSpill> Create();
    // Opens the file now, in the keeper, which hands it to the worker: the
    // worker may create no file. Answers its descriptor, -1 when none.
    static int OpenAhead();

    // Each answers false once the file failed (full disk, I/O error).
    bool Append(const float *samples, std::size_t count);
    // Ends the writing; reading then starts at the first sample.
    bool Rewind();
    // Reads count samples; false when fewer are there or reading failed.
    bool Read(float *samples, std::size_t count);

private:
    explicit SampleSpill(std::FILE *opened) : file(opened, std::fclose) {}
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file;
};

} // namespace midi
