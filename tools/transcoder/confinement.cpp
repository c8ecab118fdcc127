// SPDX-License-Identifier: GPL-3.0-or-later
#include "confinement.h"

#include "landlock_ruleset.h"
#include "sanitized_build.h"
#include "soundfont_path.h"
#include "syscall_filter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

namespace transcoder {
namespace {

// Read-only for every job: the libraries (also those loaded later with
// dlopen) and their data (locales, the sound font in /usr/share), the
// loader's cache, the process's own /proc entries, the CPU count, and the
// random device. Standard input and output are /dev/null already.
constexpr const char *kSystemReadable[] = {"/usr",           "/lib",
                                           "/lib64",         "/lib32",
                                           "/libx32",        "/etc/ld.so.cache",
                                           "/etc/localtime", "/sys/devices/system/cpu",
                                           "/dev/urandom"};

// Ten times the largest job's peak address space (421 MiB, a MIDI rendering;
// bench/transcoder/confinement.sh prints it): a bound that only a runaway or
// taken-over process meets.
constexpr rlim_t kAddressSpaceLimit = rlim_t{4} << 30;

// The largest file a job can rightly make: a WAV file's sizes are 32-bit, so
// no output is larger (a 2-hour 44.1 kHz stereo WAV is 1.2 GiB), and the MIDI
// sample spill of a 30-minute performance is 0.6 GiB. A write past it fails
// with EFBIG (SIGXFSZ is ignored), and the job fails as on a full disk.
constexpr rlim_t kFileSizeLimit = rlim_t{4} << 30;

std::string ErrorText(int error) { return error == ENOSYS ? "not in this kernel" : std::strerror(error); }

// Answers the ABI applied, or 0 with the reason in missing.
int ApplyLandlock(const ConfinementPaths &paths, std::string &missing) {
    const int abi = landlock::KernelAbi();
    if (abi == 0) {
        missing = ErrorText(errno);
        return 0;
    }
    landlock::Ruleset ruleset(abi);
    bool ok = ruleset.Valid();
    for (const char *path : kSystemReadable)
        ok = ok && ruleset.Allow(path, landlock::Access::Read);
    // /proc/self names this process's own folder, /proc/<pid>.
    ok = ok && ruleset.Allow("/proc/" + std::to_string(::getpid()), landlock::Access::Read);
    for (const std::string &path : paths.readable)
        ok = ok && ruleset.Allow(path, landlock::Access::Read);
    if (!ok || !ruleset.RestrictSelf()) {
        missing = ErrorText(errno);
        return 0;
    }
    return abi;
}

// Lowers a limit, never raises it: the soft and the hard limit both, so the
// process cannot lift it again.
bool LowerLimit(int resource, rlim_t value) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0)
        return false;
    limit.rlim_cur = std::min(limit.rlim_cur, value);
    limit.rlim_max = std::min(limit.rlim_max, value);
    return ::setrlimit(resource, &limit) == 0;
}

} // namespace

ConfinementPaths WorkerConfinementPaths() {
    ConfinementPaths paths;
    if (std::string soundFont = midi::SoundFontOverride(); !soundFont.empty())
        paths.readable.push_back(std::move(soundFont));
    return paths;
}

ConfinementReport Confine(const ConfinementPaths &paths) {
    ConfinementReport report;
    report.coreDumpsOff = LowerLimit(RLIMIT_CORE, 0);
    if (!kSanitizedBuild && LowerLimit(RLIMIT_AS, kAddressSpaceLimit)) {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_AS, &limit);
        report.addressSpaceLimit = limit.rlim_cur;
    }
    // Ignored, a write past the file-size limit returns EFBIG instead of
    // ending the process, so the job's failure path removes its partial file.
    if (::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && LowerLimit(RLIMIT_FSIZE, kFileSizeLimit)) {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        report.fileSizeLimit = limit.rlim_cur;
    }
    // Both Landlock and an unprivileged seccomp filter require it.
    report.noNewPrivs = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
    if (!report.noNewPrivs) {
        report.landlockMissing = report.syscallFilterMissing = "no_new_privs refused";
        return report;
    }
    report.landlockAbi = ApplyLandlock(paths, report.landlockMissing);
    const SyscallFilterResult filter = LoadSyscallFilter(!kSanitizedBuild);
    report.syscallFilter = filter.loaded;
    report.ptraceFiltered = filter.ptraceDenied;
    report.syscallFilterMissing = filter.missing;
    return report;
}

std::string ConfinementReport::Describe() const {
    std::string text = "landlock=";
    text += landlockAbi > 0 ? "ABI " + std::to_string(landlockAbi) : "off (" + landlockMissing + ")";
    if (landlockAbi > 0)
        text += std::string(" (files read-only") + (landlockAbi >= 4 ? ", TCP" : "") +
                (landlockAbi >= 6 ? ", signals, abstract sockets" : "") + ")";
    text += " seccomp=";
    text += syscallFilter ? (ptraceFiltered ? "on" : "on (ptrace left to landlock, as are signals and new processes)")
                          : "off (" + syscallFilterMissing + ")";
    text += std::string(" no_new_privs=") + (noNewPrivs ? "on" : "off");
    text += " address_space=";
    text += addressSpaceLimit == RLIM_INFINITY ? "unlimited" : std::to_string(addressSpaceLimit >> 20) + "MiB";
    text += " file_size=";
    text += fileSizeLimit == RLIM_INFINITY ? "unlimited" : std::to_string(fileSizeLimit >> 20) + "MiB";
    text += std::string(" core_dumps=") + (coreDumpsOff ? "off" : "on");
    return text;
}

} // namespace transcoder
