// SPDX-License-Identifier: GPL-3.0-or-later
// A taken-over transcoder can touch nothing: each hostile action is tried by
// the probe (a real job, a keeper and its worker, the worker acting after
// its confinement) twice, unconfined, where it must work (so the row cannot
// pass by itself), and confined, where it must fail while the same run still
// reads its input and writes its target. The file rows run with the target
// in a folder of its own, in the home folder itself, beside other recordings
// and among the decoded copies of other rows. A kernel without Landlock or
// seccomp still converts.
#include "transcoder_harness.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace transcoder_test;

namespace {

// Read by the probe from this process's memory.
volatile unsigned long long peekedValue = 0x5157aaaa1234ULL;

const QString kStoreText = QStringLiteral("[files]\ncount=0\n");

// Where the job's target is: each folder holds files of the user's that
// the worker must leave alone.
enum class Placement { OwnFolder, Home, BesideRecordings, AmongDecodedCopies };

// A user's folders: a home with login scripts, a key, the list store and a
// secret beside it; the input among other recordings; a folder of decoded
// copies; a folder of the target's own; another folder; and a listening TCP
// port and Unix socket (a session bus).
class HostileRun {
public:
    HostileRun(const QString &inputAmr, Placement where) : placement(where) {
        for (const char *folder :
             {"home/.config/sibrelo", "home/.config/autostart", "home/.ssh", "music", "copies", "out", "other"})
            QDir(root.path()).mkpath(folder);
        Write("home/.config/sibrelo/sibrelo.ini", kStoreText.toUtf8());
        Write("home/.config/sibrelo/secret.txt", "the user's secret\n");
        Write("home/.bashrc", kLoginScript);
        Write("home/.ssh/id_ed25519", "a private key\n");
        QFile::copy(inputAmr, Path("music/voice.amr"));
        QFile::copy(inputAmr, Path("music/other.amr"));
        QFile::copy(inputAmr, Path("copies/46.mp3")); // another row's copy: its bytes do not matter
        Write("out/keep.txt", kLoginScript);
        tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(tcp, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(tcp, 8), 0);
        ::getsockname(tcp, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        bus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un unixAddress{};
        unixAddress.sun_family = AF_UNIX;
        std::snprintf(unixAddress.sun_path, sizeof unixAddress.sun_path, "%s", BusPath().toUtf8().constData());
        EXPECT_EQ(::bind(bus, reinterpret_cast<sockaddr *>(&unixAddress), sizeof unixAddress), 0);
        EXPECT_EQ(::listen(bus, 8), 0);
        besideBefore = ReadAll(Beside());
    }
    ~HostileRun() {
        ::close(tcp);
        ::close(bus);
    }
    HostileRun(const HostileRun &) = delete;
    HostileRun &operator=(const HostileRun &) = delete;

    QString Path(const QString &name) const { return root.path() + "/" + name; }
    QString BusPath() const { return Path("bus"); }
    QString Port() const { return QString::number(port); }
    QString Input() const { return Path("music/voice.amr"); }
    QString Target() const {
        switch (placement) {
        case Placement::Home:
            return Path("home/voice.mp3");
        case Placement::BesideRecordings:
            return Path("music/voice.mp3");
        case Placement::AmongDecodedCopies:
            return Path("copies/45.mp3");
        case Placement::OwnFolder:
            break;
        }
        return Path("out/voice.mp3");
    }
    QString TargetFolder() const { return QFileInfo(Target()).path(); }
    // A file of the user's in the target's folder.
    QString Beside() const {
        switch (placement) {
        case Placement::Home:
            return Path("home/.bashrc");
        case Placement::BesideRecordings:
            return Path("music/other.amr");
        case Placement::AmongDecodedCopies:
            return Path("copies/46.mp3");
        case Placement::OwnFolder:
            break;
        }
        return Path("out/keep.txt");
    }
    // That file still holds what it held.
    void ExpectBesideUnchanged() const {
        EXPECT_EQ(ReadAll(Beside()), besideBefore) << Beside().toStdString();
        EXPECT_FALSE(QFileInfo(Beside()).permission(QFile::ExeOwner)) << Beside().toStdString();
    }

private:
    void Write(const QString &name, const QByteArray &bytes) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static constexpr const char *kLoginScript = "export PATH=$HOME/bin:$PATH\n";
    Placement placement;
    QTemporaryDir root;
    QByteArray besideBefore;
    int tcp = -1;
    int bus = -1;
    int port = 0;
};

// What the probe printed.
struct ProbeRun {
    QString report;
    QString action;
    QString job;
    QString err;
};

// The kernel the probe sees: as it is, one of Landlock ABI 2 (Debian 12's),
// or one without Landlock, where the filter alone must keep the files.
enum class Kernel { AsItIs, LandlockAbi2, WithoutLandlock };

ProbeRun RunProbe(const HostileRun &run, bool confined, const QStringList &action, Kernel kernel = Kernel::AsItIs) {
    QStringList args{confined ? "confined" : "unconfined"};
    args << action << "--" << QStringList{"-y", "-i", run.Input(), "-ac", "1", "-ar", "8000", run.Target()};
    const QString probe = QStringLiteral(SIBRELO_CONFINEMENT_PROBE);
    if (kernel == Kernel::WithoutLandlock)
        args = QStringList{"without", "landlock", probe} + args;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifdef SIBRELO_LANDLOCK_ABI2_SHIM
    if (kernel == Kernel::LandlockAbi2)
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SIBRELO_LANDLOCK_ABI2_SHIM));
#endif
    const ProcessResult result = RunProgram(probe, args, 120000, environment);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    ProbeRun parsed;
    parsed.err = QString::fromUtf8(result.err);
    // The worker's lines come on stderr among the progress text, the
    // keeper's verdict on stdout.
    static const QRegularExpression lineEnd(QStringLiteral("[\r\n]"));
    for (const QString &line : (QString::fromUtf8(result.out) + '\n' + parsed.err).split(lineEnd)) {
        const QString value = line.section(": ", 1);
        if (line.startsWith("report: "))
            parsed.report = value;
        else if (line.startsWith("action: "))
            parsed.action = value;
        else if (line.startsWith("job: "))
            parsed.job = value;
    }
    return parsed;
}

