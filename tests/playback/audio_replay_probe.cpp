// SPDX-License-Identifier: GPL-3.0-or-later
// Plays an MP3 file to its end through the audio layer (SDL's dummy driver),
// then plays it again, and prints what the second Play answered:
// "<result> <BASS_ErrorGetCode>". Run by the audio layer test as a process
// of its own, so that the fault injector can fail the file's rewind.
#include "platform/audio_test_hooks.h"
#include "platform/bass.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char **argv) {
    if (argc != 2 || !BASS_Init(-1, 44100, 0, nullptr, nullptr))
        return 2;
    const HSTREAM stream = BASS_StreamCreateFile(false, argv[1], 0, 0, 0);
    if (stream == 0 || !BASS_ChannelPlay(stream, false))
        return 3;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (audio_test::StreamState(stream) == audio_test::ChannelState::Playing) {
        if (std::chrono::steady_clock::now() > deadline)
            return 4;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const BOOL played = BASS_ChannelPlay(stream, false);
    std::printf("%d %d\n", played ? 1 : 0, BASS_ErrorGetCode());
    return 0;
}
