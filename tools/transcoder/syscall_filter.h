// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The worker's seccomp filter (built with libseccomp): a deny-list. Every
// call is allowed but those that open a way out of the process (sockets and
// connections, program starts, new processes and sessions, tracing, reading,
// signalling or re-prioritising other processes, new namespaces, writing,
// creating, removing, renaming or linking a file by its path, a file's
// metadata, System V IPC) and those that only widen the kernel's surface for
// an attack (io_uring, BPF, userfaultfd, keyrings, module and mount calls...).
// A refused call fails with EPERM (EACCES for an open that would write, as
// Landlock answers; ENOSYS for clone3 and openat2, so that the C library
// falls back to calls whose flags the filter can see); nothing is killed.
//
// Why a deny-list: Landlock already holds the files, and what stays allowed
// must cover FFmpeg, FluidSynth, aubio, libraries loaded later with dlopen,
// new threads, the sanitizers and whatever calls a future C library or
// library update makes. An allow-list of those would break real jobs on the
// next library update; this list names the calls a taken-over decoder would
// need to reach anything outside.

#include <string>

namespace transcoder {

struct SyscallFilterResult {
    bool loaded = false;
    bool ptraceDenied = false;
    std::string missing; // why not loaded
};

// Loads the filter into the calling process, all its threads included.
// Needs no_new_privs. Leaves ptrace, signals to other processes and new
// processes to Landlock when LeakSanitizer needs them (denyPtrace false).
SyscallFilterResult LoadSyscallFilter(bool denyPtrace);

} // namespace transcoder
