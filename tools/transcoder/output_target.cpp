// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_target.h"

#include "transcode_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace transcoder {
namespace {

// Decides, before a job writes anything, whether its output path may be used, and throws
// TranscodeError at the first check that fails. Identity with the input is tested by device and
// inode, which catches hard links, and by resolved path, which also works for an output that does
// not exist; if resolving fails, the plain strings are compared. The overwrite option is looked at
// last, so -y cannot let a job replace its input, a folder or a device.
bool SamePath(const std::string &a, const std::string &b) {
    std::error_code ec;
    const auto first = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec), ec);
    if (ec)
        return a == b;
    const auto second = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec), ec);
    if (ec)
        return a == b;
    return first == second;
}

} // namespace

void CheckOutputTarget(const Options &options, const struct stat &input) {
    struct stat existing {};
    const bool exists = ::stat(options.output.c_str(), &existing) == 0;
    // ENOENT and ENOTDIR count as no existing file; another stat failure leaves the target
    // unknown, so the job is refused.
    if (!exists && errno != ENOENT && errno != ENOTDIR)
        throw TranscodeError(options.output + ": " + std::strerror(errno));
    if ((exists && existing.st_dev == input.st_dev && existing.st_ino == input.st_ino) ||
        SamePath(options.input, options.output))
        throw TranscodeError(options.output + ": the output is the same file as the input");
    if (!exists)
        return;
    if (S_ISDIR(existing.st_mode))
        throw TranscodeError(options.output + ": Is a directory");
    if (!S_ISREG(existing.st_mode))
        throw TranscodeError(options.output + ": Not a regular file");
    // The file would be replaced, not written to: a file the user may not
    // write is refused, as other tools refuse it.
    if (::faccessat(AT_FDCWD, options.output.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS))
        throw TranscodeError(options.output + ": " + std::strerror(errno));
    if (!options.overwrite)
        throw TranscodeError("File '" + options.output + "' already exists (add -y to overwrite it)");
}

} // namespace transcoder
