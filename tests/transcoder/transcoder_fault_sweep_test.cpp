// SPDX-License-Identifier: GPL-3.0-or-later
// The transcoder under failing file system calls: a conversion AMR to MP3
// and MP3 to AMR over an existing target, run once to count each family of
// calls, then once per call with that call failed (the fault injector,
// tests/fault). Every run must end without a crash or a hang, with the old
// target untouched and a one-line reason (exit 1), or with the whole new
// target (exit 0; a retried EINTR must end so); a partial file left behind
// must be gone after the next run.
//
// The ordinary test run tries the first and the last call of the families
// whose failure must fail the job, with one errno (and EINTR where it is
// retried); with SIBRELO_FAULT_SWEEP=full (ctest label fault-sweep) every
// call of every family is tried with every errno that fits it.
#include "transcoder_harness.h"

#include "support/fault_sweep.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <sys/stat.h>

using namespace transcoder_test;

// The injector's path comes from the test support's build; empty (the sweep
// skips) where it cannot be preloaded.
#ifndef SIBRELO_FAULT_LIBRARY
#define SIBRELO_FAULT_LIBRARY ""
#endif

namespace {

constexpr int kTimeoutMs = 30000;
// Long enough that the input takes more than one buffer of the demuxer
// (64 KiB): a read that fails midway cuts the input, not just its start.
constexpr double kSeconds = 45.0;
constexpr mode_t kTargetMode = 0640; // not what the umask gives, so a lost mode shows

// A call family, the errnos tried on it, and whether EINTR must be retried
// to a complete job.
struct Family {
    const char *call;
    QStringList errnos;
    bool retriesInterrupt = false;
    bool sampled = false; // tried in the ordinary test run too
};

const std::vector<Family> &Families() {
    static const std::vector<Family> families{
        {"open", {"EIO", "EACCES", "ENOSPC"}},
        {"read", {"EIO", "EINTR"}, true, true},
        {"write", {"EIO", "ENOSPC", "EINTR"}, true, true},
        {"seek", {"EIO"}},
        {"fsync", {"EIO", "ENOSPC"}, false, true},
        {"rename", {"EIO", "EACCES", "ENOSPC"}, false, true},
        {"close", {"EIO"}},
        {"unlink", {"EIO", "EACCES"}},
        {"ftruncate", {"EIO", "ENOSPC"}},
        {"stat", {"EIO", "EACCES"}, false, true},
        {"fchmod", {"EIO", "EACCES"}, false, true},
        {"flock", {"ENOLCK", "EINTR"}},
    };
    return families;
}

bool FullSweep() { return qEnvironmentVariable("SIBRELO_FAULT_SWEEP") == QStringLiteral("full"); }

// The call points tried: all of them in the full sweep, else the first and
// the last.
std::vector<long> CallPoints(long count) {
    std::set<long> points;
    if (FullSweep()) {
        for (long n = 1; n <= count; ++n)
            points.insert(n);
    } else if (count > 0) {
        points = {1, count};
    }
    return {points.begin(), points.end()};
}

// The errnos tried: all in the full sweep, else the first, and EINTR where
// it must be retried.
QStringList Errnos(const Family &family) {
    if (FullSweep())
        return family.errnos;
    QStringList chosen = family.errnos.mid(0, 1);
    if (family.retriesInterrupt)
        chosen << QStringLiteral("EINTR");
    return chosen;
}

// Seconds of audio that the ffmpeg tool decodes from a file (the AMR
// demuxer's own duration is only an estimate from the bitrate).
double DecodedSeconds(const QString &path) {
    try {
        return static_cast<double>(DecodeWithFfmpeg(path, 8000).size()) / 8000.0;
    } catch (const std::runtime_error &) {
        return -1.0;
    }
}

// The last line of the transcoder's standard error (progress lines end in
// a carriage return, the reason in a newline).
QString LastLine(const QByteArray &err) {
    QString text = QString::fromUtf8(err);
    text.replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

struct Conversion {
    const char *name;
    QString input;     // a fixture's name in the work folder
    QString target;    // the existing target's name
    QStringList extra; // the arguments between the input and the output
};

struct Figures {
    int runs = 0;
    int callPoints = 0;
    int failedRuns = 0;
    int completedRuns = 0;
    int leftovers = 0; // runs whose partial file the next run swept
};

class TranscoderFaultSweep : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        media = new QTemporaryDir();
        if (QStringLiteral(SIBRELO_FAULT_LIBRARY).isEmpty())
            return; // every case skips
        const QString wav = media->path() + QStringLiteral("/voice.wav");
        WriteWav(wav, SynthesizeVoice(8000, kSeconds), 8000, 1);
        // The fixtures and the old targets, each made once by the transcoder
        // itself; the old targets are shorter than any whole new file.
        const QString shortWav = media->path() + QStringLiteral("/short.wav");
        WriteWav(shortWav, SynthesizeVoice(8000, 1.0), 8000, 1);
        for (const auto &[in, out] : {std::pair{wav, QStringLiteral("voice.amr")},
                                      {wav, QStringLiteral("voice.mp3")},
                                      {shortWav, QStringLiteral("old.amr")},
                                      {shortWav, QStringLiteral("old.mp3")}}) {
            const ProcessResult r = RunTranscoder({"-y", "-i", in, media->path() + u'/' + out});
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        }
    }
    static void TearDownTestSuite() { delete media; }