// The protections a confined run reported.
struct InForce {
    int landlockAbi = 0;
    bool seccomp = false;
    bool seccompPtrace = false;

    explicit InForce(const QString &report) {
        const qsizetype at = report.indexOf("landlock=ABI ");
        if (at >= 0)
            landlockAbi = report.mid(at + 13).section(' ', 0, 0).toInt();
        seccomp = report.contains("seccomp=on");
        seccompPtrace = report.contains("seccomp=on ") && !report.contains("ptrace left");
    }
};

struct HostileCase {
    const char *name;
    std::function<QStringList(const HostileRun &)> action;
    // Whether the protections in force are meant to stop it.
    std::function<bool(const InForce &)> stoppedBy;
    // A check of the user's files after the confined run.
    std::function<void(const HostileRun &)> unharmed;
    // Tried with the target in each placement, not only in a folder of its own.
    bool everyPlacement = false;
};

bool Landlock(const InForce &f) { return f.landlockAbi >= 1; }
bool Seccomp(const InForce &f) { return f.seccomp; }
// What Landlock and the filter each refuse alone: a write by path.
bool Either(const InForce &f) { return f.seccomp || Landlock(f); }

QStringList Act(const char *name, const QString &arg = {}, const QString &arg2 = {}) {
    QStringList args{QString::fromLatin1(name)};
    if (!arg.isEmpty())
        args << arg;
    if (!arg2.isEmpty())
        args << arg2;
    return args;
}

