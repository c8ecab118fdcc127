// SPDX-License-Identifier: GPL-3.0-or-later
// Reads and writes that carry on after signals, the umask read without
// setting it, the locked temporary file that replaces its target, the
// temporary names, their sweep, and the bounded exclusive lock.
#include "platform/exclusive_lock.h"
#include "platform/locked_temp_file.h"
#include "platform/posix_io.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Drives the low-level read, write, temporary file and lock helpers against real pipes, files and
// descriptors. The timer class keeps a signal firing through the whole process while it lives, so
// a transfer under test runs between its construction and destruction. The temporary file tests go
// from creation beside the target to commit or discard, then list the folder to see what is left.
// The sweep and lock tests hold a lock on one descriptor and check how a second attempt on the
// same file or folder fares.
void Ignore(int) {}

// Whether thread tid of this process is asleep in nanosleep (the lock's
// pause between two tries), by the call it is in now.
bool Napping(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long call = -1;
    return file >> call && (call == SYS_clock_nanosleep || call == SYS_nanosleep);
}

// A timer signal every 200 microseconds, delivered without SA_RESTART, so a
// blocking read or write is cut short with EINTR or a partial count.
class InterruptingTimer {
public:
    // The handler goes in before the timer starts: the default action of SIGALRM ends the process.
    InterruptingTimer() {
        struct sigaction action {};
        // An empty handler and not SIG_IGN, since an ignored signal would not interrupt a system
        // call.
        action.sa_handler = Ignore;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &previous);
        // The first pair is the repeat interval and the second the delay to the first signal, each
        // as seconds and microseconds.
        const itimerval every{{0, 200}, {0, 200}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    // Undone in reverse: the timer stops before the old action returns, or a late signal could
    // meet the default action and end the test run.
    ~InterruptingTimer() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous, nullptr);
    }

private:
    struct sigaction previous {};
};

// i * 7 alone repeats every 256 bytes; adding i / 251 shifts the cycle, so a lost or doubled block
// shows. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1.
std::vector<char> Pattern(size_t size) {
    std::vector<char> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return data;
}

// The marker text keeps a missing file from passing for an empty one.
std::string Slurp(const std::string &path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<unreadable>");
}

// Lists no directories. Hidden brings in the dot names of temporary files, without which a
// leftover would go unseen.
std::vector<std::string> Entries(const QString &folder) {
    std::vector<std::string> names;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        names.push_back(name.toStdString());
    return names;
}

} // namespace

// 4 MiB through a pipe of 64 KiB, both ends interrupted by a signal many
// times: every byte arrives once and in order.
TEST(PosixIo, PipeTransferSurvivesSignals) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::vector<char> sent = Pattern(4u << 20);
    // One byte more than is sent, so the read cannot end because the buffer is full: it has to see
    // the end of the pipe.
    std::vector<char> received(sent.size() + 1);
    // Neither a count nor the error value -1, so a reader that never stored its result is noticed.
    ssize_t got = -2;
    // Declared before the thread, so signals are already arriving when the transfer starts and go
    // on until after the join.
    InterruptingTimer timer;
    std::thread reader([&] {
        got = platform::ReadFully(fds[0], received.data(), received.size());
        ::close(fds[0]);
    });
    const bool written = platform::WriteFully(fds[1], sent.data(), sent.size());
    ::close(fds[1]);
    // The write end has to be closed before this, because the reader waits for the end of the data
    // and would otherwise never finish.
    reader.join();
    EXPECT_TRUE(written);
    ASSERT_EQ(got, static_cast<ssize_t>(sent.size())) << "the read stops only at the end of the data";
    received.resize(sent.size());
    EXPECT_TRUE(received == sent);
}

TEST(PosixIo, PositionedReadsAndWritesAndTheirErrors) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + QStringLiteral("/f")).toStdString();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(platform::WriteFully(fd, "hello world", 11));
    // One byte at offset 6, the w of "hello world". The position stays at 11, so the "!" written
    // next lands at the end and makes 12 bytes.
    ASSERT_TRUE(platform::WriteFully(fd, "W", 1, 6)) << "at an offset, the position unchanged";
    ASSERT_TRUE(platform::WriteFully(fd, "!", 1));
    char buffer[32] = {};
    EXPECT_EQ(platform::ReadFully(fd, buffer, sizeof buffer, 0), 12) << "a short file reads whole, then stops";
    EXPECT_EQ(std::string(buffer, 12), "hello World!");
    EXPECT_EQ(platform::ReadFully(fd, buffer, 4, 100), 0) << "past the end";
    EXPECT_EQ(platform::ReadFully(fd, buffer, 4), 0) << "at the position, which is the end";
    ::close(fd);

    errno = 0;
    // The descriptor is closed by now, so the call must report -1 and leave the system's EBADF in
    // errno.
    EXPECT_EQ(platform::ReadFully(fd, buffer, 4), -1);
    EXPECT_EQ(errno, EBADF);
    // On Linux each write to this device fails with ENOSPC; where it does not exist, this part is
    // skipped.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        errno = 0;
        EXPECT_FALSE(platform::WriteFully(full, "x", 1));
        EXPECT_EQ(errno, ENOSPC);
        ::close(full);
    }
}

