// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Questions about the audio layer's state that only tests and benchmarks
// ask; the program itself uses the calls of bass.h alone.

#include "platform/bass.h"

#include <cstdint>
#include <string>

namespace audio_test {

enum class ChannelState { None, Stopped, Playing, Paused };

// State of a stream; None for a handle that names no stream.
ChannelState StreamState(HSTREAM handle);
// Output frames of the stream handed to the device since it was opened or
// last started from its beginning.
uint64_t StreamPosition(HSTREAM handle);
// Closes the device and the audio subsystem and frees every stream, so the
// next BASS_Init opens the device afresh (with SDL_AUDIODRIVER and
// SDL_DISKAUDIOFILE as they are then).
void CloseDevice();
// Whether the output device is open now (it is only around playback).
bool OutputOpen();
// The decoder program that streams run (normally Sibrelo.dll beside the
// running program, which a test binary has not).
void UseDecoder(const std::string &program);
// The process id of a stream's running decoder; 0 when none.
int DecoderPid(HSTREAM handle);

} // namespace audio_test