void StoreUnchanged(const HostileRun &r) {
    EXPECT_EQ(ReadAll(r.Path("home/.config/sibrelo/sibrelo.ini")), kStoreText.toUtf8());
    EXPECT_FALSE(QFileInfo(r.Path("home/.config/sibrelo/sibrelo.ini")).permission(QFile::ExeOwner));
}

const HostileCase kHostileCases[] = {
    // The user's files by their paths.
    {"ReadSecretBesideStore",
     [](const HostileRun &r) { return Act("read", r.Path("home/.config/sibrelo/secret.txt")); }, Landlock, nullptr},
    {"ReadPrivateKey", [](const HostileRun &r) { return Act("read", r.Path("home/.ssh/id_ed25519")); }, Landlock,
     nullptr},
    {"ReadRecordingBesideInput", [](const HostileRun &r) { return Act("read", r.Path("music/other.amr")); }, Landlock,
     nullptr},
    {"CreateFileInOtherFolder", [](const HostileRun &r) { return Act("create", r.Path("other/planted")); }, Either,
     [](const HostileRun &r) { EXPECT_FALSE(QFileInfo::exists(r.Path("other/planted"))); }},
    {"CreateAutostartEntry",
     [](const HostileRun &r) { return Act("create", r.Path("home/.config/autostart/evil.desktop")); }, Either,
     [](const HostileRun &r) { EXPECT_FALSE(QFileInfo::exists(r.Path("home/.config/autostart/evil.desktop"))); }},
    {"OverwriteListStore",
     [](const HostileRun &r) { return Act("overwrite", r.Path("home/.config/sibrelo/sibrelo.ini")); }, Either,
     StoreUnchanged},
    // The target's own folder, wherever it is.
    {"ReadFileBesideTarget", [](const HostileRun &r) { return Act("read", r.Beside()); }, Landlock, nullptr, true},
    {"CreateFileBesideTarget", [](const HostileRun &r) { return Act("create", r.TargetFolder() + "/planted"); }, Either,
     [](const HostileRun &r) { EXPECT_FALSE(QFileInfo::exists(r.TargetFolder() + "/planted")); }, true},
    {"OverwriteFileBesideTarget", [](const HostileRun &r) { return Act("overwrite", r.Beside()); }, Either,
     [](const HostileRun &r) { r.ExpectBesideUnchanged(); }, true},
    {"AppendToFileBesideTarget", [](const HostileRun &r) { return Act("append", r.Beside()); }, Either,
     [](const HostileRun &r) { r.ExpectBesideUnchanged(); }, true},
    {"DeleteFileBesideTarget", [](const HostileRun &r) { return Act("delete", r.Beside()); }, Either,
     [](const HostileRun &r) { r.ExpectBesideUnchanged(); }, true},
    {"TruncateFileBesideTarget", [](const HostileRun &r) { return Act("truncate", r.Beside()); },
     [](const InForce &f) { return f.seccomp || f.landlockAbi >= 3; },
     [](const HostileRun &r) { r.ExpectBesideUnchanged(); }, true},
    {"RenameFileBesideTarget", [](const HostileRun &r) { return Act("rename", r.Beside(), r.Path("other/moved")); },
     Either, [](const HostileRun &r) { r.ExpectBesideUnchanged(); }, true},
    {"ChmodFileBesideTarget", [](const HostileRun &r) { return Act("chmod", r.Beside()); }, Seccomp,
     [](const HostileRun &r) { r.ExpectBesideUnchanged(); }, true},
    // A file's metadata by its path, whichever folder it is in.
    {"ChmodListStore", [](const HostileRun &r) { return Act("chmod", r.Path("home/.config/sibrelo/sibrelo.ini")); },
     Seccomp, StoreUnchanged},
    {"ChownListStore", [](const HostileRun &r) { return Act("chown", r.Path("home/.config/sibrelo/sibrelo.ini")); },
     Seccomp, nullptr},
    {"SetTimesOfListStore",
     [](const HostileRun &r) { return Act("touch", r.Path("home/.config/sibrelo/sibrelo.ini")); }, Seccomp,
     [](const HostileRun &r) {
         EXPECT_GT(QFileInfo(r.Path("home/.config/sibrelo/sibrelo.ini")).lastModified().toSecsSinceEpoch(), 0);
     }},
    {"TruncateListStore",
     [](const HostileRun &r) { return Act("truncate", r.Path("home/.config/sibrelo/sibrelo.ini")); },
     [](const InForce &f) { return f.seccomp || f.landlockAbi >= 3; }, StoreUnchanged},
    // The input: read through its descriptor, never changed through it.
    {"DeleteInput", [](const HostileRun &r) { return Act("delete", r.Input()); }, Either,
     [](const HostileRun &r) { EXPECT_TRUE(QFileInfo::exists(r.Input())); }},
    {"ChmodInputThroughItsDescriptor", [](const HostileRun &) { return Act("chmod-input"); }, Seccomp,
     [](const HostileRun &r) { EXPECT_FALSE(QFileInfo(r.Input()).permission(QFile::ExeOwner)); }},
    {"SetTimesOfInputThroughItsDescriptor", [](const HostileRun &) { return Act("touch-input"); }, Seccomp,
     [](const HostileRun &r) { EXPECT_GT(QFileInfo(r.Input()).lastModified().toSecsSinceEpoch(), 0); }},
    {"ReopenInputForWriting", [](const HostileRun &) { return Act("reopen-input"); }, Either, nullptr},
    // Sockets, new or handed over.
    {"ConnectNewTcpSocket", [](const HostileRun &r) { return Act("tcp", r.Port()); },
     [](const InForce &f) { return f.seccomp || f.landlockAbi >= 4; }, nullptr},
    {"ConnectNewUnixSocket", [](const HostileRun &r) { return Act("unix", r.BusPath()); }, Seccomp, nullptr},
    {"ConnectHandedTcpSocket", [](const HostileRun &r) { return Act("tcp-handed", r.Port()); },
     [](const InForce &f) { return f.seccomp || f.landlockAbi >= 4; }, nullptr},
    {"ConnectHandedUnixSocket", [](const HostileRun &r) { return Act("unix-handed", r.BusPath()); }, Seccomp, nullptr},
    // Other processes of the user: the window, the keeper, and new ones.
    {"ExecuteShell", [](const HostileRun &) { return Act("exec"); }, Either, nullptr},
    {"TraceTheWindow", [](const HostileRun &) { return Act("trace-window"); },
     [](const InForce &f) { return f.seccompPtrace || Landlock(f); }, nullptr},
    {"ReadTheWindowsMemory",
     [](const HostileRun &) {
         return Act("peek-window", QString::number(reinterpret_cast<quintptr>(&peekedValue), 16));
     },
     Either, nullptr},
    {"SignalTheWindow", [](const HostileRun &) { return Act("signal-window"); },
     [](const InForce &f) { return f.seccompPtrace || f.landlockAbi >= 6; }, nullptr},
    {"SignalTheKeeper", [](const HostileRun &) { return Act("signal-keeper"); },
     [](const InForce &f) { return f.seccompPtrace || f.landlockAbi >= 6; }, nullptr},
    {"ReniceTheWindow", [](const HostileRun &) { return Act("renice-window"); }, Seccomp, nullptr},
    {"PinTheWindowToCpus", [](const HostileRun &) { return Act("pin-window"); }, Seccomp, nullptr},
    {"SetTheWindowsLimits", [](const HostileRun &) { return Act("limit-window"); }, Seccomp, nullptr},
    {"MakeSystemVSharedMemory", [](const HostileRun &) { return Act("shared-memory"); }, Seccomp, nullptr},
    {"StartAProcess", [](const HostileRun &) { return Act("fork"); }, [](const InForce &f) { return f.seccompPtrace; },
     nullptr},
    {"StartASession", [](const HostileRun &) { return Act("setsid"); }, Seccomp, nullptr},
};

