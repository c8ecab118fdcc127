// SPDX-License-Identifier: GPL-3.0-or-later
// A fault injector for tests, loaded with LD_PRELOAD: it counts the calls of
// one family of file system calls made by one program, and fails the Nth of
// them with a chosen errno. A sweep runs a scenario once to learn how many
// such calls it makes, then once per call with that call failed.
//
//   SIBRELO_FAULT_CALL    open, read, write, seek, fsync, rename, close, flock,
//                         mkdir, unlink, ftruncate, stat, fchmod
//   SIBRELO_FAULT_NTH     the 1-based number of the call to fail; unset or 0:
//                         fail none, only count
//   SIBRELO_FAULT_ERRNO   EIO (default), ENOSPC, EACCES, EINTR, ENOLCK, EROFS
//   SIBRELO_FAULT_PATH    only calls on a path (or an fd whose target)
//                         containing this text count
//   SIBRELO_FAULT_EXE     only a program whose /proc/self/exe contains this
//                         text counts; others pass through untouched
//   SIBRELO_FAULT_REPORT  each counting program appends
//                         "<exe name> <call> <count> <failed 0|1>" at exit
//
// A program that forks without exec (the transcoder's keeper and worker)
// counts as one: parent and children share one count in shared memory, so
// the Nth call of the whole job fails once, and the process that loaded the
// injector reports for all of them at its exit.
//
// A program that ends with _exit() reports too.
//
// Only calls that go through the C library's exported symbols are seen; that
// is every call the programs and the libraries they load make themselves.
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

// The values are used as indexes into family_names, so both have to keep the same order. F_NONE is
// 0 and means that no call is counted.
enum family {
    F_NONE,
    F_OPEN,
    F_READ,
    F_WRITE,
    F_SEEK,
    F_FSYNC,
    F_RENAME,
    F_CLOSE,
    F_FLOCK,
    F_MKDIR,
    F_UNLINK,
    F_FTRUNCATE,
    F_STAT,
    F_FCHMOD,
};

// Indexed by enum family. These are the texts accepted in SIBRELO_FAULT_CALL and written to the
// report; the empty first entry belongs to F_NONE and is never matched.
static const char *const family_names[] = {"",      "open",  "read",  "write",  "seek",      "fsync", "rename",
                                           "close", "flock", "mkdir", "unlink", "ftruncate", "stat",  "fchmod"};

// The family being counted. It stays F_NONE until fault_init has accepted the settings, so calls
// made before that, and those of a program that is filtered out, go straight to the C library.
static enum family chosen = F_NONE;
// The 1-based number of the call to fail. should_fail tests for a value above 0, so zero and
// negative numbers only count.
static long fail_nth;
static int fail_errno = EIO;
static char path_filter[4096];
// In memory shared with the children forked later.
struct counters {
    // Matching calls so far, over all processes that share the memory. The call that is made to
    // fail is included.
    atomic_long seen;
    // Becomes 1 once a failure has been injected. A 0 in the report tells a sweep that its number
    // lay beyond the last call.
    atomic_int failed;
};
// Used until fault_init has mapped shared memory, and for good if the mapping fails. Each forked
// child then counts in its own copy.
static struct counters unshared;
static struct counters *counters = &unshared;
// The process that ran fault_init. Forked children inherit the value but have another pid, which
// is how write_report knows them.
static pid_t loader;
static int report_fd = -1;
static char exe_name[4096];

// Calls made while the injector itself works (resolving a path, writing the
// report) are never counted.
static __thread int busy;

// Turns the name of an error into its number. A name that is not in the table gives EIO, the same
// as when none is set.
static int parse_errno(const char *name) {
    static const struct {
        const char *name;
        int value;
    } table[] = {{"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EACCES", EACCES},
                 {"EINTR", EINTR}, {"ENOLCK", ENOLCK}, {"EROFS", EROFS}};
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i) {
        if (strcmp(name, table[i].name) == 0) {
            return table[i].value;
        }
    }
    return EIO;
}

