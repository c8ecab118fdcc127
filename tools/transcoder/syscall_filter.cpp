// SPDX-License-Identifier: GPL-3.0-or-later
#include "syscall_filter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace transcoder {
namespace {

// Calls refused with EPERM, whatever their arguments.
constexpr const char *kDenied[] = {
    // the network and the session bus: no socket is made, none listens or connects
    "socket", "connect", "bind", "listen", "accept", "accept4",
    // no program is started
    "execve", "execveat",
    // no other process is read, written or has its files taken
    "process_vm_readv", "process_vm_writev", "pidfd_getfd", "kcmp",
    // no new namespaces and no mounts: the ways round Landlock's view of the files
    "unshare", "setns", "mount", "umount2", "pivot_root", "chroot", "open_tree", "move_mount", "fsopen", "fsconfig",
    "fsmount", "fspick", "mount_setattr", "open_by_handle_at", "name_to_handle_at",
    // calls whose only use here would be an attack on the kernel: io_uring
    // (its operations bypass this filter), BPF, userfaultfd, performance
    // counters, keyrings, and the legacy x86 descriptor and port calls
    "io_uring_setup", "io_uring_enter", "io_uring_register", "bpf", "userfaultfd", "perf_event_open", "keyctl",
    "add_key", "request_key", "modify_ldt", "iopl", "ioperm", "uselib",
    // the machine's state, which needs privileges a user's job never has
    "reboot", "kexec_load", "kexec_file_load", "init_module", "finit_module", "delete_module", "swapon", "swapoff",
    "acct", "syslog", "quotactl", "quotactl_fd", "vhangup", "fanotify_init", "settimeofday", "clock_settime",
    "clock_adjtime", "adjtimex", "sethostname", "setdomainname",
    // a file's metadata, by its path or through a descriptor (the input's
    // owner may change its mode through a read-only one; Landlock holds
    // none of these): modes, owners, times, extended attributes, and
    // truncate, which Landlock holds only from ABI 3; the output's
    // descriptor keeps ftruncate
    "chmod", "fchmod", "fchmodat", "fchmodat2", "chown", "fchown", "lchown", "fchownat", "utime", "utimes", "futimesat",
    "utimensat", "setxattr", "lsetxattr", "fsetxattr", "removexattr", "lremovexattr", "fremovexattr", "truncate",
    // no file is made, removed, renamed or linked by its path (Landlock
    // refuses these too; the filter holds where the kernel has no Landlock)
    "creat", "unlink", "unlinkat", "rename", "renameat", "renameat2", "mkdir", "mkdirat", "rmdir", "link", "linkat",
    "symlink", "symlinkat", "mknod", "mknodat",
    // the user's System V shared memory, message queues and semaphores
    "shmget", "shmat", "shmdt", "shmctl", "msgget", "msgsnd", "msgrcv", "msgctl", "semget", "semop", "semtimedop",
    "semctl", "ipc",
    // a session or process group of its own, which would outlive the job's
    "setsid", "setpgid"};

// Calls that would act on another process (its priority, scheduling, CPU
// affinity, I/O priority or resource limits) when their first or second
// argument names one: allowed only with 0, which names the caller.
struct SelfOnly {
    const char *name;
    unsigned int argument;
};
constexpr SelfOnly kSelfOnly[] = {{"setpriority", 1},    {"sched_setaffinity", 0}, {"sched_setscheduler", 0},
                                  {"sched_setparam", 0}, {"sched_setattr", 0},     {"prlimit64", 0},
                                  {"ioprio_set", 1},     {"migrate_pages", 0},     {"move_pages", 0}};

constexpr unsigned long long kNamespaceFlags[] = {CLONE_NEWNS,   CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                                  CLONE_NEWUSER, CLONE_NEWPID,    CLONE_NEWNET};

struct ContextDeleter {
    void operator()(scmp_filter_ctx ctx) const { seccomp_release(ctx); }
};
using Context = std::unique_ptr<void, ContextDeleter>;

// A call this architecture lacks (an old kernel's libseccomp may not know
// the newest either) is skipped; answers the first real failure.
int DenyByName(scmp_filter_ctx ctx, const char *name, int error) {
    const int call = seccomp_syscall_resolve_name(name);
    if (call == __NR_SCMP_ERROR || call < 0)
        return 0;
    return seccomp_rule_add(ctx, SCMP_ACT_ERRNO(error), call, 0);
}

// Refused where the given argument is not equal to value.
int DenyUnlessArgument(scmp_filter_ctx ctx, const char *name, unsigned int argument, scmp_datum_t value) {
    const int call = seccomp_syscall_resolve_name(name);
    if (call == __NR_SCMP_ERROR || call < 0)
        return 0;
    return seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), call, 1, SCMP_CMP(argument, SCMP_CMP_NE, value, 0));
}

