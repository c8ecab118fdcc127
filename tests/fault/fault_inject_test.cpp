// SPDX-License-Identifier: GPL-3.0-or-later
// The fault injector on an ordinary program (dd, which reads and writes with
// plain calls): it counts the calls a
// program makes, fails exactly the chosen one with the chosen errno, and
// leaves alone calls and programs outside its filters.
#include "support/fault_sweep.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the real dd and mv programs under the fault injector and checks how they end. SetUp makes a
// temporary folder with a short input file; a test then gives RunWith a command and a list of
// KEY=value settings, and gets back an Outcome with the exit code, the standard error text and the
// injector's report. The report ends in two numbers, the calls that matched the filters and the
// calls that were failed. Settings without NTH count calls and fail none.
struct Outcome {
    int exitCode = -1;
    QString errorText;
    QString report;
};

class FaultInject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        input = dir.filePath(QStringLiteral("input.txt"));
        output = dir.filePath(QStringLiteral("output.txt"));
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The words are flushed when the local QFile is destroyed at the end of SetUp, so a
        // program started by a test finds the whole file.
        file.write("some words\n");
    }

    Outcome RunWith(const QString &program, const QStringList &arguments, const QStringList &settings) {
        // A new report name for each run keeps a second RunWith in the same test from reading the
        // first run's report.
        const QString reportPath = dir.filePath(QStringLiteral("report-%1").arg(++runs));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The tests look for English error texts, and LC_ALL outranks the other locale variables,
        // so the machine's language does not matter.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        process.setProcessEnvironment(InjectorEnvironment(environment, settings, reportPath));
        process.setStandardOutputFile(dir.filePath(QStringLiteral("stdout")));
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        Outcome run;
        // A process ended by a signal has no exit code of its own; -1 marks it, which a normal
        // exit (0 to 255) cannot give.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.errorText = QString::fromUtf8(process.readAllStandardError());
        QFile report(reportPath);
        // A missing report is not a failure here: the text stays empty, and the test with a
        // foreign EXE expects just that.
        if (report.open(QIODevice::ReadOnly)) {
            run.report = QString::fromUtf8(report.readAll()).trimmed();
        }
        return run;
    }

    QTemporaryDir dir;
    // status=none silences dd's transfer statistics, so errorText holds its error messages. The
    // paths go to the process without a shell and need no quoting.
    QStringList Copy() const { return {"if=" + input, "of=" + output, QStringLiteral("status=none")}; }

    QString input;
    QString output;
    int runs = 0;
};

TEST_F(FaultInject, CountsTheCallsOfOneFamilyWithoutFailingAny) {
    // PATH narrows the count to the input file; without it, reads made while the program starts,
    // such as those of shared libraries, could count too.
    const Outcome run = RunWith(QStringLiteral("dd"), Copy(), {QStringLiteral("CALL=read"), "PATH=" + input});
    EXPECT_EQ(run.exitCode, 0) << run.errorText.toStdString();
    // One read brings the words, the next finds the end.
    EXPECT_EQ(run.report, QStringLiteral("dd read 2 0"));
}

TEST_F(FaultInject, FailsTheChosenCallWithTheChosenError) {
    struct Case {
        const char *call;
        const char *nth;
        const char *error;
        const char *said;
    };
    // The second read is the one that would find the end, so it fails after the words have already
    // arrived. ENOSPC is no natural result of opening a file for reading, which shows that the
    // message follows the ERRNO setting.
    const Case cases[] = {
        {"read", "1", "EIO", "Input/output error"},
        {"read", "2", "EIO", "Input/output error"},
        {"open", "1", "EACCES", "Permission denied"},
        {"open", "1", "ENOSPC", "No space left on device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.nth + " " + c.error);
        const Outcome run =
            RunWith(QStringLiteral("dd"), Copy(),
                    {QStringLiteral("CALL=") + QLatin1String(c.call), QStringLiteral("NTH=") + QLatin1String(c.nth),
                     QStringLiteral("ERRNO=") + QLatin1String(c.error), "PATH=" + input});
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.errorText.contains(QLatin1String(c.said))) << run.errorText.toStdString();
        // The leading space makes this exactly one failed call: a report ending in 11 or 21 does
        // not match.
        EXPECT_TRUE(run.report.endsWith(QStringLiteral(" 1"))) << run.report.toStdString();
    }
}

TEST_F(FaultInject, WritesAndRenamesFailToo) {
    const QString target = dir.filePath(QStringLiteral("moved.txt"));
    // The errno matters: mv answers EXDEV by copying the file and deleting the source, while
    // EACCES makes it give up and leave the input where it was.
    Outcome run = RunWith(QStringLiteral("mv"), {input, target},
                          {QStringLiteral("CALL=rename"), QStringLiteral("NTH=1"), QStringLiteral("ERRNO=EACCES")});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(QFile::exists(input));
    EXPECT_FALSE(QFile::exists(target));

    // PATH names the output here, so the failed write is the one that copies the data, and dd can
    // still write its message to standard error.
    run = RunWith(
        QStringLiteral("dd"), Copy(),
        {QStringLiteral("CALL=write"), QStringLiteral("NTH=1"), QStringLiteral("ERRNO=ENOSPC"), "PATH=" + output});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errorText.contains(QLatin1String("No space left on device"))) << run.errorText.toStdString();
}

TEST_F(FaultInject, CallsAndProgramsOutsideTheFiltersPassUntouched) {
    // Another path: counted nowhere, so the first read is not failed.
    Outcome run =
        RunWith(QStringLiteral("dd"), Copy(),
                {QStringLiteral("CALL=read"), QStringLiteral("NTH=1"), QStringLiteral("PATH=/no/such/folder")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.report, QStringLiteral("dd read 0 0"));

    // Another program: no counting, no failing, no report.
    run = RunWith(QStringLiteral("dd"), Copy(),
                  {QStringLiteral("CALL=read"), QStringLiteral("NTH=1"), QStringLiteral("EXE=/Sibrelo.dll")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.report.isEmpty());
}

} // namespace
