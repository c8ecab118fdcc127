// SPDX-License-Identifier: GPL-3.0-or-later
// Child processes and pipes on POSIX. A process handle is a key into a table
// of the children this layer started; a child is reaped exactly once and its
// exit code kept, so a reaped process id is never signalled again (the
// system may already have given it to another process).
#include "platform/process.h"
#include "platform/posix_io.h"
#include "platform/transcoder_contract.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

extern char **environ;

namespace platform {
namespace {

struct Child {
    pid_t pid = 0;
    bool reaped = false;
    uint32_t exitCode = 0;
    bool signalled = false; // SIGTERM already sent
};

std::unordered_map<ProcessHandle, Child> &Children() {
    static std::unordered_map<ProcessHandle, Child> children;
    return children;
}

// Handles only grow, so a released handle never names a later child.
ProcessHandle NextHandle() {
    static ProcessHandle next = 0;
    if (++next == 0)
        ++next;
    return next;
}

Child *Find(ProcessHandle process) {
    if (process == 0)
        return nullptr;
    auto it = Children().find(process);
    return it == Children().end() ? nullptr : &it->second;
}

// Exit status as a code: a child ended by a signal reads 128 + signal,
// never 0 and never STILL_ACTIVE.
uint32_t CodeFromStatus(int status) {
    if (WIFEXITED(status))
        return static_cast<uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return 1;
}

// Reaps the child if it has ended. Answers false when waitpid fails.
bool PollChild(Child &child, int flags) {
    if (child.reaped)
        return true;
    int status = 0;
    const pid_t got = RetryOnInterrupt([&] { return waitpid(child.pid, &status, flags); });
    if (got == child.pid) {
        child.reaped = true;
        child.exitCode = CodeFromStatus(status);
        return true;
    }
    return got == 0;
}

// Moves a descriptor to 3 or above so that no pipe end is ever 0, 1 or 2.
int AboveStandardStreams(int fd) {
    if (fd >= 3)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

bool IsOpenPipeEnd(PipeHandle handle) { return handle >= 3; }

// The child learns our process id from this variable; the transcoder then
// asks the kernel to end it when we end (tools/transcoder/parent_death.h).
// A kernel request cannot be made between fork and exec with posix_spawn.
constexpr std::string_view kParentPidVariable = transcoder_contract::kParentPidVariable;

// Our environment, without any inherited value of the variable, plus ours.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> env;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.size() > kParentPidVariable.size() && text.starts_with(kParentPidVariable) &&
            text[kParentPidVariable.size()] == '=')
            continue;
        env.emplace_back(text);
    }
    env.push_back(std::string(kParentPidVariable) + '=' + std::to_string(getpid()));
    return env;
}

} // namespace

bool CreatePipe(PipeHandle &readEnd, PipeHandle &writeEnd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const int r = AboveStandardStreams(fds[0]);
    const int w = AboveStandardStreams(fds[1]);
    if (r < 0 || w < 0) {
        if (r >= 0)
            close(r);
        if (w >= 0)
            close(w);
        return false;
    }
    readEnd = static_cast<PipeHandle>(r);
    writeEnd = static_cast<PipeHandle>(w);
    return true;
}

bool SpawnChild(const std::vector<std::string> &argv, int input, int output, int error, int &pid) {
    if (argv.empty() || input < 0 || output < 0 || error < 0) {
        errno = EINVAL;
        return false;
    }

    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> env = ChildEnvironment();
    std::vector<char *> envp;
    envp.reserve(env.size() + 1);
    for (const std::string &entry : env)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (const int failed = posix_spawn_file_actions_init(&actions); failed != 0) {
        errno = failed;
        return false;
    }
    if (const int failed = posix_spawnattr_init(&attributes); failed != 0) {
        posix_spawn_file_actions_destroy(&actions);
        errno = failed;
        return false;
    }
    // dup2 onto 0, 1 and 2 clears close-on-exec there; every other
    // descriptor, whether or not someone marked it close-on-exec, is closed.
    bool ready = posix_spawn_file_actions_adddup2(&actions, input, 0) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions, output, 1) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions, error, 2) == 0 &&
                 posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    // Signals the parent ignores or blocks would stay ignored or blocked in
    // the child; it starts with the defaults instead.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGCHLD})
        sigaddset(&defaults, sig);
    ready = ready && posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
            posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;

    pid_t child = 0;
    // posix_spawn answers its error rather than setting errno.
    const int failed = ready ? posix_spawn(&child, args[0], &actions, &attributes, args.data(), envp.data()) : ENOMEM;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        errno = failed;
        return false;
    }
    pid = child;
    return true;
}

