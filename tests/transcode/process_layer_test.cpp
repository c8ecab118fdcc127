// SPDX-License-Identifier: GPL-3.0-or-later
// The process layer: pipe ends, exit codes, termination and reaping.
#include "platform/process.h"
#include "standin.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform;

namespace {

struct Spawned {
    PipeHandle outRead = 0, outWrite = 0, inRead = 0, inWrite = 0;
    ProcessInformation info;
    ~Spawned() {
        for (PipeHandle h : {outRead, outWrite, inRead, inWrite})
            ClosePipe(h);
        CloseProcess(info.hProcess);
    }
};

class ProcessLayer : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // Starts the stand-in with a script; the parent keeps every pipe end.
    void Start(Spawned &child, const QStringList &script) {
        const QString input = dir.filePath(QStringLiteral("script"));
        WriteScript(input, script);
        ASSERT_TRUE(CreatePipe(child.outRead, child.outWrite));
        ASSERT_TRUE(CreatePipe(child.inRead, child.inWrite));
        const std::vector<std::string> argv{StandinProgram().toStdString(), "-y", "-i", input.toStdString(),
                                            dir.filePath(QStringLiteral("out")).toStdString()};
        ASSERT_TRUE(CreateProcess(argv, child.inRead, child.outWrite, child.info));
        ASSERT_NE(child.info.hProcess, 0u);
    }
    pid_t Pid(const Spawned &child) const { return pid_t(child.info.dwProcessId); }
};

bool IsCloseOnExec(PipeHandle fd) { return (fcntl(int(fd), F_GETFD) & FD_CLOEXEC) != 0; }

} // namespace

TEST(PipeEnds, AreCloseOnExecAndNeverStandardStreams) {
    // With 0 free, a plain pipe() would hand it out; the layer moves it up.
    const int savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    close(0);
    PipeHandle r = 0, w = 0;
    const bool made = CreatePipe(r, w);
    dup2(savedStdin, 0);
    close(savedStdin);
    ASSERT_TRUE(made);
    EXPECT_GE(r, 3u);
    EXPECT_GE(w, 3u);
    EXPECT_TRUE(IsCloseOnExec(r));
    EXPECT_TRUE(IsCloseOnExec(w));

    ASSERT_EQ(write(int(w), "abc", 3), 3);
    EXPECT_EQ(BytesWaiting(r), 3u);
    char buffer[8] = {};
    EXPECT_EQ(ReadPipe(r, buffer, sizeof buffer), 3);
    // Nothing waiting while a writer lives: the read answers at once.
    EXPECT_EQ(BytesWaiting(r), 0u);
    EXPECT_EQ(ReadPipe(r, buffer, sizeof buffer), 0);
    ClosePipe(r);
    ClosePipe(w);
}

TEST(PipeEnds, HandleZeroIsNone) {
    char buffer[4];
    EXPECT_EQ(BytesWaiting(0), 0u);
    EXPECT_EQ(ReadPipe(0, buffer, sizeof buffer), -1);
    ClosePipe(0);
    EXPECT_GE(fcntl(0, F_GETFD), 0) << "standard input must stay open";
    uint32_t code = 7;
    EXPECT_FALSE(GetExitCodeProcess(0, code));
    EXPECT_FALSE(TerminateProcess(0, 0));
    CloseProcess(0);
}

TEST_F(ProcessLayer, ChildGetsOnlyItsThreeStreams) {
    const QString listing = dir.filePath(QStringLiteral("fds"));
    // A descriptor someone opened without close-on-exec must not leak either.
    const int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    Spawned child;
    Start(child, {QStringLiteral("fds ") + listing, QStringLiteral("exit 0")});
    close(stray);
    ASSERT_TRUE(WaitUntil([&] { return HasEnded(Pid(child)); }));
    EXPECT_EQ(ReadAll(listing), QByteArray("0 pipe\n1 pipe\n2 pipe\n"));
}

