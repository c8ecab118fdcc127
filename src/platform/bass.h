// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio calls the window makes, named and shaped like the BASS 2.4 audio
// library's: MP3 file streams, decoded by a confined decoder process (the
// transcoder beside the program) and played through SDL 2.
// They are made on the GUI thread, whose event loop closes the idle output.
// Every answer must be looked at ([[nodiscard]]): each caller decides what a
// failed call means to it.

#include <cstdint>

using DWORD = uint32_t;
using QWORD = uint64_t;
using BOOL = int;
using HSTREAM = DWORD;

// Why the last failed call of this thread failed (so far set by BASS_ChannelPlay).
constexpr int BASS_OK = 0;
constexpr int BASS_ERROR_FILEOPEN = 2;
constexpr int BASS_ERROR_HANDLE = 5;
constexpr int BASS_ERROR_START = 9;
int BASS_ErrorGetCode();

// High word 0x0204: version 2.4.
DWORD BASS_GetVersion();
// Checks that the output device (-1: the default one) opens at freq Hz, and
// closes it again: it is open only while something plays. False when no
// device opens.
[[nodiscard]] BOOL BASS_Init(int device, DWORD freq, DWORD flags, void *win, const void *dsguid);
// The smallest stream handle: smaller values mean "no stream".
constexpr HSTREAM BASS_FIRST_STREAM = 45;
// Opens an MP3 file (mem must be false; file is a NUL-terminated UTF-8 path).
// Answers a stream handle of BASS_FIRST_STREAM or above, or 0 on failure.
[[nodiscard]] HSTREAM BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags);
// Frees a stream; its sound ends at once. Handle 0 is accepted and ignored.
[[nodiscard]] BOOL BASS_StreamFree(HSTREAM handle);
// Starts the stream, or resumes a paused one where it was paused, opening
// the output device if it is closed; false, the stream unchanged, when the
// device no longer opens (BASS_ERROR_START), and false when a stream that
// must start again from its beginning cannot go back there
// (BASS_ERROR_FILEOPEN: its file no longer reads).
[[nodiscard]] BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
[[nodiscard]] BOOL BASS_ChannelPause(DWORD handle);
[[nodiscard]] BOOL BASS_ChannelStop(DWORD handle);
