// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a path finally leads. A file kept as a symbolic link (a dotfiles
// folder, say) is replaced through its link: the new file is written beside
// the link's final target and renamed onto it, so the link stays.
//
// Plain POSIX, shared by the program and the transcoder.

#include <string>

namespace platform {

// Follows path link by link to the path it finally names, which need not
// exist (a dangling link names the file it would create). A relative link
// is taken from the folder of the link. False with errno set when a link
// cannot be read, or ELOOP after 40 links.
[[nodiscard]] bool FollowLinks(std::string &path);

} // namespace platform