// The child learns who started it from its environment: our process id,
// whatever value of that variable we inherited ourselves; the rest of our
// environment passes unchanged.
TEST_F(ProcessLayer, ChildEnvironmentNamesUsAsItsParent) {
    const QString listing = dir.filePath(QStringLiteral("env"));
    ASSERT_EQ(setenv("SIBRELO_PARENT_PID", "4242", 1), 0);
    ASSERT_EQ(setenv("SIBRELO_TEST_PASSED_ON", "kept as it is", 1), 0);
    Spawned child;
    Start(child, {QStringLiteral("env ") + listing, QStringLiteral("exit 0")});
    unsetenv("SIBRELO_PARENT_PID");
    unsetenv("SIBRELO_TEST_PASSED_ON");
    ASSERT_TRUE(WaitUntil([&] { return HasEnded(Pid(child)); }));
    const QList<QByteArray> entries = ReadAll(listing).split('\0');
    EXPECT_EQ(entries.count("SIBRELO_PARENT_PID=" + QByteArray::number(getpid())), 1);
    EXPECT_EQ(entries.count("SIBRELO_PARENT_PID=4242"), 0);
    EXPECT_EQ(entries.count("SIBRELO_TEST_PASSED_ON=kept as it is"), 1);
}

TEST_F(ProcessLayer, ExitCodesWhileRunningAndAfter) {
    struct Case {
        const char *ending;
        uint32_t code;
    };
    for (const Case &c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"kill", 128 + SIGKILL}}) {
        SCOPED_TRACE(c.ending);
        Spawned child;
        Start(child, {QStringLiteral("await-input"), QString::fromLatin1(c.ending)});
        uint32_t code = 0;
        ASSERT_TRUE(GetExitCodeProcess(child.info.hProcess, code));
        EXPECT_EQ(code, STILL_ACTIVE);
        // The line that lets the child go on to its ending.
        ASSERT_EQ(::write(int(child.inWrite), "\n", 1), 1);
        ASSERT_TRUE(WaitUntil([&] { return HasEnded(Pid(child)); }));
        ASSERT_TRUE(GetExitCodeProcess(child.info.hProcess, code));
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(IsReaped(Pid(child)));
        // The code is kept: asking again answers the same.
        ASSERT_TRUE(GetExitCodeProcess(child.info.hProcess, code));
        EXPECT_EQ(code, c.code);
        // A reaped child is never signalled again.
        EXPECT_FALSE(TerminateProcess(child.info.hProcess, 0));
    }
}

TEST_F(ProcessLayer, TerminationSendsSigtermAndReleaseReaps) {
    Spawned child;
    Start(child, {QStringLiteral("out ready"), QStringLiteral("hang")});
    const pid_t pid = Pid(child);
    // Once it speaks, its SIGTERM handler is in place.
    ASSERT_TRUE(WaitUntil([&] { return BytesWaiting(child.outRead) > 0; }));
    EXPECT_TRUE(TerminateProcess(child.info.hProcess, 0));
    CloseProcess(child.info.hProcess);
    EXPECT_TRUE(IsReaped(pid));
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("script.terminated"))), QByteArray::number(pid) + '\n');
    // A released handle names nothing any more.
    uint32_t code = 0;
    EXPECT_FALSE(GetExitCodeProcess(child.info.hProcess, code));
    EXPECT_FALSE(TerminateProcess(child.info.hProcess, 0));
    child.info.hProcess = 0;
}

TEST_F(ProcessLayer, ReleasingARunningChildEndsAndReapsIt) {
    Spawned child;
    Start(child, {QStringLiteral("hang")});
    const pid_t pid = Pid(child);
    CloseProcess(child.info.hProcess);
    child.info.hProcess = 0;
    EXPECT_TRUE(IsReaped(pid));
}

TEST_F(ProcessLayer, ChildThatCannotStart) {
    PipeHandle outRead = 0, outWrite = 0, inRead = 0, inWrite = 0;
    ASSERT_TRUE(CreatePipe(outRead, outWrite));
    ASSERT_TRUE(CreatePipe(inRead, inWrite));
    const QString notAProgram = dir.filePath(QStringLiteral("plain"));
    QFile file(notAProgram);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a program");
    file.close();
    ProcessInformation info;
    EXPECT_FALSE(CreateProcess({notAProgram.toStdString()}, inRead, outWrite, info));
    EXPECT_FALSE(CreateProcess({dir.filePath(QStringLiteral("missing")).toStdString()}, inRead, outWrite, info));
    EXPECT_FALSE(CreateProcess({}, inRead, outWrite, info));
    EXPECT_FALSE(CreateProcess({StandinProgram().toStdString()}, 0, outWrite, info));
    EXPECT_EQ(info.hProcess, 0u);
    for (PipeHandle h : {outRead, outWrite, inRead, inWrite})
        ClosePipe(h);
}
