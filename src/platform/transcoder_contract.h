// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the window and the transcoder it starts (Sibrelo.dll) agree on. Both
// programs build with this header, so each rule has one definition.
//
//   start     the window runs the transcoder as a hidden child with an
//             FFmpeg-style command line and kParentPidVariable in its
//             environment; the transcoder ends when the window ends
//   progress  status lines on standard error, each ended by kLineSeparator:
//               size=      42kB time=00:00:05.12 bitrate=  67.2kbits/s speed= 412x
//             the window reads them once a tick and shows the text between
//             the first kSizeField and the first kTimeField after it
//   verdict   the exit code: kExitDone, or a failure whose reason is the
//             last line printed

namespace transcoder_contract {

// The window's process id, by which the transcoder asks the kernel to end
// it when the window ends.
inline constexpr char kParentPidVariable[] = "SIBRELO_PARENT_PID";

// The target is the whole new file.
inline constexpr int kExitDone = 0;
// The target is untouched; the last line on standard error says why.
inline constexpr int kExitFailed = 1;
// A termination signal ended the job, or the window had ended before it
// began: the target is untouched and nothing is said.
inline constexpr int kExitEnded = 255;

// The fields of a status line that the window's caption is cut between,
// and the separator after each line.
inline constexpr char kSizeField[] = "size=";
inline constexpr char kTimeField[] = "time=";
inline constexpr char kLineSeparator = '\r';

// How often the window reads the progress and, at a read that finds
// nothing waiting, judges a job that has ended.
inline constexpr int kWindowTickMs = 1000;
// A job expected to end sooner than this prints no more lines, so that no
// line comes in the tick before its exit and holds the verdict back a whole
// tick: twice the tick, for a job that speeds up to twice its pace (another
// program ends and leaves its core to us), and a quarter of that again.
inline constexpr double kQuietEndSeconds = 2.5 * kWindowTickMs / 1000.0;

} // namespace transcoder_contract
