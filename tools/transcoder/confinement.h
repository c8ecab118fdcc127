// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transcoder parses every outside file Sibrelo reads, with large C
// libraries; a crafted file that takes one of them over must find a process
// that can touch nothing but its own job. Confine() applies, with what the
// kernel offers: no_new_privs; Landlock (read the input, the system's library
// and share folders and the sound font; create, write, rename and remove only
// in the target's folder; no TCP, no signals or abstract sockets out of the
// process); a seccomp filter (no sockets, no program starts, no tracing of or
// reading from other processes, no calls that only widen the kernel's surface);
// and resource limits (address space, file size, no core dumps). It must run
// before any thread exists and before the input is opened. A mechanism the
// kernel lacks is left out and reported.

#include "options.h"

#include <string>
#include <sys/resource.h>
#include <vector>

namespace transcoder {

// What one run may touch besides the system's folders.
struct ConfinementPaths {
    std::string input;                 // read; empty: none
    std::string targetFolder;          // create, write, rename, remove; empty: none
    std::vector<std::string> readable; // further files to read (a sound font named by SIBRELO_SOUNDFONT)
};

// The paths a job with these options needs: its input, the folder of its
// target after following a linked target, and a sound font named by the
// environment.
ConfinementPaths ConfinementPathsFor(const Options &options);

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