    void SetUp() override {
        if (QStringLiteral(SIBRELO_FAULT_LIBRARY).isEmpty())
            GTEST_SKIP() << "the fault injector cannot be preloaded in this build";
        ASSERT_TRUE(work.isValid());
    }

    QString WorkPath(const QString &name) const { return work.path() + u'/' + name; }

    // Puts the input and the old target in place, the target with its own mode.
    void Prepare(const Conversion &c) {
        if (!QFile::exists(WorkPath(c.input))) {
            ASSERT_TRUE(QFile::copy(media->path() + u'/' + c.input, WorkPath(c.input)));
        }
        QFile::remove(WorkPath(c.target));
        ASSERT_TRUE(QFile::copy(media->path() + u'/' + OldName(c), WorkPath(c.target)));
        ASSERT_EQ(::chmod(QFile::encodeName(WorkPath(c.target)).constData(), kTargetMode), 0);
    }
    static QString OldName(const Conversion &c) { return QStringLiteral("old.") + c.target.section(u'.', -1); }

    QStringList Args(const Conversion &c) const {
        return QStringList{"-y", "-i", WorkPath(c.input)} + c.extra + QStringList{WorkPath(c.target)};
    }

    // Runs the conversion with the injector preloaded; settings are the
    // SIBRELO_FAULT_ variables without their prefix. count receives the
    // transcoder's count of the chosen calls.
    ProcessResult RunInjected(const Conversion &c, const QStringList &settings, long *count = nullptr) {
        const QString report = WorkPath(QStringLiteral("report"));
        QFile::remove(report);
        QProcess process;
        process.setProcessEnvironment(InjectorEnvironment(QProcessEnvironment::systemEnvironment(),
                                                          QStringList{QStringLiteral("EXE=Sibrelo.dll")} + settings,
                                                          report));
        process.setStandardInputFile(QProcess::nullDevice());
        process.setProgram(TranscoderPath());
        process.setArguments(Args(c));
        process.start();
        if (!process.waitForStarted(10000))
            ADD_FAILURE() << "the transcoder does not start";
        ProcessResult result = FinishProcess(process, kTimeoutMs);
        if (count) {
            // "<program> <call> <count> <failed>"
            const QStringList fields = QString::fromUtf8(ReadAll(report)).trimmed().split(u' ');
            *count = fields.size() == 4 ? fields[2].toLong() : -1;
        }
        return result;
    }

    // Checks one injected run; what it says is prefixed by what was failed.
    void Check(const Conversion &c, const ProcessResult &r, const std::string &what, bool mustComplete,
               Figures &figures) {
        ++figures.runs;
        const QString target = WorkPath(c.target);
        const QByteArray old = ReadAll(media->path() + u'/' + OldName(c));
        const QByteArray now = ReadAll(target);
        struct stat info {};
        const bool present = ::stat(QFile::encodeName(target).constData(), &info) == 0;
        ASSERT_FALSE(r.crashed) << what << ": crashed\n" << r.err.toStdString();
        ASSERT_FALSE(r.timedOut) << what << ": still running after " << kTimeoutMs << " ms";
        EXPECT_TRUE(present && (info.st_mode & 07777) == kTargetMode) << what << ": the target's mode changed";
        if (r.exitCode == 0) {
            ++figures.completedRuns;
            // The conversion is deterministic: a whole one is the reference's bytes.
            const bool whole = now == ReadAll(WorkPath(QStringLiteral("reference.") + c.target.section(u'.', -1)));
            EXPECT_TRUE(whole) << what << ": exit 0 with a target unlike the whole conversion, "
                               << DecodedSeconds(target) << " s of " << referenceSeconds << " s";
        } else {
            ++figures.failedRuns;
            EXPECT_FALSE(mustComplete) << what << ": an interrupted call that is retried failed the job: "
                                       << LastLine(r.err).toStdString();
            EXPECT_EQ(r.exitCode, 1) << what;
            EXPECT_EQ(now, old) << what << ": a failed job changed the target";
            const QString reason = LastLine(r.err);
            EXPECT_FALSE(reason.isEmpty() || reason.startsWith(QStringLiteral("size=")))
                << what << ": failed without a reason: " << r.err.toStdString();
        }
        const QStringList left = HiddenFiles(work.path());
        if (!left.isEmpty()) {
            ++figures.leftovers;
            // The next run clears what a failed one left.
            Prepare(c);
            const ProcessResult next = RunTranscoder(Args(c), kTimeoutMs);
            EXPECT_EQ(next.exitCode, 0) << what << ": the next run failed: " << next.err.toStdString();
            EXPECT_TRUE(HiddenFiles(work.path()).isEmpty())
                << what << ": left behind after the next run: " << left.join(u' ').toStdString();
        }
    }

