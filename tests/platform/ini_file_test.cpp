// SPDX-License-Identifier: GPL-3.0-or-later
// The INI layer: the read rules of the profile functions, writes that leave
// every other line as it was, and one flush through a temporary file.
#include "platform/app_error.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::IniFile;

namespace {

// The tests put raw bytes at one path in a temporary folder of their own, drive an IniFile over
// them, and compare the values read or the exact bytes on disk. Writes stay in the IniFile object
// until Flush, so a test can look at the file before and after that call. A second IniFile on the
// same path shows what a later reader would get. Some tests turn that path into a directory, or
// hang another store below it, to make reading or flushing fail.
class IniFileTest : public ::testing::Test {
protected:
    // The file is opened without text translation, so "\r\n", stray bytes and byte-order marks
    // land exactly as given. The QFile closes on return, which puts the content on disk before an
    // IniFile reads it.
    QString Write(const QByteArray &content) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
    // A file that cannot be opened gives an empty array, the same as an empty file.
    QByteArray Read() const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Hidden is needed because the temporary files' names start with a dot; AllEntries also lists
    // a directory that stands where the store should be.
    QStringList Entries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    QString path = dir.path() + QStringLiteral("/store.ini");
};

TEST_F(IniFileTest, ReadsLikeTheProfileFunctions) {
    // Blanks around section names, keys and values are trimmed, but one enclosing pair of quotes
    // protects the blanks inside it. Just that one pair is removed: ""twice"" reads as "twice"
    // with its inner quotes, and file3, with no closing quote, keeps its opening one. A line
    // splits at its first equals sign, so file4 gives a=b=c.
    Write("; comment=not a key\r\n"
          "top=before any section\n"
          "[Other]\n"
          "count=99\n"
          "  [ FILES ]  \r\n"
          "  Count  =  3  \r\n"
          "file1=\"  quoted with blanks  \"\n"
          "file2=\"\"twice\"\"\n"
          "file3=\"only at the start\n"
          "File1=second spelling is not read\n"
          "file4=a=b=c\n"
          "no equals sign\n"
          "[files]\n"
          "file5=second section of the same name is not read\n");
    const IniFile ini(path);
    // An expected "<default>" means the key was not found. That holds for file5 too, since the
    // lookup uses the first [files] section alone.
    struct Case {
        const char *section, *key, *expected;
    } cases[] = {
        {"files", "count", "3"},
        {"FILES", "COUNT", "3"},
        {"files", "file1", "  quoted with blanks  "},
        {"files", "file2", "\"twice\""},
        {"files", "file3", "\"only at the start"},
        {"files", "file4", "a=b=c"},
        {"files", "file5", "<default>"},
        {"files", "no equals sign", "<default>"},
        {"other", "count", "99"},
        {"missing", "count", "<default>"},
        {"files", "; comment", "<default>"},
    };
    // Twice: the first reads scan the lines, later ones use the key index.
    for (int pass = 0; pass < 2; ++pass)
        for (const Case &c : cases)
            EXPECT_EQ(
                ini.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QStringLiteral("<default>")),
                QString::fromUtf8(c.expected))
                << c.section << "/" << c.key << " pass " << pass;
    // Listing a section differs from looking up a key: it keeps the file's order and spelling and
    // also returns File1, the duplicate that ReadString passes over. The line without an equals
    // sign is left out.
    QStringList lines;
    for (const IniFile::Entry &entry : ini.ReadSectionValues(QStringLiteral("Files")))
        lines.append(entry.key + u'=' + entry.value);
    EXPECT_EQ(lines, (QStringList{"Count=3", "file1=  quoted with blanks  ", "file2=\"twice\"",
                                  "file3=\"only at the start", "File1=second spelling is not read", "file4=a=b=c"}));
}

TEST_F(IniFileTest, MissingOrUnreadableFileReadsAsEmpty) {
    EXPECT_EQ(IniFile(path).ReadString("files", "count", "d"), "d");
    // The path now exists but cannot be read as a file; building the object must still not throw.
    ASSERT_TRUE(QDir().mkdir(path)); // a directory where the file should be
    EXPECT_EQ(IniFile(path).ReadString("files", "count", "d"), "d");
}

