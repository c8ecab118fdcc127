// SPDX-License-Identifier: GPL-3.0-or-later
#include "temp_output.h"

#include "transcode_error.h"

#include "platform/link_target.h"
#include "platform/locked_temp_file.h"
#include "platform/posix_io.h"
#include "platform/transcoder_contract.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace transcoder {
namespace {

// The temporary file to remove if a termination signal arrives; empty when
// none. Written only while the termination signals are blocked.
std::array<char, 4096> pendingPath{};

void OnTerminationSignal(int) {
    if (pendingPath[0] != '\0')
        ::unlink(pendingPath.data());
    ::_exit(transcoder_contract::kExitEnded);
}

// Blocks the termination signals for its lifetime, so that the pending path
// and the file on disk always agree when the handler runs.
class SignalBlock {
public:
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &previous);
    }
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

private:
    sigset_t previous;
};

void SetPending(const std::string &path) {
    pendingPath.fill('\0');
    if (path.size() < pendingPath.size())
        std::memcpy(pendingPath.data(), path.data(), path.size());
}

// The file a target names: a symbolic link is followed, link by link, to
// the path it finally names (which need not exist yet), so that the output
// replaces that file and the link stays.
std::string FollowLinks(std::string path) {
    if (!platform::FollowLinks(path))
        throw TranscodeError(path + ": " + std::strerror(errno));
    return path;
}

// The folder the temporary file and the target are in.
std::string FolderOf(const std::string &target) {
    const std::string pattern = platform::PartialFilePattern(target);
    return pattern.substr(0, pattern.rfind('/'));
}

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

void InstallTerminationHandlers() {
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&action.sa_mask, sig);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

TempOutput::TempOutput(const std::string &targetPath) : target(FollowLinks(targetPath)) {
    const std::string pattern = platform::PartialFilePattern(target);
    if (pattern.size() >= pendingPath.size())
        throw TranscodeError(target + ": File name too long");
    const std::string folder = FolderOf(target);

    // Partial files of runs that were killed stay behind; each run clears
    // those of its folder. A live run holds its own locked, so it is spared.
    platform::SweepUnlockedFiles(folder, platform::IsPartialFileName);
    const mode_t mode = OutputMode(target);

    SignalBlock block;
    if (!file.Create(target))
        throw TranscodeError("cannot create a file in " + folder + ": " + std::strerror(errno));
    SetPending(file.Path());
    if (::fchmod(file.Fd(), mode) != 0) {
        const int error = errno;
        file.Discard();
        SetPending(std::string());
        throw TranscodeError("cannot create a file in " + folder + ": " + std::strerror(error));
    }
}

TempOutput::~TempOutput() {
    SignalBlock block;
    file.Discard();
    SetPending(std::string());
}

void TempOutput::Commit() {
    // The long part of the commit, before the termination signals are held.
    if (!file.Sync())
        throw TranscodeError("cannot write " + target + ": " + std::strerror(errno));
    SignalBlock block;
    // The commit renames, then syncs the folder so the rename lasts through a
    // crash. Once the rename is done (the file is no longer open) the target
    // is the whole new file: a failed sync of the folder is not the job's
    // failure, since after a crash the folder shows the old file or the new
    // one, both whole.
    if (!file.Commit() && file.Fd() >= 0)
        throw TranscodeError("cannot write " + target + ": " + std::strerror(errno));
    SetPending(std::string());
}

} // namespace transcoder
