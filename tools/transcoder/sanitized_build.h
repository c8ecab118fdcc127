// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether this is the sanitizer build: the sanitizers reserve terabytes of
// address space, and LeakSanitizer stops the process's threads with ptrace
// from a process of its own and checks for leaks when the process exits.

namespace transcoder {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

} // namespace transcoder