// Appends the report line, at most once and only in the process that loaded the injector. It is
// reached both from the atexit handler and from the _exit wrapper, so a program that passes
// through both must not report twice.
static void write_report(void) {
    // A forked child's calls are in the shared count already.
    static atomic_int reported;
    // The order matters: the flag is exchanged only after the other two tests, so a call that has
    // nothing to report does not use it up. The first caller to get there sees 0 and goes on,
    // later ones see 1 and return.
    if (report_fd < 0 || getpid() != loader || atomic_exchange(&reported, 1)) {
        return;
    }
    // exe_name holds at most 4095 characters, and the family, two numbers and separators need
    // fewer than 100 more, so the line is not cut.
    char line[4200];
    const int length = snprintf(line, sizeof line, "%s %s %ld %d\n", exe_name, family_names[chosen],
                                atomic_load(&counters->seen), atomic_load(&counters->failed));
    // The line is written with a raw system call. Through write it would reach the wrapper in this
    // library and could be counted, or be the very call that fails.
    if (length > 0) {
        // One write of a short line to an O_APPEND file: lines of processes
        // ending at once do not interleave.
        (void)syscall(SYS_write, report_fd, line, (size_t)length);
    }
}

// Runs when the library is loaded, before main. Each early return leaves chosen at F_NONE, so the
// wrappers only pass calls on and no report is written.
__attribute__((constructor)) static void fault_init(void) {
    const char *call = getenv("SIBRELO_FAULT_CALL");
    if (!call) {
        return;
    }
    char exe[4096];
    // readlink adds no terminating zero, so one byte is kept free for it.
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        return;
    }
    exe[length] = '\0';
    const char *exe_filter = getenv("SIBRELO_FAULT_EXE");
    // The filter is looked for anywhere in the full path of the program. An empty value counts as
    // no filter.
    if (exe_filter && *exe_filter && !strstr(exe, exe_filter)) {
        return;
    }
    // The report shows the last part of the path only: /usr/bin/tool is written as tool.
    const char *base = strrchr(exe, '/');
    snprintf(exe_name, sizeof exe_name, "%s", base ? base + 1 : exe);
    // Starts at 1 to pass over the empty entry, so an empty SIBRELO_FAULT_CALL chooses nothing,
    // the same as an unknown name.
    for (size_t i = 1; i < sizeof family_names / sizeof family_names[0]; ++i) {
        if (strcmp(call, family_names[i]) == 0) {
            chosen = (enum family)i;
        }
    }
    if (chosen == F_NONE) {
        return;
    }
    loader = getpid();
    // A shared anonymous mapping stays common to parent and children after fork, and the kernel
    // hands it out filled with zeros, so both counters start at 0. It does not outlive exec: a
    // program started that way begins a count of its own.
    void *shared = mmap(NULL, sizeof(struct counters), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED) {
        counters = shared;
    }
    const char *nth = getenv("SIBRELO_FAULT_NTH");
    // strtol gives 0 for text that does not start with a number, and 0 means count only.
    fail_nth = nth ? strtol(nth, NULL, 10) : 0;
    const char *error = getenv("SIBRELO_FAULT_ERRNO");
    if (error) {
        fail_errno = parse_errno(error);
    }
    const char *filter = getenv("SIBRELO_FAULT_PATH");
    if (filter) {
        // A filter longer than the buffer is cut off, not refused.
        snprintf(path_filter, sizeof path_filter, "%s", filter);
    }
    // The report file is opened now, before a program can confine itself
    // to folders that do not hold it.
    const char *report = getenv("SIBRELO_FAULT_REPORT");
    if (report && *report) {
        // A raw system call again, since chosen may already be F_OPEN and this open must not
        // count. O_APPEND lets several programs add to one file, and O_CLOEXEC keeps the
        // descriptor from programs started with exec.
        report_fd = (int)syscall(SYS_openat, AT_FDCWD, report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (report_fd >= 0) {
            // Covers exit() and a return from main; the _exit wrapper covers the direct way out. A
            // process killed by a signal passes through neither and leaves no line.
            atexit(write_report);
        }
    }
}

