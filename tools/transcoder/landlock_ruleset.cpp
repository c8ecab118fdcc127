// SPDX-License-Identifier: GPL-3.0-or-later
#include "landlock_ruleset.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace transcoder::landlock {
namespace {

// Access rights and scopes newer than Debian 12's headers (Linux 6.1), by
// the ABI version that brought them.
constexpr uint64_t kTruncate = 1ULL << 14;               // ABI 3
constexpr uint64_t kIoctlDev = 1ULL << 15;               // ABI 5
constexpr uint64_t kNetBindTcp = 1ULL << 0;              // ABI 4
constexpr uint64_t kNetConnectTcp = 1ULL << 1;           // ABI 4
constexpr uint64_t kScopeAbstractUnixSocket = 1ULL << 0; // ABI 6
constexpr uint64_t kScopeSignal = 1ULL << 1;             // ABI 6

// The ruleset attribute as ABI 6 and later know it; older kernels are
// handed only its first fields.
struct RulesetAttr {
    uint64_t handledAccessFs = 0;
    uint64_t handledAccessNet = 0;
    uint64_t scoped = 0;
};
constexpr size_t kFsOnlySize = sizeof(uint64_t);
constexpr size_t kWithNetSize = 2 * sizeof(uint64_t);

constexpr uint64_t kFileRights =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE | kTruncate | kIoctlDev;
constexpr uint64_t kReadRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
// A folder's files are created (new, and the partial file that replaces a
// target), written, renamed within the folder and removed; nothing else is
// made there: no folders, links, devices, pipes or sockets.
constexpr uint64_t kReadWriteRights = kReadRights | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_MAKE_REG |
                                      LANDLOCK_ACCESS_FS_REMOVE_FILE | kTruncate;

uint64_t HandledFsRights(int abi) {
    uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1; // ABI 1: bits 0 to 12
    if (abi >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        rights |= kTruncate;
    if (abi >= 5)
        rights |= kIoctlDev;
    return rights;
}

} // namespace

int KernelAbi() {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

Ruleset::Ruleset(int abi) : handledFs(HandledFsRights(abi)) {
    RulesetAttr attr;
    attr.handledAccessFs = handledFs;
    size_t size = kFsOnlySize;
    if (abi >= 4) {
        // No rule grants a port: no TCP connection and no listening socket.
        attr.handledAccessNet = kNetBindTcp | kNetConnectTcp;
        size = kWithNetSize;
    }
    if (abi >= 6) {
        // No signal to, and no abstract Unix socket of, a process outside.
        attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
        size = sizeof attr;
    }
    fd = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0U));
}

Ruleset::~Ruleset() {
    if (fd >= 0)
        ::close(fd);
}

bool Ruleset::Allow(const std::string &path, Access access) {
    const int target = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (target < 0)
        return errno == ENOENT || errno == ENOTDIR || errno == EACCES;
    struct stat info {};
    uint64_t rights = (access == Access::Read ? kReadRights : kReadWriteRights) & handledFs;
    if (::fstat(target, &info) != 0 || !S_ISDIR(info.st_mode))
        rights &= kFileRights;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights;
    rule.parent_fd = target;
    const long added = ::syscall(SYS_landlock_add_rule, fd, LANDLOCK_RULE_PATH_BENEATH, &rule, 0U);
    const int error = errno;
    ::close(target);
    errno = error;
    return added == 0;
}

bool Ruleset::RestrictSelf() { return ::syscall(SYS_landlock_restrict_self, fd, 0U) == 0; }

} // namespace transcoder::landlock
