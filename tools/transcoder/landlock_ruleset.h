// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Landlock through its three system calls. Debian 12's kernel headers know
// only the first two ABI versions; what later kernels add (truncation, TCP,
// device ioctls, scoping) is defined here and used only when the running
// kernel answers a version that has it.

#include <cstdint>
#include <string>

namespace transcoder::landlock {

// What a rule grants beneath a path.
enum class Access { Read, ReadWrite };

// The Landlock ABI version the kernel offers; 0 with errno set when none.
int KernelAbi();

// A ruleset handling every access right of the kernel's ABI: once applied,
// whatever no rule grants is refused.
class Ruleset {
public:
    explicit Ruleset(int abi);
    ~Ruleset();
    Ruleset(const Ruleset &) = delete;
    Ruleset &operator=(const Ruleset &) = delete;

    // False with errno set when the kernel refused the ruleset.
    bool Valid() const { return fd >= 0; }
    // Grants access beneath path (or to the file path names). A path that
    // does not exist is skipped: nothing can be reached through it. False
    // with errno set when the kernel refused the rule.
    bool Allow(const std::string &path, Access access);
    // Binds the calling thread and the threads and processes it starts
    // afterwards. Needs no_new_privs. False with errno set on failure.
    bool RestrictSelf();

private:
    int fd = -1;
    uint64_t handledFs = 0;
};

} // namespace transcoder::landlock