bool CreateProcess(const std::vector<std::string> &argv, PipeHandle stdinRead, PipeHandle outputWrite,
                   ProcessInformation &info) {
    if (argv.empty() || !IsOpenPipeEnd(stdinRead) || !IsOpenPipeEnd(outputWrite)) {
        errno = EINVAL;
        return false;
    }
    int pid = 0;
    if (!SpawnChild(argv, int(stdinRead), int(outputWrite), int(outputWrite), pid))
        return false;

    const ProcessHandle handle = NextHandle();
    Children()[handle] = Child{pid, false, 0, false};
    info.hProcess = handle;
    info.hThread = 0; // no separate thread object on POSIX
    info.dwProcessId = static_cast<uint32_t>(pid);
    info.dwThreadId = static_cast<uint32_t>(pid); // the main thread's id is the pid
    return true;
}

uint32_t BytesWaiting(PipeHandle readEnd) {
    if (!IsOpenPipeEnd(readEnd))
        return 0;
    int waiting = 0;
    if (ioctl(int(readEnd), FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    return static_cast<uint32_t>(waiting);
}

long ReadPipe(PipeHandle readEnd, void *buffer, uint32_t count) {
    if (!IsOpenPipeEnd(readEnd))
        return -1;
    if (count == 0)
        return 0;
    // Only read what is there: a pipe whose writers are all alive would
    // otherwise block the GUI thread.
    pollfd ready{int(readEnd), POLLIN, 0};
    const int polled = RetryOnInterrupt([&] { return poll(&ready, 1, 0); });
    if (polled < 0)
        return -1;
    if (polled == 0)
        return 0;
    const ssize_t got = ReadRetrying(int(readEnd), buffer, count);
    return got < 0 ? -1 : static_cast<long>(got);
}

bool GetExitCodeProcess(ProcessHandle process, uint32_t &exitCode) {
    Child *child = Find(process);
    if (!child || !PollChild(*child, WNOHANG))
        return false;
    exitCode = child->reaped ? child->exitCode : STILL_ACTIVE;
    return true;
}

bool TerminateProcess(ProcessHandle process, uint32_t) {
    Child *child = Find(process);
    if (!child || !PollChild(*child, WNOHANG) || child->reaped)
        return false;
    // Not yet reaped, so the pid is still ours (at worst a zombie).
    if (kill(child->pid, SIGTERM) != 0)
        return false;
    child->signalled = true;
    return true;
}

void ClosePipe(PipeHandle handle) {
    if (IsOpenPipeEnd(handle))
        close(int(handle));
}

void CloseProcess(ProcessHandle process) {
    Child *child = Find(process);
    if (!child)
        return;
    // A child that outlives its handle is ended: the transcoder leaves
    // promptly on SIGTERM; one that does not is killed, and either way it
    // is reaped here so no zombie remains.
    if (PollChild(*child, WNOHANG) && !child->reaped) {
        if (!child->signalled && kill(child->pid, SIGTERM) == 0)
            child->signalled = true;
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + milliseconds(1000);
        while (PollChild(*child, WNOHANG) && !child->reaped && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(2));
        if (!child->reaped) {
            kill(child->pid, SIGKILL);
            PollChild(*child, 0);
        }
    }
    Children().erase(process);
}

} // namespace platform
