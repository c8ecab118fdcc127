// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transcoder's worker parses every outside file Sibrelo reads, with large
// C libraries; a crafted file that takes one of them over must find a process
// that can touch nothing but its own job. The worker is handed its input and
// output as descriptors, so Confine() leaves it, with what the kernel offers:
// no_new_privs; Landlock (read the system's library and share folders, its
// own /proc entry and the sound font; write, create, remove, rename or
// truncate nothing by path; no TCP, no signals or abstract sockets out of the
// process); a seccomp filter (no writing open, no creating, removing,
// renaming or linking by path, no file metadata by path or descriptor, no
// sockets, no program or process starts, no session of its own, nothing done
// to another process, no System V IPC, no calls that only widen the kernel's
// surface); and resource limits (address space, file size, no core dumps).
// Landlock and seccomp each close every write by path, so a kernel that lacks
// one still keeps the user's files. It must run before any thread exists. A
// mechanism the kernel lacks is left out and reported.
//
// Namespaces are not used: they are off where unprivileged user namespaces
// are switched off, a user namespace leaves the process the owner of the
// user's files, and what the others would hide (other processes, System V
// IPC, the network) the filter refuses already on every kernel.

#include <string>
#include <sys/resource.h>
#include <vector>

namespace transcoder {

// What the worker may read besides the system's folders.
struct ConfinementPaths {
    std::vector<std::string> readable; // a sound font named by SIBRELO_SOUNDFONT
};

// The paths every worker needs: a sound font named by the environment.
ConfinementPaths WorkerConfinementPaths();

// What the keeper does, for -confinement: it is not confined.
constexpr const char *kKeeperRights =
    "not confined (parses no media): opens the input read-only, creates the partial output and the sample spill, "
    "renames the output onto the target or removes it, ends the worker";

// Which protections are in force.
struct ConfinementReport {
    bool noNewPrivs = false;
    int landlockAbi = 0;         // 0: no Landlock
    std::string landlockMissing; // why not, when landlockAbi is 0
    bool syscallFilter = false;
    bool ptraceFiltered = false; // false in sanitizer builds: LeakSanitizer traces its own threads
    std::string syscallFilterMissing;
    rlim_t addressSpaceLimit = RLIM_INFINITY;
    rlim_t fileSizeLimit = RLIM_INFINITY; // with SIGXFSZ ignored
    bool coreDumpsOff = false;

    // One line: "landlock=ABI 7 (...) seccomp=on ...".
    std::string Describe() const;
};

// Confines the calling process for good. Never throws: a mechanism that
// cannot be applied is left out and named in the report.
ConfinementReport Confine(const ConfinementPaths &paths);

} // namespace transcoder
