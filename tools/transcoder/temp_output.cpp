// SPDX-License-Identifier: GPL-3.0-or-later
#include "temp_output.h"

#include "transcode_error.h"

#include "platform/link_target.h"
#include "platform/locked_temp_file.h"
#include "platform/posix_io.h"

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
    ::_exit(255);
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
    const std::string folder = pattern.substr(0, pattern.rfind('/'));

    // Partial files of runs that were killed stay behind; each run clears
    // those of its folder. A live run holds its own locked, so it is spared.
    platform::SweepUnlockedFiles(folder, platform::IsPartialFileName);

    SignalBlock block;
    if (!file.Create(target))
        throw TranscodeError("cannot create a file in " + folder + ": " + std::strerror(errno));
    SetPending(file.Path());
    // A new file gets the mode the umask gives; a replaced one keeps its mode.
    ::fchmod(file.Fd(), platform::ModeForReplacing(target, 0666 & ~platform::CurrentUmask()));
}

TempOutput::~TempOutput() {
    SignalBlock block;
    file.Discard();
    SetPending(std::string());
}

long long TempOutput::Size() const {
    struct stat info {};
    if (::fstat(file.Fd(), &info) != 0)
        return 0;
    return info.st_size;
}

void TempOutput::Commit() {
    // The long part of the commit, before the termination signals are held.
    if (::fsync(file.Fd()) != 0)
        throw TranscodeError("cannot write " + target + ": " + std::strerror(errno));
    SignalBlock block;
    if (!file.Commit())
        throw TranscodeError("cannot write " + target + ": " + std::strerror(errno));
    SetPending(std::string());
}

} // namespace transcoder
