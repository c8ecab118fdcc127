// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of showing the window: CPU time from before the window is made
// until its list has been painted, for Sibrelo's window (start-up included:
// its list store, the audio layer) beside the bare reference window of the
// same kinds of widgets, plain and with Sibrelo's look (its Chinese
// captions, fonts and SVG images), once with an empty list and once with a
// long one.
//
//   window_show_bench [rows...]      (default: 0 100000)
//
// Every figure comes from a fresh process, since the first window of a
// process also pays Qt's one-time set-up (fonts, style, plugins); the best
// of a few runs is kept. A run of one window is this program started again
// with "--one bare|bare-look|sibrelo <folder> <rows>".
#include "app/amr_form.h"
#include "app/sibrelo_application.h"
#include "bare_window.h"
#include "headless.h"
#include "silent_dialogs.h"
#include "timing.h"

#include "platform/file_system.h"
#include "platform/user_dialogs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

// Sibrelo's images live in the static core library; outside any namespace,
// as Q_INIT_RESOURCE asks.
static void InitSibrelosImages() { Q_INIT_RESOURCE(resources); }

namespace {

constexpr int kRuns = 7;

// Notes the first paint of a widget.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Shows window and runs the event loop until list's rows have been painted.
void ShowUntilPainted(QWidget &window, QTreeWidget &list) {
    PaintWatch watch;
    list.viewport()->installEventFilter(&watch);
    window.show();
    for (int i = 0; i < 10000 && !watch.painted; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QCoreApplication::processEvents();
    list.viewport()->removeEventFilter(&watch);
    if (!watch.painted)
        std::fprintf(stderr, "the list was not painted\n");
}

// One window in this process; prints "<make ms> <show ms>" of CPU time.
int RunOne(int argc, char **argv) {
    const bool sibrelo = std::strcmp(argv[2], "sibrelo") == 0;
    const bool sibrelosLook = std::strcmp(argv[2], "bare-look") == 0;
    const QString folder = QString::fromLocal8Bit(argv[3]);
    const int rows = std::atoi(argv[4]);
    bench::DefaultToHeadless();
    SibreloApplication app(argc, argv);
    bench::SilentDialogs dialogs;
    platform::SetDialogs(&dialogs);
    qputenv("TMPDIR", QFile::encodeName(folder + QStringLiteral("/tmp")));
    platform::SetExeNameForTesting(folder + QStringLiteral("/sibrelo"));

    std::unique_ptr<QWidget> window;
    QTreeWidget *list = nullptr;
    double made = 0, shown = 0;
    if (sibrelo) {
        const double start = bench::ProcessCpuMs();
        auto form = std::make_unique<TAMRForm>();
        made = bench::ProcessCpuMs() - start;
        if (form->ListView->Count() != rows)
            std::fprintf(stderr, "listed %d of %d\n", form->ListView->Count(), rows);
        list = form->ListView;
        window = std::move(form);
    } else {
        // The bare window's rows, from texts at hand (no stat), count as
        // part of its making, as Sibrelo's load counts in its own.
        const double start = bench::ProcessCpuMs();
        InitSibrelosImages();
        auto bare = std::make_unique<bench::BareWindow>(sibrelosLook ? bench::BareWindow::Look::Sibrelos
                                                                     : bench::BareWindow::Look::Plain);
        QList<QTreeWidgetItem *> items;
        for (int i = 0; i < rows; ++i)
            items.append(new QTreeWidgetItem(QStringList{
                QStringLiteral("voice note %1.amr").arg(i, 6, 10, QChar(u'0')), QStringLiteral("/media/recordings/"),
                QStringLiteral("20 Sep 2020 14:26:40"), QStringLiteral("1.00 KB")}));
        bare->List()->addTopLevelItems(items);
        made = bench::ProcessCpuMs() - start;
        list = bare->List();
        window = std::move(bare);
    }
    const double start = bench::ProcessCpuMs();
    ShowUntilPainted(*window, *list);
    shown = bench::ProcessCpuMs() - start;
    std::printf("%.3f %.3f\n", made, shown);
    if (sibrelo)
        static_cast<TAMRForm *>(window.get())->FModified = false; // the store stays as it was
    window.reset();
    platform::SetDialogs(nullptr);
    return 0;
}

// A folder with the program's path and, for rows > 0, a list store of that
// many empty files.
void MakeFolder(const QString &folder, int rows) {
    QDir().mkpath(folder + QStringLiteral("/tmp"));
    if (rows == 0)
        return;
    QByteArray store = "[files]\ncount=" + QByteArray::number(rows) + '\n';
    const QString media = folder + QStringLiteral("/media/");
    for (int i = 0; i < rows; ++i) {
        const QString sub = media + QStringLiteral("recordings %1/").arg(i / 1000, 3, 10, QChar(u'0'));
        if (i % 1000 == 0)
            QDir().mkpath(sub);
        const QString path = sub + QStringLiteral("voice note %1.amr").arg(i, 6, 10, QChar(u'0'));
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, 1000 + i) != 0) {
            std::perror("making the files");
            std::exit(1);
        }
        ::close(fd);
        store += "file" + QByteArray::number(i + 1) + '=' + path.toUtf8() + '\n';
    }
    QFile file(folder + QStringLiteral("/sibrelo.ini"));
    if (!file.open(QIODevice::WriteOnly) || file.write(store) != store.size()) {
        std::fprintf(stderr, "cannot write the store\n");
        std::exit(1);
    }
}

