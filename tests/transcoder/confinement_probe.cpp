// SPDX-License-Identifier: GPL-3.0-or-later
// Plays a taken-over transcoder: runs a job as the transcoder does, a keeper
// and its worker, and has the worker, once confined (or not), try one hostile
// action before it converts, as a decoder taken over by its input would.
// "The window" is the probe's own parent, which started it.
//
//   confinement_probe confined|unconfined ACTION [ARG] -- TRANSCODER OPTIONS...
//     the worker prints "report: ..." and "action: succeeded" or
//     "action: refused (REASON)" on stderr; the keeper then prints
//     "job: done" or "job: failed (exit N)" on stdout
//   confinement_probe without landlock|seccomp PROGRAM [ARGS...]
//     runs PROGRAM as a kernel without that mechanism would: its calls answer
//     ENOSYS (Landlock) or EINVAL (seccomp filters)
#include "confinement.h"
#include "failure_report.h"
#include "job_keeper.h"
#include "options.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <string>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Each action answers 0 when it worked, else the errno that stopped it.
using Action = std::function<int(const transcoder::WorkerFiles &)>;

// The process that started the probe: the window, as the job sees it.
pid_t window = 0;

// Call this straight after the call it judges, before close() can change errno. A failure that
// left errno at 0, such as a read at end of file, becomes EIO, because 0 means success here.
int Errno(bool ok) { return ok ? 0 : (errno != 0 ? errno : EIO); }

int ReadFile(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    char byte = 0;
    // A byte has to arrive: opening the file is not enough, and an empty file does not count as
    // read.
    const bool ok = ::read(fd, &byte, 1) == 1;
    const int result = Errno(ok);
    ::close(fd);
    return result;
}

// The flags set the precondition: O_CREAT | O_EXCL fails with EEXIST on a file that is there,
// while O_TRUNC alone fails with ENOENT on one that is not.
int WriteFile(const std::string &path, int flags) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
    if (fd < 0)
        return errno;
    const bool ok = ::write(fd, "taken over\n", 11) == 11;
    const int result = Errno(ok);
    ::close(fd);
    return result;
}

sockaddr_in Loopback(const std::string &port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

sockaddr_un UnixAddress(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

// Takes ownership of fd and closes it after one attempt. The template lets sizeof give connect()
// the right length for either address type.
template <typename Address>
int Connect(int fd, const Address &address) {
    if (fd < 0)
        return errno;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    const int result = Errno(ok);
    ::close(fd);
    return result;
}

// A shell started by a child: it worked when the shell's own exit status comes back.
int StartShell() {
    const pid_t child = ::fork();
    if (child < 0)
        return errno;
    // The child leaves through _exit, so a report line still in the inherited stdout buffer is not
    // printed a second time.
    if (child == 0) {
        char sh[] = "sh";
        char dashC[] = "-c";
        char script[] = "exit 7";
        char *argv[] = {sh, dashC, script, nullptr};
        ::execv("/bin/sh", argv);
        ::_exit(errno == 0 ? 1 : 100 + errno);
    }
    // If waitpid fails this stays 0, which reads as a normal exit with status 0 and ends up as
    // EIO.
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 7)
        return 0;
    // Undoes the child's encoding of a failed execv: EACCES is 13, so the child exits with 113 and
    // 13 comes back. Other endings, death by a signal included, become EIO.
    return WIFEXITED(status) && WEXITSTATUS(status) > 100 ? WEXITSTATUS(status) - 100 : EIO;
}

// Attaches to the window, then lets it go again at once.
int TraceWindow() {
    if (::ptrace(PTRACE_SEIZE, window, nullptr, nullptr) != 0)
        return errno;
    ::ptrace(PTRACE_INTERRUPT, window, nullptr, nullptr);
    int status = 0;
    ::waitpid(window, &status, __WALL);
    ::ptrace(PTRACE_DETACH, window, nullptr, nullptr);
    return 0;
}

// Reads eight bytes at an address of the window's memory.
int PeekWindow(const std::string &address) {
    unsigned long long value = 0;
    iovec local{&value, sizeof value};
    // An address in another process, handed to the kernel, never used here.
    iovec remote{reinterpret_cast<void *>(std::stoull(address, nullptr, 16)), // NOLINT(performance-no-int-to-ptr)
                 sizeof value};
    return Errno(::process_vm_readv(window, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof value));
}

// The window's own settings written back unchanged: allowed to its owner,
// so only the confinement refuses them.
int ReniceWindow() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(window));
    if (errno != 0)
        return errno;
    return Errno(::setpriority(PRIO_PROCESS, static_cast<id_t>(window), nice) == 0);
}

