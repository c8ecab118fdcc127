// SPDX-License-Identifier: GPL-3.0-or-later
#include "inherited_descriptors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace transcoder {
namespace {

// Closes descriptors in two ways: one collects the open numbers that lack close-on-exec and closes
// them, the other closes the gaps between the numbers to keep. Where the kernel's shortcuts are
// absent, both try each number below a bound. F_GETFD fails on a number that isn't open, so such a
// number doesn't count as inherited.
bool Inherited(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) == 0;
}

// Above every descriptor number the process may have, where /proc and
// close_range cannot tell which are open: the descriptor limit.
rlim_t DescriptorBound() {
    rlimit limit{};
    const rlim_t highest = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    // An unlimited RLIMIT_NOFILE is a huge value; the cap ends the fallback loops after 1048576
    // numbers.
    return std::min(highest, rlim_t{1} << 20);
}

// Closes the descriptors from first to last, both included.
bool CloseRange(unsigned int first, unsigned int last) {
    if (first > last)
        return true;
    if (::close_range(first, last, 0) == 0)
        return true;
    if (errno != ENOSYS)
        return false;
    // A kernel before 5.9: each number the descriptor limit allows.
    const rlim_t bound = DescriptorBound();
    for (rlim_t fd = first; fd <= last && fd < bound; ++fd)
        ::close(static_cast<int>(fd));
    return true;
}

} // namespace

bool KeepOnlyDescriptors(std::vector<int> keep) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return false;
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO})
        if (std::find(keep.begin(), keep.end(), standard) == keep.end() && ::dup2(null, standard) < 0)
            return false;
    keep.push_back(STDIN_FILENO);
    keep.push_back(STDOUT_FILENO);
    keep.push_back(STDERR_FILENO);
    // Cast to unsigned, -1 would become the largest number and the first gap would swallow
    // descriptors to keep.
    std::erase_if(keep, [](int fd) { return fd < 0; });
    std::sort(keep.begin(), keep.end());
    // next is the lowest number not yet dealt with. Keeping 5 and 7 gives 0, 1, 2, 5, 7: the loop
    // closes 3 to 4, then 6, and the last call closes 8 upwards. A duplicate finds no gap and
    // leaves next as it is.
    unsigned int next = 0;
    for (const int fd : keep) {
        if (static_cast<unsigned int>(fd) > next && !CloseRange(next, static_cast<unsigned int>(fd) - 1))
            return false;
        next = std::max(next, static_cast<unsigned int>(fd) + 1);
    }
    return CloseRange(next, ~0U);
}

void CloseInheritedDescriptors() {
    std::vector<int> inherited;
    if (DIR *fds = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(fds);
        while (const dirent *entry = ::readdir(fds)) {
            char *end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            // The end checks skip "." and ".."; own is left to closedir.
            if (end != entry->d_name && *end == '\0' && fd > STDERR_FILENO && fd != own &&
                Inherited(static_cast<int>(fd)))
                inherited.push_back(static_cast<int>(fd));
        }
        ::closedir(fds);
    } else {
        // Without /proc: every number the descriptor limit allows.
        const rlim_t bound = DescriptorBound();
        for (rlim_t fd = STDERR_FILENO + 1; fd < bound; ++fd)
            if (Inherited(static_cast<int>(fd)))
                inherited.push_back(static_cast<int>(fd));
    }
    // Closing waits until the listing is done, so the directory doesn't change while it is read.
    for (const int fd : inherited)
        ::close(fd);
}

} // namespace transcoder