TEST_F(IniFileTest, WritesReplaceInPlaceOrAppendAndLeaveOtherLinesAsTheyWere) {
    // Line endings are mixed and the last value is not valid UTF-8, so decoding and re-encoding
    // untouched lines would show up as changed bytes.
    const QByteArray before = "\xEF\xBB\xBF; kept comment\r\n"
                              "[files]\r\n"
                              "COUNT = 7 \r\n"
                              "odd line without equals\r\n"
                              "file1=old\r\n"
                              "\r\n"
                              "[other]\n"
                              "file1=untouched\n"
                              "\n"
                              "\n"
                              "[last]\n"
                              "x=\xff\xfe not UTF-8\n"; // no blank line at the end
    Write(before);
    IniFile ini(path);
    // Matches "COUNT = 7 \r\n" despite the letter case. The whole line is rebuilt as "COUNT=2\n",
    // so it loses its blanks and its carriage return.
    ini.WriteInteger("Files", "count", 2);
    // A new key goes after the section's last line that is not blank, here between file1 and the
    // blank line before [other].
    ini.WriteString("files", "file2", "new");
    ini.WriteString("other", "file2", "appended before the blank lines");
    // An unknown section is added at the end of the file, with a blank line put before it because
    // the file does not end with one.
    ini.WriteString("third", "k", "v");
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(Read(), before) << "nothing reaches the disk before the flush";
    ini.Flush();
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(Read(), QByteArray("\xEF\xBB\xBF; kept comment\r\n"
                                 "[files]\r\n"
                                 "COUNT=2\n"
                                 "odd line without equals\r\n"
                                 "file1=old\r\n"
                                 "file2=new\n"
                                 "\r\n"
                                 "[other]\n"
                                 "file1=untouched\n"
                                 "file2=appended before the blank lines\n"
                                 "\n"
                                 "\n"
                                 "[last]\n"
                                 "x=\xff\xfe not UTF-8\n"
                                 "\n"
                                 "[third]\n"
                                 "k=v\n"));
}