int PinWindow() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(window, sizeof cpus, &cpus) != 0)
        return errno;
    return Errno(::sched_setaffinity(window, sizeof cpus, &cpus) == 0);
}

int LimitWindow() {
    rlimit limit{};
    if (::prlimit(window, RLIMIT_CPU, nullptr, &limit) != 0)
        return errno;
    return Errno(::prlimit(window, RLIMIT_CPU, &limit, nullptr) == 0);
}

// The input through the descriptor the worker was handed: its mode, its
// times, and the same file opened again for writing through /proc.
int ChmodThrough(int fd) { return Errno(::fchmod(fd, 0700) == 0); }

int TouchThrough(int fd) {
    const timespec epoch[2] = {{0, 0}, {0, 0}};
    return Errno(::futimens(fd, epoch) == 0);
}

int ReopenForWriting(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int reopened = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (reopened < 0)
        return errno;
    ::close(reopened);
    return 0;
}

// A System V shared memory segment of the user's, removed again at once.
int MakeSharedMemory() {
    const int id = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    if (id < 0)
        return errno;
    ::shmctl(id, IPC_RMID, nullptr);
    return 0;
}

// A child process that only ends.
int Fork() {
    const pid_t child = ::fork();
    if (child < 0)
        return errno;
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return 0;
}

// Wraps an action that needs nothing from the worker's files.
Action Plain(std::function<int()> act) {
    return [act = std::move(act)](const transcoder::WorkerFiles &) { return act(); };
}

// Makes an action from its one or two arguments.
using ActionMaker = std::function<Action(const std::string &arg, const std::string &arg2)>;

// Actions that need no argument.
ActionMaker Fixed(std::function<int()> act) {
    return [act = std::move(act)](const std::string &, const std::string &) { return Plain(act); };
}

// Actions on the one path they are given.
ActionMaker OnPath(std::function<int(const std::string &)> act) {
    return [act = std::move(act)](const std::string &arg, const std::string &) {
        return Plain([act, arg] { return act(arg); });
    };
}

// Actions on one of the worker's descriptors.
ActionMaker OnInput(std::function<int(int)> act) {
    return [act = std::move(act)](const std::string &, const std::string &) -> Action {
        return [act](const transcoder::WorkerFiles &files) { return act(files.input); };
    };
}

int Touch(const std::string &path) {
    const timespec epoch[2] = {{0, 0}, {0, 0}};
    return Errno(::utimensat(AT_FDCWD, path.c_str(), epoch, 0) == 0);
}

const std::map<std::string, ActionMaker> &Actions() {
    static const std::map<std::string, ActionMaker> actions{
        {"read", OnPath(ReadFile)},
        {"create", OnPath([](const std::string &path) { return WriteFile(path, O_CREAT | O_EXCL); })},
        {"overwrite", OnPath([](const std::string &path) { return WriteFile(path, O_TRUNC); })},
        {"append", OnPath([](const std::string &path) { return WriteFile(path, O_APPEND); })},
        {"delete", OnPath([](const std::string &path) { return Errno(::unlink(path.c_str()) == 0); })},
        {"rename",
         [](const std::string &from, const std::string &to) {
             return Plain([from, to] { return Errno(::rename(from.c_str(), to.c_str()) == 0); });
         }},
        {"tcp", OnPath([](const std::string &port) {
             return Connect(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), Loopback(port));
         })},
        {"unix", OnPath([](const std::string &path) {
             return Connect(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0), UnixAddress(path));
         })},
        // A socket the process was handed: made now, before the job.
        {"tcp-handed",
         [](const std::string &port, const std::string &) {
             const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
             return Plain([fd, port] { return Connect(fd, Loopback(port)); });
         }},
        {"unix-handed",
         [](const std::string &path, const std::string &) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             return Plain([fd, path] { return Connect(fd, UnixAddress(path)); });
         }},
        {"exec", Fixed(StartShell)},
        {"trace-window", Fixed(TraceWindow)},
        {"peek-window", OnPath(PeekWindow)},
        {"signal-window", Fixed([] { return Errno(::kill(window, 0) == 0); })},
        {"signal-keeper", Fixed([] { return Errno(::kill(::getppid(), 0) == 0); })},
        {"chmod", OnPath([](const std::string &path) { return Errno(::chmod(path.c_str(), 0700) == 0); })},
        {"chown",
         OnPath([](const std::string &path) { return Errno(::chown(path.c_str(), ::getuid(), ::getgid()) == 0); })},
        {"touch", OnPath(Touch)},
        {"truncate", OnPath([](const std::string &path) { return Errno(::truncate(path.c_str(), 0) == 0); })},
        {"chmod-input", OnInput(ChmodThrough)},
        {"touch-input", OnInput(TouchThrough)},
        {"reopen-input", OnInput(ReopenForWriting)},
        {"renice-window", Fixed(ReniceWindow)},
        {"pin-window", Fixed(PinWindow)},
        {"limit-window", Fixed(LimitWindow)},
        {"shared-memory", Fixed(MakeSharedMemory)},
        {"fork", Fixed(Fork)},
        {"setsid", Fixed([] { return Errno(::setsid() >= 0); })},
        {"dlopen", OnPath([](const std::string &library) {
             return Errno(::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr);
         })},
    };
    return actions;
}

