// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Memory the program has freed but the allocator keeps.

namespace platform {

// Hands the free pages the allocator holds back to the system (glibc's
// malloc_trim). A job's many short-lived allocations, between the list's
// long-lived ones, otherwise leave the process bigger after every job.
void ReturnFreedMemory();

} // namespace platform