struct Best {
    double made = 1e9, shown = 1e9, total = 1e9;
};

Best Measure(const QString &self, const char *which, const QString &folder, int rows) {
    Best best;
    for (int run = 0; run < kRuns; ++run) {
        QProcess child;
        child.start(self, {QStringLiteral("--one"), QString::fromLatin1(which), folder, QString::number(rows)});
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            std::fprintf(stderr, "the %s window did not run: %s\n", which, child.readAllStandardError().constData());
            std::exit(1);
        }
        double made = 0, shown = 0;
        if (std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf", &made, &shown) != 2) {
            std::fprintf(stderr, "no figures from the %s window\n", which);
            std::exit(1);
        }
        best.made = std::min(best.made, made);
        best.shown = std::min(best.shown, shown);
        best.total = std::min(best.total, made + shown);
    }
    return best;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], "--one") == 0)
        return RunOne(argc, argv);
    bench::DefaultToHeadless();
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {0, 100000};
    std::printf("Showing the window: CPU ms from before it is made until its list is painted, best of %d fresh "
                "processes.\nSibrelo's making includes its start-up (list store, audio layer); the bare window "
                "gets its rows from texts at hand.\n",
                kRuns);
    const QString self = QCoreApplication::applicationFilePath();
    for (int rows : sizes) {
        QTemporaryDir dir;
        MakeFolder(dir.path(), rows);
        const Best bare = Measure(self, "bare", dir.path(), rows);
        const Best look = Measure(self, "bare-look", dir.path(), rows);
        const Best sibrelo = Measure(self, "sibrelo", dir.path(), rows);
        std::printf("%d rows\n", rows);
        std::printf("  %-36s make %8.1f ms   show %8.1f ms   together %8.1f ms\n", "bare window", bare.made, bare.shown,
                    bare.total);
        std::printf("  %-36s make %8.1f ms   show %8.1f ms   together %8.1f ms (%.2fx bare)\n",
                    "bare window with Sibrelo's look", look.made, look.shown, look.total, look.total / bare.total);
        std::printf("  %-36s make %8.1f ms   show %8.1f ms   together %8.1f ms (%.2fx bare, %.2fx with the look)\n",
                    "Sibrelo window", sibrelo.made, sibrelo.shown, sibrelo.total, sibrelo.total / bare.total,
                    sibrelo.total / look.total);
        std::fflush(stdout);
    }
    return 0;
}