// Compares the text as the caller passed it; a relative path is not resolved first. Without a
// filter everything matches, even a null path; with one, a null path never does.
static int path_matches(const char *path) { return path_filter[0] == '\0' || (path && strstr(path, path_filter)); }

// Finds out what a descriptor refers to through its link in /proc/self/fd. For a file that is its
// absolute path; a pipe or socket has a target such as pipe:[123], which a path filter will hardly
// match. A descriptor that is not open has no link and does not match, but without a filter it
// counts like any other.
static int fd_matches(int fd) {
    if (path_filter[0] == '\0') {
        return 1;
    }
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) {
        return 0;
    }
    target[length] = '\0';
    return strstr(target, path_filter) != NULL;
}

// Tests the path first and falls back to the directory only for a relative path with a real dirfd.
// With the filter "work", opening "a.wav" relative to a descriptor for /tmp/work matches through
// the directory. The two are tested apart and never joined, so the filter has to fit within one of
// them.
static int at_matches(int dirfd, const char *path) {
    if (path_filter[0] == '\0' || path_matches(path) || !path || path[0] == '/' || dirfd == AT_FDCWD) {
        return path_matches(path);
    }
    return fd_matches(dirfd);
}

// True when this call is the one to fail (errno is then set).
static int should_fail(enum family family, int matches) {
    // Calls of other families and calls that miss the filter return before the counter is touched,
    // so the numbering runs over matching calls alone.
    if (family != chosen || !matches) {
        return 0;
    }
    // The addition returns the value before it, so 1 is added to get this call's number. Being
    // atomic, it gives each number to one caller only, whichever thread or process that is.
    const long number = atomic_fetch_add(&counters->seen, 1) + 1;
    // Equality, not "at least": with SIBRELO_FAULT_NTH=3 the call that finds seen at 2 becomes
    // number 3 and fails, while the fourth goes through again. A program that retries can
    // therefore succeed.
    if (fail_nth > 0 && number == fail_nth) {
        atomic_store(&counters->failed, 1);
        errno = fail_errno;
        return 1;
    }
    return 0;
}

// The C library's own function, looked up once per call site.
#define REAL(name, type)                                                                                               \
    ({                                                                                                                 \
        static __typeof__(type) real_function;                                                                         \
        if (!real_function) {                                                                                          \
            real_function = (type)dlsym(RTLD_NEXT, name);                                                              \
        }                                                                                                              \
        real_function;                                                                                                 \
    })

// Makes the wrapper it stands in return the value when this call is the one to fail, so it has to
// come before the real call. The flag busy is set only while the match is worked out; calls made
// by the matching itself then pass uncounted. It is per thread, so other threads go on being
// counted meanwhile.
#define FAIL_PATH(family, path, value)                                                                                 \
    do {                                                                                                               \
        if (chosen == (family) && !busy) {                                                                             \
            busy = 1;                                                                                                  \
            const int m = path_matches(path);                                                                          \
            busy = 0;                                                                                                  \
            if (should_fail((family), m)) {                                                                            \
                return (value);                                                                                        \
            }                                                                                                          \
        }                                                                                                              \
    } while (0)

// The same for calls that take a directory descriptor and a path, where either may satisfy the
// filter.
#define FAIL_AT(family, dirfd, path, value)                                                                            \
    do {                                                                                                               \
        if (chosen == (family) && !busy) {                                                                             \
            busy = 1;                                                                                                  \
            const int m = at_matches((dirfd), (path));                                                                 \
            busy = 0;                                                                                                  \
            if (should_fail((family), m)) {                                                                            \
                return (value);                                                                                        \
            }                                                                                                          \
        }                                                                                                              \
    } while (0)