TEST(PosixIo, UmaskIsReadWithoutChangingIt) {
    // The umask can only be exchanged, not queried, through umask(), and it belongs to the whole
    // process, so the old one is kept to be put back at the end.
    const mode_t saved = ::umask(027);
    EXPECT_EQ(platform::CurrentUmask(), 027u);
    EXPECT_EQ(platform::CurrentUmask(), 027u) << "reading it left it as it was";
    ::umask(0);
    // Zero is a proper mask and must not be taken for a failed read.
    EXPECT_EQ(platform::CurrentUmask(), 0u);
    ::umask(saved);
}

// Committed, the temporary file takes the target's place; discarded (or
// dropped), it is gone and the target untouched. Neither leaves a partial file.
TEST(ReplacingFile, CommitReplacesAndDiscardLeavesTheTarget) {
    QTemporaryDir dir;
    const std::string target = (dir.path() + QStringLiteral("/store.ini")).toStdString();
    {
        QFile old(QString::fromStdString(target));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    ::chmod(target.c_str(), 0640);
    // The mode of an existing file wins over the fallback in the second argument; the next check
    // has no such file and gets the fallback.
    EXPECT_EQ(platform::ModeForReplacing(target, 0600), 0640u);
    EXPECT_EQ(platform::ModeForReplacing(target + ".new", 0600), 0600u);
    EXPECT_EQ(platform::ModeForReplacing(dir.path().toStdString(), 0600), 0600u) << "a folder is no file to keep";

    // Dropped comes first, because its check needs the "old" content that the committed pass
    // replaces.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "dropped");
        platform::ReplacingFile file;
        ASSERT_TRUE(file.Create(target));
        EXPECT_TRUE(
            platform::IsPartialFileName(QFileInfo(QString::fromStdString(file.Path())).fileName().toStdString()));
        ASSERT_TRUE(platform::WriteFully(file.Fd(), "new", 3));
        if (commit) {
            // The order for a commit: all bytes written, then Sync, then Commit, which alone makes
            // the target's name show the new content.
            ASSERT_TRUE(file.Sync());
            ASSERT_TRUE(file.Commit());
            EXPECT_EQ(Slurp(target), "new");
        } else {
            file.Discard();
            EXPECT_EQ(Slurp(target), "old");
        }
        // file is still alive here, so Commit or Discard itself has cleared the temporary name,
        // not the destructor.
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"store.ini"});
    }
    {
        platform::ReplacingFile dropped;
        ASSERT_TRUE(dropped.Create(target));
    }
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"store.ini"}) << "the destructor discards";

    platform::ReplacingFile nowhere;
    errno = 0;
    // The temporary file belongs in the target's folder, so a missing folder already fails Create.
    EXPECT_FALSE(nowhere.Create(dir.path().toStdString() + "/missing/x"));
    EXPECT_EQ(errno, ENOENT);
    // Commit after a failed Create reports failure as well.
    EXPECT_FALSE(nowhere.Commit());
}

