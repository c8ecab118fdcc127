// SPDX-License-Identifier: GPL-3.0-or-later
#include "inherited_descriptors.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace transcoder {
namespace {

bool Inherited(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) == 0;
}

} // namespace

void CloseInheritedDescriptors() {
    std::vector<int> inherited;
    if (DIR *fds = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(fds);
        while (const dirent *entry = ::readdir(fds)) {
            char *end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd > STDERR_FILENO && fd != own &&
                Inherited(static_cast<int>(fd)))
                inherited.push_back(static_cast<int>(fd));
        }
        ::closedir(fds);
    } else {
        // Without /proc: every number the descriptor limit allows.
        rlimit limit{};
        const rlim_t highest = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
        for (rlim_t fd = STDERR_FILENO + 1; fd < highest && fd < (rlim_t{1} << 20); ++fd)
            if (Inherited(static_cast<int>(fd)))
                inherited.push_back(static_cast<int>(fd));
    }
    for (const int fd : inherited)
        ::close(fd);
}

} // namespace transcoder