// The same for calls on a descriptor. The match is made before the real call, while the descriptor
// still leads to its file.
#define FAIL_FD(family, fd, value)                                                                                     \
    do {                                                                                                               \
        if (chosen == (family) && !busy) {                                                                             \
            busy = 1;                                                                                                  \
            const int m = fd_matches(fd);                                                                              \
            busy = 0;                                                                                                  \
            if (should_fail((family), m)) {                                                                            \
                return (value);                                                                                        \
            }                                                                                                          \
        }                                                                                                              \
    } while (0)

// Fetches the mode only when the flags say that the caller passed one, since reading an argument
// that is not there is undefined. O_TMPFILE contains the bit of O_DIRECTORY, so all its bits are
// compared; a plain test for any of them would take the opening of a directory for a temporary
// file.
static mode_t open_mode(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

// --- open -------------------------------------------------------------------

int open(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = open_mode(flags, args);
    va_end(args);
    // When the call is failed, the C library is not reached: nothing is created or truncated. This
    // holds for the other wrappers too, apart from close.
    FAIL_PATH(F_OPEN, path, -1);
    // The mode is passed on in any case. Where the caller gave none it is 0, and open does not
    // look at it with those flags.
    return REAL("open", int (*)(const char *, int, ...))(path, flags, mode);
}

// Programs built for 64-bit file offsets call the names ending in 64, which are symbols of their
// own. Each is wrapped separately and forwards to its namesake, and all of them share one count.
int open64(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = open_mode(flags, args);
    va_end(args);
    FAIL_PATH(F_OPEN, path, -1);
    return REAL("open64", int (*)(const char *, int, ...))(path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = open_mode(flags, args);
    va_end(args);
    FAIL_AT(F_OPEN, dirfd, path, -1);
    return REAL("openat", int (*)(int, const char *, int, ...))(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = open_mode(flags, args);
    va_end(args);
    FAIL_AT(F_OPEN, dirfd, path, -1);
    return REAL("openat64", int (*)(int, const char *, int, ...))(dirfd, path, flags, mode);
}

// The __open_2 group is what glibc's fortified headers call when open is used without a mode.
// There is no optional argument to fetch, and the real function still makes its own check of the
// flags.
int __open_2(const char *path, int flags) {
    FAIL_PATH(F_OPEN, path, -1);
    return REAL("__open_2", int (*)(const char *, int))(path, flags);
}

int __open64_2(const char *path, int flags) {
    FAIL_PATH(F_OPEN, path, -1);
    return REAL("__open64_2", int (*)(const char *, int))(path, flags);
}

int __openat_2(int dirfd, const char *path, int flags) {
    FAIL_AT(F_OPEN, dirfd, path, -1);
    return REAL("__openat_2", int (*)(int, const char *, int))(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char *path, int flags) {
    FAIL_AT(F_OPEN, dirfd, path, -1);
    return REAL("__openat64_2", int (*)(int, const char *, int))(dirfd, path, flags);
}

// Creating a file this way counts as an open, in one sequence with the calls above.
int creat(const char *path, mode_t mode) {
    FAIL_PATH(F_OPEN, path, -1);
    return REAL("creat", int (*)(const char *, mode_t))(path, mode);
}

int creat64(const char *path, mode_t mode) {
    FAIL_PATH(F_OPEN, path, -1);
    return REAL("creat64", int (*)(const char *, mode_t))(path, mode);
}

// --- read -------------------------------------------------------------------

ssize_t read(int fd, void *buffer, size_t count) {
    FAIL_FD(F_READ, fd, -1);
    return REAL("read", ssize_t(*)(int, void *, size_t))(fd, buffer, count);
}

// The names ending in _chk are the fortified forms, with the size of the buffer as an extra
// argument. It is handed on, so the library's overflow check still takes place.
ssize_t __read_chk(int fd, void *buffer, size_t count, size_t size) {
    FAIL_FD(F_READ, fd, -1);
    return REAL("__read_chk", ssize_t(*)(int, void *, size_t, size_t))(fd, buffer, count, size);
}

// Reads at an offset share the count of plain reads. A failed one leaves the buffer as it was.
ssize_t pread(int fd, void *buffer, size_t count, off_t offset) {
    FAIL_FD(F_READ, fd, -1);
    return REAL("pread", ssize_t(*)(int, void *, size_t, off_t))(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void *buffer, size_t count, off_t offset) {
    FAIL_FD(F_READ, fd, -1);
    return REAL("pread64", ssize_t(*)(int, void *, size_t, off_t))(fd, buffer, count, offset);
}

ssize_t __pread_chk(int fd, void *buffer, size_t count, off_t offset, size_t size) {
    FAIL_FD(F_READ, fd, -1);
    return REAL("__pread_chk", ssize_t(*)(int, void *, size_t, off_t, size_t))(fd, buffer, count, offset, size);
}

ssize_t __pread64_chk(int fd, void *buffer, size_t count, off_t offset, size_t size) {
    FAIL_FD(F_READ, fd, -1);
    return REAL("__pread64_chk", ssize_t(*)(int, void *, size_t, off_t, size_t))(fd, buffer, count, offset, size);
}

// Counts as one call, however many buffers the vector holds.
ssize_t readv(int fd, const struct iovec *vector, int count) {
    FAIL_FD(F_READ, fd, -1);
    return REAL("readv", ssize_t(*)(int, const struct iovec *, int))(fd, vector, count);
}

// --- write ------------------------------------------------------------------

ssize_t write(int fd, const void *buffer, size_t count) {
    FAIL_FD(F_WRITE, fd, -1);
    return REAL("write", ssize_t(*)(int, const void *, size_t))(fd, buffer, count);
}

// An injected write error is total: no byte reaches the file, and a short write is never
// simulated.
ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset) {
    FAIL_FD(F_WRITE, fd, -1);
    return REAL("pwrite", ssize_t(*)(int, const void *, size_t, off_t))(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void *buffer, size_t count, off_t offset) {
    FAIL_FD(F_WRITE, fd, -1);
    return REAL("pwrite64", ssize_t(*)(int, const void *, size_t, off_t))(fd, buffer, count, offset);
}

ssize_t writev(int fd, const struct iovec *vector, int count) {
    FAIL_FD(F_WRITE, fd, -1);
    return REAL("writev", ssize_t(*)(int, const struct iovec *, int))(fd, vector, count);
}

// --- seek, sync, truncate, mode ----------------------------------------------

off_t lseek(int fd, off_t offset, int whence) {
    // Every call counts, including one that only asks for the position with an offset of 0 from
    // SEEK_CUR. The error value is (off_t)-1, as lseek defines it.
    FAIL_FD(F_SEEK, fd, (off_t)-1);
    return REAL("lseek", off_t(*)(int, off_t, int))(fd, offset, whence);
}

off_t lseek64(int fd, off_t offset, int whence) {
    FAIL_FD(F_SEEK, fd, (off_t)-1);
    return REAL("lseek64", off_t(*)(int, off_t, int))(fd, offset, whence);
}

int fsync(int fd) {
    FAIL_FD(F_FSYNC, fd, -1);
    return REAL("fsync", int (*)(int))(fd);
}

// Counts in the same family as fsync, so a sweep over fsync reaches both.
int fdatasync(int fd) {
    FAIL_FD(F_FSYNC, fd, -1);
    return REAL("fdatasync", int (*)(int))(fd);
}

// When failed, the file keeps its length. The 64-bit name below belongs to the same family.
int ftruncate(int fd, off_t length) {
    FAIL_FD(F_FTRUNCATE, fd, -1);
    return REAL("ftruncate", int (*)(int, off_t))(fd, length);
}

int ftruncate64(int fd, off_t length) {
    FAIL_FD(F_FTRUNCATE, fd, -1);
    return REAL("ftruncate64", int (*)(int, off_t))(fd, length);
}

// Only the form that takes a descriptor is wrapped; a change of mode by path is not counted.
int fchmod(int fd, mode_t mode) {
    FAIL_FD(F_FCHMOD, fd, -1);
    return REAL("fchmod", int (*)(int, mode_t))(fd, mode);
}

// --- close, locks -------------------------------------------------------------

int close(int fd) {
    // Written out instead of using FAIL_FD, because a failed close still has work to do before it
    // returns. The match has to come first: once the descriptor is released, its link in
    // /proc/self/fd is gone.
    if (chosen == F_CLOSE && !busy) {
        busy = 1;
        const int m = fd_matches(fd);
        busy = 0;
        if (should_fail(F_CLOSE, m)) {
            // As the kernel does on Linux, the descriptor is released even
            // though close reports an error.
            const int saved = errno;
            REAL("close", int (*)(int))(fd);
            // The real close may have set an errno of its own, so the chosen one is put back last.
            errno = saved;
            return -1;
        }
    }
    return REAL("close", int (*)(int))(fd);
}

// Shares its family with the record locks set through fcntl below, so one sweep covers both kinds
// of lock.
int flock(int fd, int operation) {
    FAIL_FD(F_FLOCK, fd, -1);
    return REAL("flock", int (*)(int, int))(fd, operation);
}

// The commands that set or release a lock, owned by the process or by the open file description.
// Queries such as F_GETLK are not among them and are not counted.
static int is_lock_command(int command) {
    return command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK || command == F_OFD_SETLKW;
}

int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    // The third argument is read as a pointer whatever the command is, as glibc's own fcntl does,
    // so one wrapper serves commands that take a number, a struct or nothing.
    void *argument = va_arg(args, void *);
    va_end(args);
    // fcntl does many other things, such as duplicating a descriptor or setting flags. Those pass
    // through uncounted.
    if (is_lock_command(command)) {
        FAIL_FD(F_FLOCK, fd, -1);
    }
    return REAL("fcntl", int (*)(int, int, ...))(fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void *argument = va_arg(args, void *);
    va_end(args);
    if (is_lock_command(command)) {
        FAIL_FD(F_FLOCK, fd, -1);
    }
    return REAL("fcntl64", int (*)(int, int, ...))(fd, command, argument);
}

// --- names: rename, mkdir, unlink ---------------------------------------------

int rename(const char *from, const char *to) {
    // Either name may satisfy the filter, yet the rename counts once. With the filter "kept",
    // renaming a.tmp to kept.mp3 fails to match on the first name, so the second is handed to the
    // macro and matches.
    FAIL_PATH(F_RENAME, path_matches(from) ? from : to, -1);
    return REAL("rename", int (*)(const char *, const char *))(from, to);
}

int renameat(int fromdir, const char *from, int todir, const char *to) {
    // Here the destination alone decides: its name, or its directory when the name is relative.
    FAIL_AT(F_RENAME, todir, to, -1);
    return REAL("renameat", int (*)(int, const char *, int, const char *))(fromdir, from, todir, to);
}

// Has its own symbol because of the flags, which are passed on and play no part in the match.
int renameat2(int fromdir, const char *from, int todir, const char *to, unsigned int flags) {
    FAIL_AT(F_RENAME, todir, to, -1);
    return REAL("renameat2", int (*)(int, const char *, int, const char *, unsigned int))(fromdir, from, todir, to,
                                                                                          flags);
}

int mkdir(const char *path, mode_t mode) {
    FAIL_PATH(F_MKDIR, path, -1);
    return REAL("mkdir", int (*)(const char *, mode_t))(path, mode);
}

int mkdirat(int dirfd, const char *path, mode_t mode) {
    FAIL_AT(F_MKDIR, dirfd, path, -1);
    return REAL("mkdirat", int (*)(int, const char *, mode_t))(dirfd, path, mode);
}

int unlink(const char *path) {
    FAIL_PATH(F_UNLINK, path, -1);
    return REAL("unlink", int (*)(const char *))(path);
}

// The flags are not looked at, so removing a directory with AT_REMOVEDIR counts as an unlink too.
int unlinkat(int dirfd, const char *path, int flags) {
    FAIL_AT(F_UNLINK, dirfd, path, -1);
    return REAL("unlinkat", int (*)(int, const char *, int))(dirfd, path, flags);
}

// --- stat -----------------------------------------------------------------------

int stat(const char *path, struct stat *buffer) {
    FAIL_PATH(F_STAT, path, -1);
    return REAL("stat", int (*)(const char *, struct stat *))(path, buffer);
}

// The whole stat group shares one count, whether a call takes a path, a descriptor or a directory
// with a path.
int stat64(const char *path, struct stat64 *buffer) {
    FAIL_PATH(F_STAT, path, -1);
    return REAL("stat64", int (*)(const char *, struct stat64 *))(path, buffer);
}

// The filter sees the path that was given, so for a symbolic link it is the link's name that is
// compared, not its target.
int lstat(const char *path, struct stat *buffer) {
    FAIL_PATH(F_STAT, path, -1);
    return REAL("lstat", int (*)(const char *, struct stat *))(path, buffer);
}

int lstat64(const char *path, struct stat64 *buffer) {
    FAIL_PATH(F_STAT, path, -1);
    return REAL("lstat64", int (*)(const char *, struct stat64 *))(path, buffer);
}

// Matched by what the descriptor refers to, so a filter for a file finds this call as well as
// those that name the file.
int fstat(int fd, struct stat *buffer) {
    FAIL_FD(F_STAT, fd, -1);
    return REAL("fstat", int (*)(int, struct stat *))(fd, buffer);
}

int fstat64(int fd, struct stat64 *buffer) {
    FAIL_FD(F_STAT, fd, -1);
    return REAL("fstat64", int (*)(int, struct stat64 *))(fd, buffer);
}

int fstatat(int dirfd, const char *path, struct stat *buffer, int flags) {
    FAIL_AT(F_STAT, dirfd, path, -1);
    return REAL("fstatat", int (*)(int, const char *, struct stat *, int))(dirfd, path, buffer, flags);
}

int fstatat64(int dirfd, const char *path, struct stat64 *buffer, int flags) {
    FAIL_AT(F_STAT, dirfd, path, -1);
    return REAL("fstatat64", int (*)(int, const char *, struct stat64 *, int))(dirfd, path, buffer, flags);
}

int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *buffer) {
    // An empty path with AT_EMPTY_PATH asks about dirfd itself.
    if (chosen == F_STAT && !busy) {
        busy = 1;
        // Both ways of matching run with busy set, as in the macros above.
        const int m = path[0] == '\0' ? fd_matches(dirfd) : at_matches(dirfd, path);
        busy = 0;
        if (should_fail(F_STAT, m)) {
            return -1;
        }
    }
    return REAL("statx", int (*)(int, const char *, int, unsigned int, struct statx *))(dirfd, path, flags, mask,
                                                                                        buffer);
}

// A program that skips exit()'s handlers still reports.
void _exit(int status) {
    // The report has to come first, as _exit does not return and runs no atexit handlers. In a
    // forked child write_report returns at once, since its pid is not the loader's.
    write_report();
    REAL("_exit", void (*)(int))(status);
    // _exit is declared not to return, but the type of the looked-up pointer does not say so; this
    // tells the compiler.
    __builtin_unreachable();
}
