// SPDX-License-Identifier: GPL-3.0-or-later
#include "temp_output.h"

#include "termination.h"
#include "transcode_error.h"

#include "platform/link_target.h"
#include "platform/locked_temp_file.h"
#include "platform/path_parts.h"
#include "platform/posix_io.h"
#include "platform/termination_signal_set.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace transcoder {
namespace {

// The file a target names: a symbolic link is followed, link by link, to
// the path it finally names (which need not exist yet), so that the output
// replaces that file and the link stays.
std::string FollowLinks(std::string path) {
    if (!platform::FollowLinks(path))
        throw TranscodeError(path + ": " + std::strerror(errno));
    return path;
}

// The folder the temporary file and the target are in.
std::string FolderOf(const std::string &target) { return platform::FolderOf(platform::PartialFilePattern(target)); }

// The mode the output gets: that of the regular file it replaces, else the
// one the umask gives a new file. A target whose status cannot be read
// fails the job, as its mode would be lost.
mode_t OutputMode(const std::string &target) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0)
        return S_ISREG(existing.st_mode) ? existing.st_mode & 07777 : 0666 & ~platform::CurrentUmask();
    if (errno != ENOENT)
        throw TranscodeError(target + ": " + std::strerror(errno));
    return 0666 & ~platform::CurrentUmask();
}

} // namespace

TempOutput::TempOutput(const std::string &targetPath) : target(FollowLinks(targetPath)) {
    if (platform::PartialFilePattern(target).size() > kMaxPendingPathBytes)
        throw TranscodeError(target + ": File name too long");
    const std::string folder = FolderOf(target);

    // Partial files of runs that were killed stay behind; each run clears
    // those of its folder. A live run holds its own locked, so it is spared.
    platform::SweepUnlockedFiles(folder, platform::IsPartialFileName);
    const mode_t mode = OutputMode(target);

    const platform::TerminationSignalBlock block;
    if (!file.Create(target))
        throw TranscodeError("cannot create a file in " + folder + ": " + std::strerror(errno));
    SetPendingPartialFile(file.Path());
    if (::fchmod(file.Fd(), mode) != 0) {
        const int error = errno;
        file.Discard();
        SetPendingPartialFile(std::string());
        throw TranscodeError("cannot create a file in " + folder + ": " + std::strerror(error));
    }
}

TempOutput::~TempOutput() {
    const platform::TerminationSignalBlock block;
    file.Discard();
    SetPendingPartialFile(std::string());
}

void TempOutput::Commit() {
    // The long part of the commit, before the termination signals are held.
    if (!file.Sync())
        throw TranscodeError("cannot write " + target + ": " + std::strerror(errno));
    const platform::TerminationSignalBlock block;
    // The commit renames, then syncs the folder so the rename lasts through a
    // crash. Once the rename is done (the file is no longer open) the target
    // is the whole new file: a failed sync of the folder is not the job's
    // failure, since after a crash the folder shows the old file or the new
    // one, both whole.
    if (!file.Commit() && file.Fd() >= 0)
        throw TranscodeError("cannot write " + target + ": " + std::strerror(errno));
    SetPendingPartialFile(std::string());
}

} // namespace transcoder
