// SPDX-License-Identifier: GPL-3.0-or-later
// The transcoder's files, its argument vectors, and the text and size
// helpers of the job runner.
#include "job_fixture.h"

#include "platform/app_error.h"
#include "transcode/transcoder_command.h"

#include <QDir>
#include <QFile>

TEST(TranscoderCommand, ArgumentVectorsOfBothForms) {
    const QString dir = QStringLiteral("/opt/sibrelo/");
    EXPECT_EQ(PlainDecodeCommand(dir, QStringLiteral("/in/a.amr"), QStringLiteral("/tmp/a.mp3")),
              (QStringList{"/opt/sibrelo/Sibrelo.dll", "-y", "-i", "/in/a.amr", "/tmp/a.mp3"}));
    EXPECT_EQ(ToAmrCommand(dir, QStringLiteral("/in/a.wav"), QStringLiteral("/out/a.amr")),
              (QStringList{"/opt/sibrelo/Sibrelo.dll", "-y", "-i", "/in/a.wav", "-ac", "1", "-ab", "8", "-ar", "8000",
                           "-f", "amr", "-acodec", "amr_nb", "/out/a.amr"}));
}

// File names that would add or change arguments if the command were ever
// joined into one text and split again, or handed to a shell.
TEST_F(TranscoderJob, HostileFileNamesArriveWhole) {
    // Relative names, so that an argument can begin with "-"; the child
    // shares our working directory.
    struct WorkingDirectory {
        // Holds the old directory before setCurrent() below changes it. The destructor goes back
        // even when an ASSERT returns early, and before the fixture deletes its temporary
        // directory.
        const QString previous = QDir::currentPath();
        ~WorkingDirectory() { QDir::setCurrent(previous); }
    } restore;
    ASSERT_TRUE(QDir::setCurrent(dir.Path()));
    const QString input = QStringLiteral("-y \"in put\" 'q' $(touch x)\n-i.amr");
    const QString output = QStringLiteral("-f amr\n\"o\" ;out \u00E9.mp3");
    const QString argvDump = dir.Path() + QStringLiteral("argv");
    WriteScript(input,
                {QStringLiteral("argv ") + argvDump, QStringLiteral("create decoded"), QStringLiteral("exit 0")});

    for (const bool toAmr : {false, true}) {
        SCOPED_TRACE(toAmr ? "to AMR" : "plain decode");
        // Without this, the second round could pass on the file the first one left.
        QFile::remove(output);
        const QStringList command =
            toAmr ? ToAmrCommand(form->FAppDir, input, output) : PlainDecodeCommand(form->FAppDir, input, output);
        Launch(toAmr ? JobKind::ToAmr : JobKind::FromAmr, input, output);
        RunToVerdict();
        // Each argument, the program path included, ends with a zero byte. No argument can contain
        // that byte, so a split or joined argument changes the dump.
        QByteArray expected;
        for (const QString &arg : command)
            expected += QFile::encodeName(arg) + '\0';
        EXPECT_EQ(ReadAll(argvDump), expected);
        EXPECT_EQ(ReadAll(output), QByteArray("decoded"));
    }
    // Only a shell that expanded $(touch x) would have made this file.
    EXPECT_FALSE(QFile::exists(QStringLiteral("x")));
}

TEST_F(TranscoderJob, DecoderFilesExistNeedsAllFourAsFiles) {
    EXPECT_TRUE(form->DecoderFilesExist());
    for (const char *name : {"Sibrelo.dll", "avcodec.dll", "avformat.dll", "avutil.dll"}) {
        SCOPED_TRACE(name);
        const QString path = dir.Path() + QLatin1String(name);
        const QString aside = path + QStringLiteral(".aside");
        // Moved aside and put back, so each round lacks one name while the other three stay in
        // place.
        ASSERT_TRUE(QFile::rename(path, aside));
        EXPECT_FALSE(form->DecoderFilesExist());
        // A folder or a dangling link of that name is no file either.
        ASSERT_TRUE(QDir().mkdir(path));
        EXPECT_FALSE(form->DecoderFilesExist());
        ASSERT_TRUE(QDir().rmdir(path));
        ASSERT_TRUE(QFile::link(dir.Path() + QStringLiteral("gone"), path));
        EXPECT_FALSE(form->DecoderFilesExist());
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(aside, path));
    }
    EXPECT_TRUE(form->DecoderFilesExist());
}

TEST(PosFrom, FirstOccurrenceAtOrAfterTheStart) {
    struct Case {
        const char *find, *text;
        int32_t start, position;
    };
    // Positions count from 1, and 0 means not found. The first "time=" starts at 11 and the second
    // at 18, so a start of 11 still finds 11, 12 finds 18 and 19 finds nothing. An empty search
    // text is never found.
    const Case cases[] = {
        {"time=", "size= 1kB time=2 time=3", 1, 11},
        {"time=", "size= 1kB time=2 time=3", 11, 11},
        {"time=", "size= 1kB time=2 time=3", 12, 18},
        {"time=", "size= 1kB time=2 time=3", 19, 0},
        {"b", "abc", 3, 0},
        {"c", "abc", 3, 3},
        {"c", "abc", 4, 0},
        {"x", "abc", 1, 0},
        {"", "abc", 1, 0},
        {"a", "", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.find) + " in " + c.text + " from " + std::to_string(c.start));
        EXPECT_EQ(TAMRForm::PosFrom(QString::fromLatin1(c.find), QString::fromLatin1(c.text), c.start), c.position);
    }
}

TEST_F(TranscoderJob, FileSizeOfMeasuresOrRaises) {
    EXPECT_EQ(TAMRForm::FileSizeOf(dir.WriteFile(QStringLiteral("five"), "12345")), 5);
    // Zero is a real size, so a missing file has to be told by the exception.
    EXPECT_EQ(TAMRForm::FileSizeOf(dir.WriteFile(QStringLiteral("none"), "")), 0);
    EXPECT_THROW(TAMRForm::FileSizeOf(dir.Path() + QStringLiteral("missing")), platform::AppError);
}