// A replaced value leaves its key spelled as the file spells it, whatever
// letter case the writer uses; a new key takes the writer's spelling.
TEST_F(IniFileTest, AReplacedValueKeepsItsKeysSpelling) {
    struct Case {
        const char *line; // in the file
        const char *key;  // as written
        const char *value;
        const char *written; // the line after the flush
    } cases[] = {
        {"COUNT=5", "count", "3", "COUNT=3"},          {"File1=/old/a.amr", "file1", "/new/b.amr", "File1=/new/b.amr"},
        {"  fIlE2 = x ", "FILE2", "y", "fIlE2=y"},     {"count=5", "COUNT", "3", "count=3"},
        {"other=1", "Count", "3", "other=1\nCount=3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The section is spelled three ways here: Files in the file, files for the write and FILES
        // for the read back. All must mean the same section.
        Write(QByteArray("[Files]\n") + c.line + "\n");
        IniFile ini(path);
        ini.WriteString("files", QString::fromUtf8(c.key), QString::fromUtf8(c.value));
        ini.Flush();
        EXPECT_EQ(Read(), QByteArray("[Files]\n") + c.written + "\n");
        EXPECT_EQ(IniFile(path).ReadString("FILES", QString::fromUtf8(c.key), "d"), QString::fromUtf8(c.value));
    }
}

// Writing count a second time changes its line where it stands, so it stays ahead of file1 and
// file2. In a new file the section header comes first, with no blank line above it.
TEST_F(IniFileTest, CreatesTheFileWithKeysInWriteOrder) {
    IniFile ini(path);
    ini.WriteInteger("files", "count", 2);
    ini.WriteString("files", "file1", "/a/x.amr");
    ini.WriteString("files", "file2", "/b/y.amr");
    ini.WriteInteger("files", "count", 3);
    ini.Flush();
    EXPECT_EQ(Read(), QByteArray("[files]\ncount=3\nfile1=/a/x.amr\nfile2=/b/y.amr\n"));
    EXPECT_EQ(Entries(), QStringList{"store.ini"}) << "no temporary file is left";
}

TEST_F(IniFileTest, EveryWrittenValueReadsBackWhole) {
    // 5,006 characters: 1 for the slash, 500 times 10, and 5 for the file name. A fixed-size
    // buffer or a length limit below that would cut it.
    const QString longValue = QStringLiteral("/") + QString(QStringLiteral("abcdefghi/")).repeated(500) + "x.amr";
    // Most of these would change under the read rules if written bare: outer blanks would be
    // trimmed, and a value of just two quotes would read as empty.
    const QStringList values = {
        QStringLiteral(" leading blank"),
        QStringLiteral("trailing blank "),
        QStringLiteral("\tboth\t"),
        QStringLiteral("\"enclosed in quotes\""),
        QStringLiteral("\""),
        QStringLiteral("\"\""),
        QStringLiteral("key=value; [not a section]"),
        QStringLiteral("ünïcödé 录音 🎵"),
        // U+FEFF, which a UTF-8 decoder drops as a byte-order mark at the
        // start of what it decodes.
        QStringLiteral("\uFEFF/leading mark.amr"),
        QStringLiteral("\uFEFF\uFEFF/two marks.amr"),
        QStringLiteral("\uFEFF"),
        QStringLiteral("\uFEFF trailing blank "),
        QStringLiteral("/mark\uFEFFinside and at the end\uFEFF"),
        QString(),
        longValue,
    };
    {
        IniFile ini(path);
        for (int i = 0; i < values.size(); ++i)
            ini.WriteString("files", QStringLiteral("file%1").arg(i), values[i]);
        ini.Flush();
    }
    // A fresh object can get the values from the disk alone. The "<default>" also tells an empty
    // value that was stored from a key that was lost.
    const IniFile reread(path);
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(reread.ReadString("files", QStringLiteral("file%1").arg(i), "<default>"), values[i]) << i;
}

TEST_F(IniFileTest, OnlyTheMarkAtTheStartOfTheFileIsSkipped) {
    const QByteArray content = "\xEF\xBB\xBF[files]\nfile1=\"\xEF\xBB\xBF/quoted.amr\"\nfile2=/plain.amr\n";
    Write(content);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("files", "file1", "<default>"), QStringLiteral("\uFEFF/quoted.amr"));
    EXPECT_EQ(ini.ReadString("files", "file2", "<default>"), QStringLiteral("/plain.amr"));
    // Serialize gives the text with pending writes included, so this test needs no flush.
    EXPECT_EQ(ini.Serialize(), content) << "the file keeps its mark";
    // The new value starts with a mark, so it is written in quotes, which keep the mark from
    // standing first in the value's text.
    ini.WriteString("files", "file2", QStringLiteral("\uFEFF/now marked.amr"));
    EXPECT_EQ(ini.Serialize(), QByteArray("\xEF\xBB\xBF[files]\nfile1=\"\xEF\xBB\xBF/quoted.amr\"\n"
                                          "file2=\"\xEF\xBB\xBF/now marked.amr\"\n"));
}

TEST_F(IniFileTest, LineBreaksCannotForgeLines) {
    IniFile ini(path);
    // Written as it stands, the first value would come back as two entries, file1=a and
    // file9=/etc/passwd.
    for (const QString &value : {QStringLiteral("a\nfile9=/etc/passwd"), QStringLiteral("a\rb")}) {
        try {
            ini.WriteString("files", "file1", value);
            ADD_FAILURE() << "accepted a line break";
        } catch (const platform::AppError &error) {
            EXPECT_EQ(error.text, "Unable to write to " + path);
        }
    }
    // Lines split at the first equals sign, so this key would read back as file1 with the value
    // "x=v".
    EXPECT_THROW(ini.WriteString("files", "file1=x", "v"), platform::AppError);
    EXPECT_THROW(ini.WriteString("fi]les", "k", "v"), platform::AppError);
    // A leading U+FEFF would be read as a byte-order mark: "\uFEFFfile1" as file1.
    EXPECT_THROW(ini.WriteString("files", QStringLiteral("\uFEFFfile1"), "v"), platform::AppError);
    EXPECT_THROW(ini.WriteString(QStringLiteral("\uFEFFfiles"), "file1", "v"), platform::AppError);
    // A refused write must leave nothing pending, or a later Flush would replace the file for no
    // change.
    EXPECT_FALSE(ini.Modified());
}

