// SPDX-License-Identifier: GPL-3.0-or-later
// The private temporary folder, free names in it, and its removal at exit
// once nothing is left in it.
#include "app/amr_form.h"
#include "platform/app_error.h"
#include "platform/file_system.h"
#include "platform/private_temp_dir.h"
#include "platform/user_dialogs.h"
#include "playback/decoded_copy_ledger.h"
#include "support/scripted_dialogs.h"
#include "support/temp_program_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks how the per-user folder for temporary files is made and refused, how unused names in it
// are found, and when it goes away again. The fixture points TMPDIR at a fresh folder for each
// test, so the real temporary folder stays untouched. Its constructor body runs after the members
// are built, so the form already exists when TMPDIR changes, and the tests count on the folder
// being looked up at the call. Tests about names first ask the form for the folder, which creates
// it, then plant files to make names taken. The exit tests claim and release copies for two owners
// sharing that folder.
class TempNames : public ::testing::Test {
protected:
    TempNames() {
        oldTmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    }
    ~TempNames() override { qputenv("TMPDIR", oldTmpdir); }

    QString PrivateDir() const { return tmp.path() + QStringLiteral("/sibrelo-%1/").arg(geteuid()); }
    // Leaves an empty file, emptying one that exists. A failed ASSERT_TRUE returns from this
    // helper alone, so the calling test is marked failed but runs on.
    static void Touch(const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    }
    // The 8 hexadecimal digits that stand between prefix and suffix, or -1.
    static int64_t Counter(const QString &name, const QString &prefix, const QString &suffix) {
        // Both ends are escaped because they hold paths and dots, and the anchoring rejects
        // anything before or after the expected shape.
        const QRegularExpression shape(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(prefix) + QStringLiteral("([0-9A-F]{8})") + QRegularExpression::escape(suffix)));
        const auto match = shape.match(name);
        // The 64-bit result keeps -1 apart from the digits: FFFFFFFF comes back as 4294967295.
        return match.hasMatch() ? int64_t(match.captured(1).toUInt(nullptr, 16)) : -1;
    }

    // Writes a number the way Counter expects it, padded and in capitals: 0x1a2b becomes 00001A2B.
    static QString Hex(uint32_t value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper(); }

    QByteArray oldTmpdir;
    QTemporaryDir tmp;
    TempProgramDir programDir;
    ScriptedDialogs dialogs;
    TAMRForm form;
};

} // namespace