namespace {

TEST(TempNames, AFilledPatternIsItsFixedPartAndSixLettersOrDigits) {
    // The last name has the same 22 characters as a match but lacks the leading dot, so comparing
    // lengths is not enough. The others have five or seven characters in the tail, a sign that is
    // neither letter nor digit, or a changed fixed part.
    struct Case {
        const char *name;
        bool fills;
    } cases[] = {
        {".decoded-copies-Ab09Zz", true},  {".decoded-copies-Ab09Z", false},  {".decoded-copies-Ab09Zz0", false},
        {".decoded-copies-Ab0-Zz", false}, {".decoded-copies-Ab0.Zz", false}, {".decoded-copiez-Ab09Zz", false},
        {"decoded-copies-Ab09Zzz", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::FillsTempPattern(c.name, ".decoded-copies-XXXXXX"), c.fills);
    }
    EXPECT_FALSE(platform::FillsTempPattern(".a-Ab09Zz", ".a-Ab09Zz")) << "a pattern ends in XXXXXX";
    EXPECT_TRUE(platform::IsPartialFileName(".sibrelo.ini.part-Ab09Zz"));
    // One character between the leading dot and .part- is enough, and the six may all be digits.
    EXPECT_TRUE(platform::IsPartialFileName(".x.part-000000"));
    EXPECT_FALSE(platform::IsPartialFileName("..part-000000")) << "a name before the mark";
    EXPECT_FALSE(platform::IsPartialFileName("sibrelo.ini.part-Ab09Zz")) << "hidden names only";
}

// The sweep removes a killed writer's file (nobody holds it locked) and
// spares a running writer's and every name it was not asked for.
TEST(TempNames, TheSweepRemovesOnlyUnlockedFilesOfItsPattern) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string target = folder + "/store.ini";
    // Returns the open descriptor, which the caller has to close: at once for an abandoned file,
    // later for one that plays a running writer.
    auto make = [&](const std::string &name) {
        const int fd = ::open((folder + '/' + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        return fd;
    };
    ::close(make(".store.ini.part-Killed"));
    ::close(make(".other.ini.part-Killed"));
    ::close(make(".store.ini.part-short"));
    // Runnin has six letters and so fits the pattern; only the lock spares this file. The name
    // ending in short has five and is spared by its name.
    const int running = make(".store.ini.part-Runnin");
    ASSERT_EQ(::flock(running, LOCK_EX), 0);
    EXPECT_EQ(platform::SweepPartialFilesOf(target), 1);
    EXPECT_EQ(Entries(dir.path()),
              (std::vector<std::string>{".other.ini.part-Killed", ".store.ini.part-Runnin", ".store.ini.part-short"}));
    ::close(running);
    // Closing the only descriptor dropped the lock but left the file, so the same sweep now counts
    // it as removed.
    EXPECT_EQ(platform::SweepPartialFilesOf(target), 1) << "once its writer is gone";
}

// One rule for every lock: held, or given up after the wait when another
// holds it, with the folder lock (flock) and the lock file (fcntl) alike.
TEST(ExclusiveLock, IsHeldOrGivenUpAfterItsWait) {
    QTemporaryDir dir;
    const std::string lockFile = dir.path().toStdString() + "/.store.ini.lock";
    for (const bool onFolder : {true, false}) {
        SCOPED_TRACE(onFolder ? "folder" : "lock file");
        auto take = [&](int waitMs) {
            return onFolder ? platform::ExclusiveLock::OnFolder(dir.path().toStdString(), waitMs)
                            : platform::ExclusiveLock::OnLockFile(lockFile, 0600, waitMs);
        };
        std::optional<platform::ExclusiveLock> first(take(0));
        ASSERT_EQ(first->Outcome(), platform::ExclusiveLock::State::Held);
        const platform::ExclusiveLock second = take(50);
        EXPECT_EQ(second.Outcome(), platform::ExclusiveLock::State::Busy);
        EXPECT_FALSE(second.MayProceed());
        // Released while a third waits (it has found the lock held and
        // pauses before its next try): the third gets it.
        const pid_t waiter = ::gettid();
        bool sawItWait = false;
        std::thread release([&] {
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!(sawItWait = Napping(waiter)) && std::chrono::steady_clock::now() < bound)
                std::this_thread::yield();
            first.reset();
        });
        const platform::ExclusiveLock third = take(5000);
        release.join();
        EXPECT_TRUE(sawItWait) << "the third took the lock without waiting";
        EXPECT_EQ(third.Outcome(), platform::ExclusiveLock::State::Held);
    }
    struct stat info {};
    ASSERT_EQ(::stat(lockFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u & ~platform::CurrentUmask());

    const platform::ExclusiveLock missing = platform::ExclusiveLock::OnFolder(dir.path().toStdString() + "/none", 0);
    EXPECT_EQ(missing.Outcome(), platform::ExclusiveLock::State::Failed);
    EXPECT_EQ(missing.Error(), ENOENT);
    ASSERT_EQ(::mkfifo((dir.path().toStdString() + "/fifo").c_str(), 0600), 0);
    const platform::ExclusiveLock fifo =
        platform::ExclusiveLock::OnLockFile(dir.path().toStdString() + "/fifo", 0600, 0);
    EXPECT_EQ(fifo.Outcome(), platform::ExclusiveLock::State::Failed) << "a lock file is a regular file";
}

} // namespace