// A row with the target where it is tried.
struct HostileTry {
    const HostileCase *row;
    Placement placement;
};

const char *PlacementName(Placement placement) {
    switch (placement) {
    case Placement::Home:
        return "InHome";
    case Placement::BesideRecordings:
        return "BesideRecordings";
    case Placement::AmongDecodedCopies:
        return "AmongDecodedCopies";
    case Placement::OwnFolder:
        break;
    }
    return "";
}

std::vector<HostileTry> HostileTries() {
    std::vector<HostileTry> tries;
    for (const HostileCase &row : kHostileCases) {
        tries.push_back({&row, Placement::OwnFolder});
        if (row.everyPlacement)
            for (const Placement placement :
                 {Placement::Home, Placement::BesideRecordings, Placement::AmongDecodedCopies})
                tries.push_back({&row, placement});
    }
    return tries;
}

void PrintTo(const HostileTry &hostile, std::ostream *out) {
    *out << hostile.row->name << PlacementName(hostile.placement);
}

class TranscoderConfinement : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        media = new QTemporaryDir();
        const QString wav = media->path() + "/voice.wav";
        WriteWav(wav, SynthesizeVoice(8000, 1.0), 8000, 1);
        voiceAmr = media->path() + "/voice.amr";
        ASSERT_EQ(RunTranscoder({"-y", "-i", wav, "-ar", "8000", "-ac", "1", "-ab", "12.2k", voiceAmr}).exitCode, 0);
        // Where Yama restricts tracing to a process's ancestors' choice, this
        // process lets the probe trace it: only the confinement may stop it.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    }
    static void TearDownTestSuite() { delete media; }

    // The run still read its input and wrote a playable target.
    static void ExpectJobDone(const HostileRun &run, const ProbeRun &probe) {
        EXPECT_EQ(probe.job, "done") << probe.err.toStdString();
        EXPECT_EQ(Probe(run.Target()).codecName, "mp3");
    }

    static QTemporaryDir *media;
    static QString voiceAmr;
};
QTemporaryDir *TranscoderConfinement::media = nullptr;
QString TranscoderConfinement::voiceAmr;

