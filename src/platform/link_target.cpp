// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/link_target.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool FollowLinks(std::string &path) {
    // The kernel's own limit on links followed in one lookup.
    constexpr int kMaxLinks = 40;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true; // not a link, or missing: this is the path
        if (hops == kMaxLinks)
            break;
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4095) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) >= link.size()) {
            // The link changed under us and grew; it is read again.
            continue;
        }
        link.resize(static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        if (link.front() == '/' || slash == std::string::npos)
            path = link;
        else
            path.replace(slash + 1, std::string::npos, link);
    }
    errno = ELOOP;
    return false;
}

} // namespace platform