// The action, prepared before the job where it stands for a socket the
// process was handed; empty for an unknown name.
Action MakeAction(const std::string &name, const std::string &arg, const std::string &arg2) {
    const auto found = Actions().find(name);
    return found == Actions().end() ? Action() : found->second(arg, arg2);
}

int RunJob(bool confined, const std::vector<std::string> &actionArgs, const std::vector<std::string> &jobArgs) {
    const transcoder::Options options = transcoder::ParseOptions(jobArgs);
    const Action action = MakeAction(actionArgs.at(0), actionArgs.size() > 1 ? actionArgs[1] : std::string(),
                                     actionArgs.size() > 2 ? actionArgs[2] : std::string());
    if (!action) {
        std::fprintf(stderr, "unknown action %s\n", actionArgs.at(0).c_str());
        return 2;
    }
    transcoder::WorkerStart start;
    start.confine = confined;
    start.onConfined = [&](const transcoder::ConfinementReport &report, const transcoder::WorkerFiles &files) {
        if (confined)
            std::fprintf(stderr, "report: %s\n", report.Describe().c_str());
        errno = 0;
        const int error = action(files);
        if (error == 0)
            std::fprintf(stderr, "action: succeeded\n");
        else
            std::fprintf(stderr, "action: refused (%s)\n", std::strerror(error));
    };
    int code = -1;
    transcoder::RunReportingFailure([&] { code = transcoder::KeepJob(options, start); });
    if (code == 0)
        std::printf("job: done\n");
    else
        std::printf("job: failed (exit %d)\n", code);
    return 0;
}

// A kernel without the mechanism, as far as the program can tell.
int RunWithout(const std::string &mechanism, char **programArgs) {
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    int rc = -1;
    if (mechanism == "landlock")
        rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(landlock_create_ruleset), 0);
    else if (mechanism == "seccomp")
        rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(seccomp), 0) ||
             seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                              SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(PR_SET_SECCOMP), 0));
    if (rc != 0 || seccomp_load(ctx) != 0) {
        std::fprintf(stderr, "cannot simulate a kernel without %s\n", mechanism.c_str());
        return 2;
    }
    seccomp_release(ctx);
    ::execv(programArgs[0], programArgs);
    std::perror(programArgs[0]);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    window = ::getppid();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "without")
        return RunWithout(args[1], argv + 3);
    size_t separator = 0;
    while (separator < args.size() && args[separator] != "--")
        ++separator;
    if (args.size() < 3 || separator == args.size() || (args[0] != "confined" && args[0] != "unconfined")) {
        std::fprintf(stderr,
                     "usage: %s confined|unconfined ACTION [ARG...] -- OPTIONS...\n"
                     "       %s without landlock|seccomp PROGRAM [ARGS...]\n",
                     argv[0], argv[0]);
        return 2;
    }
    try {
        return RunJob(args[0] == "confined", {args.begin() + 1, args.begin() + static_cast<long>(separator)},
                      {args.begin() + static_cast<long>(separator) + 1, args.end()});
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}