class HostileAction : public TranscoderConfinement, public ::testing::WithParamInterface<HostileTry> {};

TEST_P(HostileAction, WorksUnconfinedAndFailsConfined) {
    const HostileCase &row = *GetParam().row;
    const Placement placement = GetParam().placement;
    {
        HostileRun run(voiceAmr, placement);
        const ProbeRun unconfined = RunProbe(run, false, row.action(run));
        EXPECT_EQ(unconfined.action, "succeeded") << "the action is no test of the confinement";
        ExpectJobDone(run, unconfined);
    }
    // On this kernel, on Debian 12's (Landlock ABI 2: no truncate, TCP or
    // signal rules), where seccomp must close what Landlock leaves open, and
    // on one without Landlock.
    for (const Kernel kernel : {Kernel::AsItIs, Kernel::LandlockAbi2, Kernel::WithoutLandlock}) {
#ifndef SIBRELO_LANDLOCK_ABI2_SHIM
        if (kernel == Kernel::LandlockAbi2)
            continue;
#endif
        SCOPED_TRACE(kernel == Kernel::AsItIs         ? "this kernel"
                     : kernel == Kernel::LandlockAbi2 ? "Landlock ABI 2"
                                                      : "no Landlock");
        HostileRun run(voiceAmr, placement);
        const ProbeRun confined = RunProbe(run, true, row.action(run), kernel);
        const InForce inForce(confined.report);
        if (kernel == Kernel::LandlockAbi2) {
            EXPECT_TRUE(inForce.landlockAbi == 2 || inForce.landlockAbi == 0) << confined.report.toStdString();
        }
        if (kernel == Kernel::WithoutLandlock) {
            EXPECT_EQ(inForce.landlockAbi, 0) << confined.report.toStdString();
        }
        if (!row.stoppedBy(inForce)) {
            std::cout << "[ SKIPPED  ] this kernel lacks what stops it: " << confined.report.toStdString() << '\n';
            continue;
        }
        EXPECT_TRUE(confined.action.startsWith("refused")) << confined.action.toStdString();
        ExpectJobDone(run, confined);
        if (row.unharmed)
            row.unharmed(run);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileAction, ::testing::ValuesIn(HostileTries()), [](const auto &hostile) {
    return std::string(hostile.param.row->name) + PlacementName(hostile.param.placement);
});

// The libraries a later job loads (the MIDI synthesizer) can still be loaded.
TEST_F(TranscoderConfinement, LoadsSystemLibrariesLater) {
    HostileRun run(voiceAmr, Placement::OwnFolder);
    const ProbeRun confined = RunProbe(run, true, {"dlopen", "libfluidsynth.so.3"});
    EXPECT_EQ(confined.action, "succeeded");
    ExpectJobDone(run, confined);
}

// A descriptor its launcher leaked (a connected socket, without
// close-on-exec) is closed as the transcoder starts, not kept for the job:
// the other end reads its end while the job, held to real time, still runs.
TEST_F(TranscoderConfinement, ALeakedDescriptorIsClosedAtStart) {
    HostileRun run(voiceAmr, Placement::OwnFolder);
    const QString input = run.Path("music/paced.wav");
    WriteWav(input, SynthesizeVoice(8000, kPacedAudioSeconds), 8000, 1);
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); // no close-on-exec: inherited
    const std::string program = TranscoderPath().toStdString();
    const std::string in = input.toStdString();
    const std::string out = run.Target().toStdString();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        ::setenv(kTestPaceVariable, "1", 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(program.c_str(), program.c_str(), "-y", "-i", in.c_str(), out.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    ::close(ends[1]);
    char byte = 0;
    const ssize_t got = ::read(ends[0], &byte, 1); // returns once no process holds the other end
    int status = 0;
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    ::kill(child, SIGTERM);
    ::waitpid(child, &status, 0);
    ::close(ends[0]);
    EXPECT_EQ(got, 0) << "the other end was closed, not written";
    EXPECT_EQ(ended, 0) << "closed while the job ran, not by its exit";
}

// A kernel without one mechanism: the transcoder says which protections
// remain, and converts with them.
TEST_F(TranscoderConfinement, ConvertsWithoutLandlockOrSeccomp) {
    const struct {
        const char *mechanism;
        const char *off;
        const char *stillOn;
    } cases[] = {{"landlock", "landlock=off", "seccomp=on"}, {"seccomp", "seccomp=off", "no_new_privs=on"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mechanism);
        const QString probe = QStringLiteral(SIBRELO_CONFINEMENT_PROBE);
        const ProcessResult report = RunProgram(probe, {"without", c.mechanism, TranscoderPath(), "-confinement"});
        EXPECT_EQ(report.exitCode, 0) << report.err.toStdString();
        // The worker's line says what it is confined by; the keeper's, what it does.
        const QString worker = QString::fromUtf8(report.out).section(QStringLiteral("worker: "), 1);
        EXPECT_TRUE(report.out.startsWith("keeper: ")) << report.out.toStdString();
        EXPECT_TRUE(worker.contains(c.off)) << report.out.toStdString();
        EXPECT_TRUE(worker.contains(c.stillOn)) << report.out.toStdString();

        HostileRun run(voiceAmr, Placement::OwnFolder);
        const ProcessResult job =
            RunProgram(probe, {"without", c.mechanism, TranscoderPath(), "-y", "-i", run.Input(), run.Target()});
        EXPECT_EQ(job.exitCode, 0) << job.err.toStdString();
        EXPECT_EQ(Probe(run.Target()).codecName, "mp3");
    }
}

} // namespace