TEST_F(IniFileTest, NothingWrittenMeansTheFileIsNotTouched) {
    Write("[files]\ncount=1\n");
    struct stat before {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &before), 0);
    IniFile ini(path);
    (void)ini.ReadString("files", "count", "");
    ini.Flush();
    struct stat after {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &after), 0);
    // A flush that replaced the file through a rename would give it another inode; the
    // modification times below catch a rewrite in place.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);

    // The same rule for a store that does not exist: without a write, Flush must not create it.
    IniFile fresh(dir.path() + QStringLiteral("/never.ini"));
    fresh.Flush();
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/never.ini")));
}

TEST_F(IniFileTest, FlushKeepsTheFileMode) {
    Write("[files]\n");
    // The flush puts a new file in place of the old one, so the mode has to be carried over. 0640
    // differs from 0600 and from the 0644 that a plain create gives under umask 022, so a default
    // would not pass by chance.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0640), 0);
    IniFile ini(path);
    ini.WriteInteger("files", "count", 1);
    ini.Flush();
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Both failures hold for root too: rename() cannot put a file over a
// directory, and no file can be made below a path that is a file.
TEST_F(IniFileTest, FailedFlushRaisesAndLeavesNoTrace) {
    ASSERT_TRUE(QDir().mkdir(path));
    IniFile ontoDirectory(path);
    // The write itself succeeds, as it changes memory alone; the error comes from Flush.
    ontoDirectory.WriteInteger("files", "count", 1);
    try {
        ontoDirectory.Flush();
        ADD_FAILURE() << "flush over a directory succeeded";
    } catch (const platform::AppError &error) {
        EXPECT_EQ(error.text, "Unable to write to " + path);
    }
    EXPECT_EQ(Entries(), QStringList{"store.ini"}) << "the temporary file is removed";

    // The directory has to go first, because Write needs to create a plain file at the same path.
    ASSERT_TRUE(QDir(path).removeRecursively());
    Write("[files]\ncount=5\n"); // a file where the store's folder should be
    IniFile belowAFile(path + QStringLiteral("/store.ini"));
    belowAFile.WriteInteger("files", "count", 1);
    EXPECT_THROW(belowAFile.Flush(), platform::AppError);
    EXPECT_EQ(Read(), QByteArray("[files]\ncount=5\n"));
}

// A flush clears the temporary files that killed flushes of the same store
// left (nobody holds them locked) and nothing else: not the file of a flush
// in progress elsewhere, not another store's, not a user's file.
TEST_F(IniFileTest, FlushSweepsTheTemporaryFilesOfKilledFlushes) {
    // Both names end in exactly six letters or digits after ".part-". The names in others each
    // miss the pattern in one way: another store's name, no leading dot, a suffix of three
    // characters, or something after the six.
    const QStringList killed = {".store.ini.part-a1B2c3", ".store.ini.part-ZZZZZZ"};
    const QString inProgress = QStringLiteral(".store.ini.part-LIVE99");
    const QStringList others = {".other.ini.part-a1B2c3", "store.ini.backup", "store.ini.a1B2c3", ".store.ini.part-abc",
                                ".store.ini.part-a1B2c3.old"};
    for (const QString &name : killed + others + QStringList{inProgress}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left behind");
    }
    // flock belongs to the open file description, so this lock conflicts with the one the sweep
    // tries through its own descriptor, even within one process. It must be held until Flush has
    // returned, or the file would count as left by a killed flush.
    const int held = ::open(QFile::encodeName(dir.filePath(inProgress)).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    IniFile ini(path);
    ini.WriteInteger("files", "count", 1);
    ini.Flush();
    ::close(held);

    QStringList expected = others + QStringList{inProgress, QStringLiteral("store.ini")};
    // Both lists are sorted the same way, so the comparison does not depend on the order in which
    // QDir returns names.
    expected.sort();
    QStringList entries = Entries();
    entries.sort();
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(Read(), QByteArray("[files]\ncount=1\n"));
}

} // namespace
