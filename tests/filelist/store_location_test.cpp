// SPDX-License-Identifier: GPL-3.0-or-later
// Where the list store lies: beside the program in a program folder of the
// user's own, and in each user's configuration folder once the install step
// has marked the program folder as installed.
#include "filelist_fixture.h"

#include "filelist/store_location.h"
#include "platform/user_config_dir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets or unsets an environment variable for the object's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char *variable, std::optional<QString> value) : name(variable) {
        if (const char *old = std::getenv(variable))
            saved = QByteArray(old);
        if (value)
            setenv(name, QFile::encodeName(*value).constData(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (saved)
            setenv(name, saved->constData(), 1);
        else
            unsetenv(name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name;
    std::optional<QByteArray> saved;
};

mode_t ModeOf(const QString &path) {
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class StoreLocationTest : public FileListTest {
protected:
    StoreLocationTest() { file = MakeFile(QStringLiteral("media/a.amr")); }

    void MarkInstalled() const { programDir.WriteFile(QLatin1String(filelist::kInstalledMarker), ""); }
    QStringList ProgramDirEntries() const {
        return QDir(programDir.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // One run of the program by a user with that home and XDG_CONFIG_HOME
    // (unset when nullopt): start-up, then the change, then shutdown.
    QStringList RunAs(const QString &home, std::optional<QString> config, const QString &add = {}) {
        const ScopedEnv homeEnv("HOME", home);
        const ScopedEnv configEnv("XDG_CONFIG_HOME", std::move(config));
        Start();
        QStringList loaded = Rows();
        if (!add.isEmpty())
            form->AddFile(add, false);
        Stop();
        return loaded;
    }

    QTemporaryDir users;
    QString file;
};

TEST(UserConfigHome, FollowsTheXdgRules) {
    const QString passwdHome = QFile::decodeName(getpwuid(getuid())->pw_dir);
    struct Case {
        std::optional<QString> xdg, home;
        QString expected;
    } cases[] = {
        {"/x/conf", "/h", "/x/conf"},
        {"/x/conf//", "/h", "/x/conf"},
        {std::nullopt, "/h", "/h/.config"},
        {"", "/h/", "/h/.config"},
        {std::nullopt, "/", "/.config"},
        {"relative/conf", "/h", "/h/.config"}, // a relative XDG_CONFIG_HOME is ignored
        {std::nullopt, std::nullopt, passwdHome + "/.config"},
        {std::nullopt, "relative", passwdHome + "/.config"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.xdg.value_or("(unset)") + " " + c.home.value_or("(unset)")).toStdString());
        const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(platform::UserConfigHome().toStdString(), c.expected.toStdString());
        EXPECT_EQ(filelist::ListStorePath(filelist::StoreLayout::PerUser, "/usr/lib/sibrelo/sibrelo").toStdString(),
                  (c.expected + "/sibrelo/sibrelo.ini").toStdString());
    }
}

TEST_F(StoreLocationTest, AProgramFolderWithoutTheMarkerKeepsTheStoreBesideTheProgram) {
    const QString home = users.path() + QStringLiteral("/a");
    RunAs(home, std::nullopt, file);
    EXPECT_TRUE(QFile::exists(programDir.StorePath()));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/.config")));
    EXPECT_EQ(RunAs(home, std::nullopt), QStringList{file});
}

TEST_F(StoreLocationTest, AnInstalledProgramKeepsOneListPerUserAndNothingInItsFolder) {
    MarkInstalled();
    const QStringList programFiles = ProgramDirEntries();
    const QString homeA = users.path() + QStringLiteral("/a");
    const QString homeB = users.path() + QStringLiteral("/b");
    const QString configB = users.path() + QStringLiteral("/b-config");
    const QString other = MakeFile(QStringLiteral("media/b.amr"));

    // User A, default configuration folder: made 0700 on the first save.
    EXPECT_EQ(RunAs(homeA, std::nullopt, file), QStringList{});
    const QString storeA = homeA + QStringLiteral("/.config/sibrelo/sibrelo.ini");
    ASSERT_TRUE(QFile::exists(storeA));
    EXPECT_EQ(ModeOf(homeA + QStringLiteral("/.config/sibrelo")), 0700u);
    EXPECT_EQ(ModeOf(homeA + QStringLiteral("/.config")), 0700u);

    // User B, with XDG_CONFIG_HOME, sees nothing of A's list.
    EXPECT_EQ(RunAs(homeB, configB, other), QStringList{});
    EXPECT_TRUE(QFile::exists(configB + QStringLiteral("/sibrelo/sibrelo.ini")));

    EXPECT_EQ(RunAs(homeA, std::nullopt), QStringList{file});
    EXPECT_EQ(RunAs(homeB, configB), QStringList{other});
    EXPECT_EQ(ProgramDirEntries(), programFiles) << "nothing is written into the program folder";
}

TEST_F(StoreLocationTest, TheLayoutIsFixedAtStartUp) {
    MarkInstalled();
    const QString home = users.path() + QStringLiteral("/a");
    const ScopedEnv homeEnv("HOME", home);
    const ScopedEnv configEnv("XDG_CONFIG_HOME", std::nullopt);
    Start();
    QFile::remove(programDir.Path() + QLatin1String(filelist::kInstalledMarker));
    form->AddFile(file, false);
    Stop();
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/.config/sibrelo/sibrelo.ini")));
    EXPECT_FALSE(QFile::exists(programDir.StorePath()));
}

// A configuration folder that cannot be made (its parent is a file) is
// reported as the store that cannot be written; the program folder stays
// untouched.
TEST_F(StoreLocationTest, AConfigFolderThatCannotBeMadeIsReported) {
    MarkInstalled();
    const QStringList programFiles = ProgramDirEntries();
    const QString blocked = users.path() + QStringLiteral("/file");
    QFile(blocked).open(QIODevice::WriteOnly);
    RunAs(users.path(), blocked, file);
    EXPECT_EQ(dialogs.Texts().filter(QStringLiteral("Unable")),
              QStringList{"Unable to write to " + blocked + "/sibrelo/sibrelo.ini."});
    EXPECT_EQ(ProgramDirEntries(), programFiles);
}

} // namespace
