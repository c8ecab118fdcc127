// SPDX-License-Identifier: GPL-3.0-or-later
#include "syscall_filter.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>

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
    "clock_adjtime", "adjtimex", "sethostname", "setdomainname"};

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

int AddRules(scmp_filter_ctx ctx, bool denyPtrace) {
    int rc = 0;
    for (const char *name : kDenied)
        if ((rc = DenyByName(ctx, name, EPERM)) != 0)
            return rc;
    if (denyPtrace && (rc = DenyByName(ctx, "ptrace", EPERM)) != 0)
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
