// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Child processes and anonymous pipes on POSIX, shaped after the handful of
// process calls the window's job runner makes: pipes whose ends are plain
// handles (0 = none), a hidden child with its standard streams on pipe ends,
// the bytes waiting in a pipe, exit codes read without waiting, termination.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A pipe end is a file descriptor that is always 3 or above, so 0 never
// names a real pipe end.
using PipeHandle = uint32_t;
// A process handle names an entry of the layer's child table; 0 = none.
using ProcessHandle = uint32_t;

constexpr uint32_t STILL_ACTIVE = 259;

struct SecurityAttributes {
    uint32_t nLength = 0;
    void *lpSecurityDescriptor = nullptr;
    bool bInheritHandle = false;
};

struct ProcessInformation {
    ProcessHandle hProcess = 0;
    uint32_t hThread = 0;
    uint32_t dwProcessId = 0;
    uint32_t dwThreadId = 0;
};

// Makes a pipe; both ends are close-on-exec. False when no pipe could be made.
[[nodiscard]] bool CreatePipe(PipeHandle &readEnd, PipeHandle &writeEnd);

// Starts argv[0] with the argument vector as given (no shell, no splitting),
// its stdin on stdinRead and its stdout and stderr on outputWrite. Fills info
// on success. Nothing but those three descriptors reaches the child. The
// child's environment is ours plus SIBRELO_PARENT_PID, our process id, by
// which the transcoder ends itself when we end. False, with errno set, when
// no child starts.
[[nodiscard]] bool CreateProcess(const std::vector<std::string> &argv, PipeHandle stdinRead, PipeHandle outputWrite,
                                 ProcessInformation &info);

// Starts argv[0] as CreateProcess does (no shell, our environment plus
// SIBRELO_PARENT_PID, nothing but the three descriptors), with its standard
// input, output and error on the given descriptors. The caller owns the
// child: it must reap it. False, with errno set, when no child starts.
[[nodiscard]] bool SpawnChild(const std::vector<std::string> &argv, int input, int output, int error, int &pid);

// Number of bytes waiting in a pipe (0 when none or on error).
uint32_t BytesWaiting(PipeHandle readEnd);

// Reads up to count bytes from a pipe without blocking past what is waiting.
// Returns the bytes read, 0 when none, -1 on error.
long ReadPipe(PipeHandle readEnd, void *buffer, uint32_t count);

// Exit code of a child, without waiting: STILL_ACTIVE while it runs, its own
// exit status once ended, a non-zero code when a signal ended it. False when
// the handle names no child.
[[nodiscard]] bool GetExitCodeProcess(ProcessHandle process, uint32_t &exitCode);

// Ends a running child (SIGTERM). A child that has already been reaped is
// never signalled. False when the handle names no child.
[[nodiscard]] bool TerminateProcess(ProcessHandle process, uint32_t exitCode);

// Releases a pipe end or a process handle. Releasing a process handle makes
// sure the child never lingers as a zombie.
void ClosePipe(PipeHandle handle);
void CloseProcess(ProcessHandle process);

} // namespace platform
