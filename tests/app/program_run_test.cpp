// SPDX-License-Identifier: GPL-3.0-or-later
// The program's run as a process of its own (tests/app/app_process.cpp):
// closing the main window ends the program even while the About box shows,
// and the window opens within the screen at any scale.
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs the program as a child process on a named scene, collects what it prints, and judges the
// run by its output and exit code. RunScene starts the child, optionally waits for its first line
// and acts on it, then waits for the end and returns a SceneRun. HeadlessEnvironment supplies the
// variables that let it run without a display or sound device. The tests share no state beyond
// these helpers, and each uses its own temporary directory.
struct SceneRun {
    // These defaults are what a caller gets when the process can't be started: not ended, exit
    // code -1, no lines.
    bool ended = false;
    int exitCode = -1;
    QStringList lines;
};

// Starts the process on a scene; `whenShown` runs once it prints "about shown".
SceneRun RunScene(const QStringList &args, const QProcessEnvironment &env,
                  const std::function<void(QProcess &)> &whenShown = {}) {
    QProcess process;
    process.setProcessEnvironment(env);
    // The child's error output goes to the test's own, which keeps standard output purely for the
    // lines parsed here.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(SIBRELO_APP_PROCESS), args);
    SceneRun run;
    if (!process.waitForStarted())
        return run;
    if (whenShown) {
        // Waits for a full line, up to 20 seconds for each new piece of output. The loop also ends
        // on a timeout or when the child exits, so the line read next can be empty.
        while (!process.canReadLine() && process.waitForReadyRead(20000)) {
        }
        const QString first = QString::fromUtf8(process.readLine()).trimmed();
        run.lines << first;
        if (first == u"about shown")
            whenShown(process);
    }
    run.ended = process.waitForFinished(15000);
    // `ended` stays false after the kill, so callers can tell a forced end from a normal one. The
    // second wait collects the child before its exit code and output are read.
    if (!run.ended) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    for (const QByteArray &line : process.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            run.lines << QString::fromUtf8(line);
    return run;
}

// insert() replaces an existing value, so these override the inherited settings, and a caller can
// override them again, as the geometry test does with QT_QPA_PLATFORM.
QProcessEnvironment HeadlessEnvironment(const QTemporaryDir &tmp) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    return env;
}

} // namespace

TEST(ProgramRun, ClosingTheWindowWhileAboutShowsEndsTheProgramAndSavesTheList) {
    QTemporaryDir tmp;
    const QString file = tmp.path() + QStringLiteral("/voice.amr");
    QFile(file).open(QIODevice::WriteOnly);
    // The first action does nothing but is still a callable, so RunScene waits for and records the
    // first line in both cases.
    const struct {
        const char *scene;
        std::function<void(QProcess &)> whenShown;
    } cases[] = {
        {"about-exit", [](QProcess &) {}},
        {"about-signal", [](QProcess &process) { ::kill(pid_t(process.processId()), SIGTERM); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scene);
        const SceneRun run = RunScene({QLatin1String(c.scene), file}, HeadlessEnvironment(tmp), c.whenShown);
        ASSERT_FALSE(run.lines.isEmpty());
        EXPECT_EQ(run.lines.front(), QStringLiteral("about shown"));
        EXPECT_TRUE(run.ended) << "the program lives on with only the About box";
        // For the signal case, 0 means SIGTERM led to an orderly exit; its default action would
        // have killed the process.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.lines.contains(QStringLiteral("store file1=") + file)) << run.lines.join(u'\n').toStdString();
    }
}

TEST(ProgramRun, WindowOpensWithinTheScreenAtAnyScaleAndAtDesignSizeWhereItFits) {
    QTemporaryDir tmp;
    // 1280 x 800 at scale 2 leaves 640 x 400 units, just 4 more than the 396 client height before
    // any frame. 2560 x 1600 at scale 2 leaves 1280 x 800, the same room as the first case.
    const struct {
        int screenWidth, screenHeight;
        const char *scale;
        bool designFits;
    } cases[] = {
        {1280, 800, "1", true},
        {1280, 800, "2", false},
        {2560, 1600, "2", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 at %3")
                         .arg(c.screenWidth)
                         .arg(c.screenHeight)
                         .arg(QLatin1String(c.scale))
                         .toStdString());
        const QString config = tmp.path() + QStringLiteral("/screen.json");
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1, "height": %2,
                                      "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(c.screenWidth)
                       .arg(c.screenHeight)
                       .toUtf8());
        // Closed before the child starts, so the whole configuration is on disk when it is read.
        file.close();
        QProcessEnvironment env = HeadlessEnvironment(tmp);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(c.scale));
        const SceneRun run = RunScene({QStringLiteral("geometry")}, env);
        ASSERT_TRUE(run.ended);

        // Collects the integers after a key: "client 592 396" gives {592, 396}. A missing line
        // gives an empty list, which the size checks below catch before anything is indexed.
        auto numbers = [&run](const QString &key) {
            QList<int> found;
            for (const QString &line : run.lines)
                if (line.startsWith(key + u' '))
                    for (const QString &part : line.mid(key.size() + 1).split(u' '))
                        found << part.toInt();
            return found;
        };
        const QList<int> available = numbers(QStringLiteral("available"));
        const QList<int> frame = numbers(QStringLiteral("frame"));
        const QList<int> client = numbers(QStringLiteral("client"));
        ASSERT_EQ(available.size(), 4);
        ASSERT_EQ(frame.size(), 4);
        ASSERT_EQ(client.size(), 2);
        EXPECT_EQ(QRect(available[0], available[1], available[2], available[3]),
                  QRect(0, 0, c.screenWidth, c.screenHeight));
        EXPECT_TRUE(QRect(available[0], available[1], available[2], available[3])
                        .contains(QRect(frame[0], frame[1], frame[2], frame[3])))
            << "frame " << frame[0] << ',' << frame[1] << ' ' << frame[2] << 'x' << frame[3];
        if (c.designFits) {
            EXPECT_EQ(QSize(client[0], client[1]), QSize(592, 396));
        }
    }
}