// No other process is signalled, nor a process started: a signal goes to this
// process only (its own id: kill(0), kill(-group) reach others too), and
// clone makes threads only. LeakSanitizer needs both (its tracer is a
// process it starts and signals), so a sanitized build leaves them to
// Landlock, as it does ptrace.
int AddProcessRules(scmp_filter_ctx ctx, scmp_datum_t self) {
    int rc = 0;
    for (const char *name : {"kill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo", "pidfd_open"})
        if ((rc = DenyUnlessArgument(ctx, name, 0, self)) != 0)
            return rc;
    // tkill names a thread of any process; pidfd_send_signal a process by a
    // descriptor the filter cannot read.
    for (const char *name : {"tkill", "pidfd_send_signal", "fork", "vfork", "ptrace"})
        if ((rc = DenyByName(ctx, name, EPERM)) != 0)
            return rc;
    return seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                            SCMP_A0(SCMP_CMP_MASKED_EQ, static_cast<scmp_datum_t>(CLONE_THREAD), 0));
}

// A file is opened for reading only: whatever asks to write, create or
// truncate is refused as Landlock refuses it. openat2 keeps its flags in
// memory the filter cannot read: refused as a kernel without it would.
int AddOpenRules(scmp_filter_ctx ctx) {
    int rc = 0;
    for (const scmp_datum_t flag :
         {scmp_datum_t{O_WRONLY}, scmp_datum_t{O_RDWR}, scmp_datum_t{O_CREAT}, scmp_datum_t{O_TRUNC}}) {
        if ((rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(open), 1,
                                   SCMP_A1(SCMP_CMP_MASKED_EQ, flag, flag))) != 0 ||
            (rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), 1,
                                   SCMP_A2(SCMP_CMP_MASKED_EQ, flag, flag))) != 0)
            return rc;
    }
    return DenyByName(ctx, "openat2", ENOSYS);
}

int AddRules(scmp_filter_ctx ctx, bool denyPtrace) {
    int rc = 0;
    for (const char *name : kDenied)
        if ((rc = DenyByName(ctx, name, EPERM)) != 0)
            return rc;
    for (const SelfOnly &call : kSelfOnly)
        if ((rc = DenyUnlessArgument(ctx, call.name, call.argument, 0)) != 0)
            return rc;
    if ((rc = AddOpenRules(ctx)) != 0)
        return rc;
    if (denyPtrace && (rc = AddProcessRules(ctx, static_cast<scmp_datum_t>(::getpid()))) != 0)
        return rc;
    // clone3 keeps its flags in memory the filter cannot read: refused as a
    // kernel without it would, so the C library falls back to clone.
    if ((rc = DenyByName(ctx, "clone3", ENOSYS)) != 0)
        return rc;
    for (unsigned long long flag : kNamespaceFlags)
        if ((rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                   SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag))) != 0)
            return rc;
    // Typing into the terminal the transcoder was started from.
    for (unsigned long request : {static_cast<unsigned long>(TIOCSTI), static_cast<unsigned long>(TIOCLINUX)})
        if ((rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                                   SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFULL, request))) != 0)
            return rc;
    return 0;
}

} // namespace

SyscallFilterResult LoadSyscallFilter(bool denyPtrace) {
    SyscallFilterResult result;
    Context ctx(seccomp_init(SCMP_ACT_ALLOW));
    if (!ctx) {
        result.missing = "cannot build the filter";
        return result;
    }
    int rc = 0;
    // Calls made through another architecture's entry (int 0x80 on x86-64)
    // would dodge a list of native call numbers: all of them are refused.
    if ((rc = seccomp_attr_set(ctx.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(ENOSYS))) != 0 ||
        (rc = seccomp_attr_set(ctx.get(), SCMP_FLTATR_CTL_TSYNC, 1)) != 0 ||
        (rc = AddRules(ctx.get(), denyPtrace)) != 0 || (rc = seccomp_load(ctx.get())) != 0) {
        result.missing = std::strerror(-rc);
        return result;
    }
    result.loaded = true;
    result.ptraceDenied = denyPtrace;
    return result;
}

} // namespace transcoder