    // The whole sweep of one conversion.
    void Sweep(const Conversion &c) {
        Figures figures;
        // The reference: the same conversion without a fault.
        Prepare(c);
        const ProcessResult clean = RunTranscoder(Args(c), kTimeoutMs);
        ASSERT_EQ(clean.exitCode, 0) << clean.err.toStdString();
        const QString reference = WorkPath(QStringLiteral("reference.") + c.target.section(u'.', -1));
        ASSERT_TRUE(QFile::rename(WorkPath(c.target), reference));
        referenceSeconds = DecodedSeconds(reference);
        ASSERT_NEAR(referenceSeconds, kSeconds, 0.15) << "the whole conversion is not the input's length";

        // Every family of calls, then the input's reads and seeks alone.
        struct Scope {
            Family family;
            QString path;
        };
        std::vector<Scope> scopes;
        for (const Family &family : Families())
            if (family.sampled || FullSweep())
                scopes.push_back({family, QString()});
        scopes.push_back({{"read", {"EIO"}}, c.input});
        scopes.push_back({{"seek", {"EIO"}}, c.input});
        for (const Scope &scope : scopes) {
            QStringList filter{QStringLiteral("CALL=") + QString::fromUtf8(scope.family.call)};
            if (!scope.path.isEmpty())
                filter << QStringLiteral("PATH=") + WorkPath(scope.path);
            Prepare(c);
            long count = -1;
            const ProcessResult counted = RunInjected(c, filter, &count);
            ASSERT_EQ(counted.exitCode, 0) << "counting " << scope.family.call << ": " << counted.err.toStdString();
            ASSERT_GE(count, 0) << "no count of " << scope.family.call << " calls";
            const std::vector<long> points = CallPoints(count);
            figures.callPoints += static_cast<int>(points.size());
            for (long n : points) {
                for (const QString &error : Errnos(scope.family)) {
                    Prepare(c);
                    const ProcessResult r = RunInjected(
                        c, filter + QStringList{QStringLiteral("NTH=%1").arg(n), QStringLiteral("ERRNO=") + error});
                    const std::string what = std::string(c.name) + ": " + scope.family.call + " " + std::to_string(n) +
                                             "/" + std::to_string(count) + " " + error.toStdString() +
                                             (scope.path.isEmpty() ? "" : " on " + scope.path.toStdString());
                    Check(c, r, what, error == QStringLiteral("EINTR") && scope.family.retriesInterrupt, figures);
                    if (HasFatalFailure())
                        return;
                }
            }
        }
        std::printf("%s: %d runs at %d call points: %d failed with the old target kept, %d completed, %d left a "
                    "partial file that the next run removed\n",
                    c.name, figures.runs, figures.callPoints, figures.failedRuns, figures.completedRuns,
                    figures.leftovers);
    }

    static QTemporaryDir *media;
    QTemporaryDir work;
    double referenceSeconds = 0;
};
QTemporaryDir *TranscoderFaultSweep::media = nullptr;

// The window's two directions: a plain decode from AMR, the AMR command to it.
TEST_F(TranscoderFaultSweep, AmrToMp3OverAnExistingTarget) {
    Sweep({"AMR to MP3", QStringLiteral("voice.amr"), QStringLiteral("target.mp3"), {}});
}

TEST_F(TranscoderFaultSweep, Mp3ToAmrOverAnExistingTarget) {
    Sweep({"MP3 to AMR",
           QStringLiteral("voice.mp3"),
           QStringLiteral("target.amr"),
           {"-ac", "1", "-ab", "8", "-ar", "8000", "-f", "amr", "-acodec", "amr_nb"}});
}

// Each read of the input failed in turn: the job fails, the target is kept.
// (Before, a failed read was taken for the end of the input: exit 0 and a
// short target.)
TEST_F(TranscoderFaultSweep, AFailedInputReadFailsTheJobAndKeepsTheTarget) {
    const Conversion c{"AMR to MP3", QStringLiteral("voice.amr"), QStringLiteral("target.mp3"), {}};
    Prepare(c);
    long count = 0;
    const QStringList filter{QStringLiteral("CALL=read"), QStringLiteral("PATH=") + WorkPath(c.input)};
    ASSERT_EQ(RunInjected(c, filter, &count).exitCode, 0);
    ASSERT_GE(count, 2);
    for (long n = 1; n <= count; ++n) {
        Prepare(c);
        const ProcessResult r = RunInjected(c, filter + QStringList{QStringLiteral("NTH=%1").arg(n)});
        EXPECT_EQ(r.exitCode, 1) << "read " << n << " of " << count << " failed";
        EXPECT_EQ(LastLine(r.err), WorkPath(c.input) + QStringLiteral(": Input/output error"));
        EXPECT_EQ(ReadAll(WorkPath(c.target)), ReadAll(media->path() + QStringLiteral("/old.mp3")));
        EXPECT_TRUE(HiddenFiles(work.path()).isEmpty());
    }
}

} // namespace