TEST_F(TempNames, TheTemporaryFolderIsPrivateToTheUser) {
    EXPECT_EQ(form.GetTempDirectory(), PrivateDir());
    struct stat st {};
    ASSERT_EQ(lstat(QFile::encodeName(PrivateDir()).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(form.GetTempDirectory(), PrivateDir()) << "an existing private folder is used again";

    qputenv("TMPDIR", QFile::encodeName(tmp.path() + QStringLiteral("//")));
    EXPECT_EQ(form.GetTempDirectory(), PrivateDir()) << "no doubled '/'";
}

TEST_F(TempNames, AFolderThatIsNotTheUsersAloneIsRefused) {
    QTemporaryDir elsewhere;
    // Without its trailing '/', the path names the entry itself; with it, a symbolic link would be
    // followed and a plain file could not be named.
    const QByteArray privateDir = QFile::encodeName(PrivateDir().chopped(1));
    struct Case {
        const char *what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"a symbolic link to a folder of the user's",
         [&] { ASSERT_EQ(symlink(QFile::encodeName(elsewhere.path()).constData(), privateDir.constData()), 0); }},
        {"a dangling symbolic link", [&] { ASSERT_EQ(symlink("/nonexistent/sibrelo", privateDir.constData()), 0); }},
        {"a plain file", [&] { Touch(PrivateDir().chopped(1)); }},
        {"a folder others can write to",
         [&] {
             ASSERT_EQ(mkdir(privateDir.constData(), 0700), 0);
             // The mode is set separately because mkdir's is cut by the umask: under 022, asking
             // for 0777 would give 0755, which others can't write to.
             ASSERT_EQ(chmod(privateDir.constData(), 0777), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        EXPECT_EQ(form.GetTempDirectory(), QString());
        EXPECT_EQ(platform::PrivateTempDir(), QString());
        // The results are ignored, since each plant needs a different call: this one clears the
        // real folder, while unlink takes the links and the plain file. A plant left over would
        // make the next case's own planting fail.
        QDir(PrivateDir()).removeRecursively();
        unlink(privateDir.constData());
        rmdir(privateDir.constData());
    }
    EXPECT_EQ(form.GetTempDirectory(), PrivateDir()) << "usable again once the plant is gone";
}

TEST_F(TempNames, AFolderOwnedByAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const QByteArray privateDir = QFile::encodeName(PrivateDir().chopped(1));
    // The mode is the accepted 0700, so the owner is the one thing left to refuse.
    ASSERT_EQ(mkdir(privateDir.constData(), 0700), 0);
    ASSERT_EQ(chown(privateDir.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(form.GetTempDirectory(), QString());
}

TEST_F(TempNames, FreeNamesFromTheTickCountUpwards) {
    const QString dir = form.GetTempDirectory();
    ASSERT_FALSE(dir.isEmpty());
    QTemporaryDir other;
    const QString dotted = other.path() + QStringLiteral("/dir.x/");
    ASSERT_TRUE(QDir().mkpath(dotted));
    for (const QString taken : {"voice.mp3", "voice", "a.b.mp3", "v*x.mp3"})
        Touch(dir + taken);
    Touch(dotted + QStringLiteral("voice"));

    struct Case {
        QString name;
        QString same;   // the answer when the name is free, else empty
        QString prefix; // else the answer's shape: prefix, 8 digits, suffix
        QString suffix;
    };
    // A bare name is answered inside the private folder, a name with a path stays in its own. The
    // digits go before the last dot of the file name, not a dot in the folder (dir.x), and a name
    // without an extension gains a closing dot. In a taken name with '*', the digits replace the
    // star; a free one keeps it.
    const Case cases[] = {
        {"free.mp3", dir + "free.mp3", {}, {}},
        {dotted + "free.mp3", dotted + "free.mp3", {}, {}},
        {"voice.mp3", {}, dir + "voice", ".mp3"},
        {dir + "voice.mp3", {}, dir + "voice", ".mp3"},
        {"voice", {}, dir + "voice", "."},
        {"a.b.mp3", {}, dir + "a.b", ".mp3"},
        {dotted + "voice", {}, dotted + "voice", "."},
        {"v*x.mp3", {}, dir + "v", "x.mp3"},
        {"w*x.mp3", dir + "w*x.mp3", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The two readings bracket the tick count the call can have started from.
        const uint32_t before = platform::GetTickCount();
        const QString answer = form.MakeUniqueFileName(c.name);
        const uint32_t after = platform::GetTickCount();
        if (!c.same.isEmpty()) {
            EXPECT_EQ(answer, c.same);
            continue;
        }
        const int64_t counter = Counter(answer, c.prefix, c.suffix);
        ASSERT_GE(counter, 0) << answer.toStdString();
        // Unsigned subtraction keeps this right when the tick count wraps: with before FFFFFFF0,
        // after 00000005 and counter 00000002, it compares 18 with 21. A counter below before
        // would give a huge difference and fail.
        EXPECT_LE(uint32_t(counter) - before, after - before) << "the first free value from the tick count on";
        EXPECT_FALSE(platform::FileExists(answer));
    }
}

TEST_F(TempNames, WithoutATemporaryFolderANameStaysRelative) {
    QTemporaryDir elsewhere;
    ASSERT_EQ(symlink(QFile::encodeName(elsewhere.path()).constData(),
                      QFile::encodeName(PrivateDir().chopped(1)).constData()),
              0);
    ASSERT_EQ(form.GetTempDirectory(), QString());
    EXPECT_EQ(form.MakeUniqueFileName(QStringLiteral("no-such-name.mp3")), QStringLiteral("no-such-name.mp3"));
}

TEST_F(TempNames, AllTenThousandAndOneCandidatesTaken) {
    const QString dir = form.GetTempDirectory();
    ASSERT_FALSE(dir.isEmpty());
    Touch(dir + QStringLiteral("voice.mp3"));
    // Take every name from now to beyond the call's 10,001 tries, whatever
    // the clock does while the files are made.
    uint32_t from = platform::GetTickCount();
    uint32_t to = from;
    for (;;) {
        // The tries reach 10,000 past the call's starting tick; the other 2,000 allow for time
        // passing between this check and the call.
        const uint32_t needed = platform::GetTickCount() + 10000u + 2000u;
        // Distances from the start are compared, not the values, so a wrapping tick count does no
        // harm. The first pass fills 15,000 names; if that took at most 3,000 ticks, the second
        // pass finds enough and stops, otherwise it adds more.
        if (needed - from <= to - from)
            break;
        for (; to != needed + 3000u; ++to)
            Touch(dir + QStringLiteral("voice%1.mp3").arg(Hex(to)));
    }
    try {
        form.MakeUniqueFileName(QStringLiteral("voice.mp3"));
        FAIL() << "no error";
    } catch (const platform::AppError &error) {
        const QString expected =
            QStringLiteral("Can't create temp file \"") + dir + QStringLiteral("voice{UniqueID}.mp3\".");
        EXPECT_EQ(error.text, expected);
        EXPECT_EQ(platform::ErrorBoxText(error.text), expected) << "no second full stop";
    }
    // One free name among them is found.
    const uint32_t freed = platform::GetTickCount() + 5000u;
    QFile::remove(dir + QStringLiteral("voice%1.mp3").arg(Hex(freed)));
    EXPECT_EQ(Counter(form.MakeUniqueFileName(QStringLiteral("voice.mp3")), dir + "voice", ".mp3"), int64_t(freed));
}

TEST_F(TempNames, AWindowsExitRemovesThePrivateFolderOnlyWhenNothingIsLeftInIt) {
    const QString dir = form.GetTempDirectory();
    ASSERT_FALSE(dir.isEmpty());
    // The claim records the name the callback gives but doesn't create the file, hence the Touch
    // after it.
    const QString copy = playback::ClaimDecodedCopy(form, dir, [&] { return dir + QStringLiteral("voice.mp3"); });
    Touch(copy);

    // Another window ends while this one's ledger and copy lie in the folder.
    QObject otherWindow;
    // This owner has claimed nothing, yet its release still tries to remove the folder; what the
    // form has in there must prevent that.
    playback::ReleaseDecodedCopies(otherWindow);
    EXPECT_TRUE(QFile::exists(copy));

    // A file of someone else's keeps the folder when this window ends.
    Touch(dir + QStringLiteral("kept.mp3"));
    playback::ReleaseDecodedCopies(form);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("kept.mp3")));

    ASSERT_TRUE(QFile::remove(dir + QStringLiteral("kept.mp3")));
    // The form has already released its copies, so the removal has to work from another owner's
    // release too.
    playback::ReleaseDecodedCopies(otherWindow);
    EXPECT_FALSE(QFileInfo::exists(dir)) << "the emptied folder is removed";
}

TEST_F(TempNames, AClaimMakesAgainThePrivateFolderAnotherWindowsExitRemoved) {
    const QString dir = form.GetTempDirectory();
    ASSERT_FALSE(dir.isEmpty());
    // Between the folder's making and the claim another window ends and
    // removes it, empty as it still is.
    QObject otherWindow;
    playback::ReleaseDecodedCopies(otherWindow);
    ASSERT_FALSE(QFileInfo::exists(dir));

    // The callback gets the old path, so the claim succeeds only if the folder is back by the time
    // the ledger is written.
    const QString copy =
        playback::ClaimDecodedCopy(form, dir, [&] { return form.MakeUniqueFileName(dir + "voice.mp3"); });
    EXPECT_EQ(copy, dir + QStringLiteral("voice.mp3"));
    // The ledger's name starts with a dot, so it is listed only with QDir::Hidden. One entry also
    // shows that the claimed copy itself is not there yet.
    const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(entries.size(), 1) << entries.join(u' ').toStdString();
    EXPECT_TRUE(entries.front().startsWith(QStringLiteral(".decoded-copies-")))
        << "the window's ledger keeps the folder";
    playback::ReleaseDecodedCopies(otherWindow);
    EXPECT_TRUE(QFileInfo(dir).isDir());
}
