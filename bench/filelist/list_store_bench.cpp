// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up's load of a long stored list into the window and shutdown's save
// of it, against the time of only stat()ing the same files (each path
// encoded, stat() and the regular-file test, as the load asks it); the
// memory the loaded rows hold and the time to free them, against a bare
// QTreeWidget holding the same texts and row image.
//
//   list_store_bench [entries...]     (default: 10000 100000)
//
// Files and stores are made in a temporary folder. Times are the best of a
// few runs with the file-system caches warm.
#include "app/amr_form.h"
#include "app/sibrelo_application.h"
#include "silent_dialogs.h"

#include "platform/file_system.h"
#include "platform/user_dialogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 3;

// CPU time of this thread (user and system: stat() is system time) and wall
// time. The CPU time is the figure to compare: on a busy machine the wall
// time also counts the waits for a core.
struct Span {
    double cpu = 1e9, wall = 1e9;
    void KeepBest(const Span &other) {
        cpu = std::min(cpu, other.cpu);
        wall = std::min(wall, other.wall);
    }
};

class Stopwatch {
public:
    Stopwatch() { Restart(); }
    void Restart() {
        wall.start();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
    }
    Span Elapsed() const {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        const double cpu = static_cast<double>(now.tv_sec - cpuStart.tv_sec) +
                           static_cast<double>(now.tv_nsec - cpuStart.tv_nsec) / 1e9;
        return {cpu, static_cast<double>(wall.nsecsElapsed()) / 1e9};
    }

private:
    QElapsedTimer wall;
    timespec cpuStart{};
};

// Makes count empty files spread over folders of 1000, each with its own
// modification time, and answers their paths.
std::vector<QString> MakeFiles(const QString &root, int count) {
    std::vector<QString> paths;
    paths.reserve(static_cast<size_t>(count));
    const time_t base = 1600000000;
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("recordings %1/").arg(i / 1000, 3, 10, QChar(u'0'));
        if (i % 1000 == 0)
            QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("voice note %1.amr").arg(i, 6, 10, QChar(u'0'));
        const QByteArray native = platform::NativePath(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, 1000 + i) != 0) {
            std::perror("making the files");
            std::exit(1);
        }
        const time_t modified = base + static_cast<time_t>(i) * 7919; // a new minute and day for most files
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        ::futimens(fd, times);
        ::close(fd);
        paths.push_back(path);
    }
    return paths;
}

// The store of files, keys file1 to fileN; with spread, the same entries
// under key numbers spread up to 2^31-1 and a count to match.
void WriteStore(const QString &path, const std::vector<QString> &files, bool spread = false) {
    constexpr qint64 kHighest = 2147483647;
    const qint64 step = spread && files.size() > 1 ? (kHighest - 1) / static_cast<qint64>(files.size() - 1) : 1;
    QByteArray text =
        "[files]\ncount=" + QByteArray::number(spread ? kHighest : static_cast<qint64>(files.size())) + '\n';
    for (size_t i = 0; i < files.size(); ++i)
        text += "file" + QByteArray::number(1 + static_cast<qint64>(i) * step) + '=' + files[i].toUtf8() + '\n';
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

Span StatTime(const std::vector<QString> &files) {
    Stopwatch timer;
    int found = 0;
    for (const QString &path : files) {
        struct stat st {};
        if (::stat(platform::NativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
            ++found;
    }
    const Span seconds = timer.Elapsed();
    if (found != static_cast<int>(files.size()))
        std::fprintf(stderr, "stat found %d of %zu\n", found, files.size());
    return seconds;
}

// Heap bytes in use (every block with its bookkeeping, mapped ones too).
double HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

QString Copy(const QString &text) { return QString(text.constData(), text.size()); }

// A bare QTreeWidget with the rows of list: the same four texts, each its
// own string, and the same row image; memory and the time to free it.
void MeasureBareTree(const FileListView &list, double &bytes, Span &freeing) {
    const QIcon icon = list.Count() > 0 ? list.Item(0)->icon(0) : QIcon();
    const double before = HeapBytes();
    auto *tree = new QTreeWidget;
    tree->setColumnCount(4);
    {
        QList<QTreeWidgetItem *> rows;
        rows.reserve(list.Count());
        for (int i = 0; i < list.Count(); ++i) {
            const QTreeWidgetItem *row = list.Item(i);
            auto *item = new QTreeWidgetItem(
                QStringList{Copy(row->text(0)), Copy(row->text(1)), Copy(row->text(2)), Copy(row->text(3))});
            item->setIcon(0, icon);
            rows.append(item);
        }
        tree->addTopLevelItems(rows);
    }
    bytes = HeapBytes() - before;
    Stopwatch timer;
    delete tree;
    freeing = timer.Elapsed();
}

struct Figures {
    Span stat, load, spreadLoad, startUp, saveNew, saveInPlace, shutdown, bareFreeing;
    double rowBytes = 0, bareRowBytes = 0;
};

void Measure(int count) {
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    const std::vector<QString> files = MakeFiles(root + QStringLiteral("media/"), count);
    const QString emptyProgram = root + QStringLiteral("empty/sibrelo");
    const QString program = root + QStringLiteral("bin/sibrelo");
    QDir().mkpath(root + QStringLiteral("empty"));
    QDir().mkpath(root + QStringLiteral("bin"));
    const QString store = root + QStringLiteral("bin/sibrelo.ini");
    WriteStore(store, files);
    const QString spreadProgram = root + QStringLiteral("spread/sibrelo");
    QDir().mkpath(root + QStringLiteral("spread"));
    WriteStore(root + QStringLiteral("spread/sibrelo.ini"), files, true);

    Figures best;
    StatTime(files); // warm the caches
    for (int run = 0; run < kRuns; ++run) {
        best.stat.KeepBest(StatTime(files));

        // The whole start-up: the window with its load, the audio start and the count.
        platform::SetExeNameForTesting(program);
        Stopwatch timer;
        {
            TAMRForm form;
            best.startUp.KeepBest(timer.Elapsed());
            form.FModified = false; // shutdown leaves the store alone
        }

        // The load alone, into a window that started with no store.
        platform::SetExeNameForTesting(emptyProgram);
        auto form = std::make_unique<TAMRForm>();
        platform::SetExeNameForTesting(program);
        const double heapBefore = HeapBytes();
        timer.Restart();
        form->LoadListStore();
        best.load.KeepBest(timer.Elapsed());
        best.rowBytes = HeapBytes() - heapBefore;
        if (form->ListView->Count() != count)
            std::fprintf(stderr, "loaded %d of %d\n", form->ListView->Count(), count);
        Span bareFreeing;
        MeasureBareTree(*form->ListView, best.bareRowBytes, bareFreeing);
        best.bareFreeing.KeepBest(bareFreeing);

        // The same load from keys numbered up to 2^31-1.
        {
            platform::SetExeNameForTesting(emptyProgram);
            TAMRForm spread;
            platform::SetExeNameForTesting(spreadProgram);
            timer.Restart();
            spread.LoadListStore();
            best.spreadLoad.KeepBest(timer.Elapsed());
            if (spread.ListView->Count() != count)
                std::fprintf(stderr, "loaded %d of %d spread keys\n", spread.ListView->Count(), count);
            spread.FModified = false;
            platform::SetExeNameForTesting(program);
        }

        // Shutdown's save over the existing store (every key replaced in
        // place), then into a new store.
        timer.Restart();
        form->SaveListStore();
        best.saveInPlace.KeepBest(timer.Elapsed());
        QFile::remove(store);
        timer.Restart();
        form->SaveListStore();
        best.saveNew.KeepBest(timer.Elapsed());

        // The window's end with the list unchanged: mostly freeing its rows.
        form->FModified = false;
        timer.Restart();
        form.reset();
        best.shutdown.KeepBest(timer.Elapsed());
    }
    platform::SetExeNameForTesting(QString());

    const auto row = [&](const char *what, const Span &span) {
        std::printf("  %-28s cpu %9.1f ms (%5.2fx stat)   wall %9.1f ms (%5.2fx stat)\n", what, span.cpu * 1e3,
                    span.cpu / best.stat.cpu, span.wall * 1e3, span.wall / best.stat.wall);
    };
    std::printf("%d entries\n", count);
    row("stat() of every file", best.stat);
    row("load into the window", best.load);
    row("same, keys up to 2^31-1", best.spreadLoad);
    row("whole start-up", best.startUp);
    row("save over the old store", best.saveInPlace);
    row("save into a new store", best.saveNew);
    std::printf("  %-28s cpu %9.1f ms (%5.2fx freeing a bare QTreeWidget's rows, %.1f ms)\n",
                "shutdown, list unchanged", best.shutdown.cpu * 1e3, best.shutdown.cpu / best.bareFreeing.cpu,
                best.bareFreeing.cpu * 1e3);
    std::printf("  %-28s %9.1f MB, %4.0f bytes a row (%5.2fx a bare QTreeWidget's rows, %.1f MB)\n",
                "memory of the loaded rows", best.rowBytes / 1e6, best.rowBytes / count,
                best.rowBytes / best.bareRowBytes, best.bareRowBytes / 1e6);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    SibreloApplication app(argc, argv);
    bench::SilentDialogs dialogs;
    platform::SetDialogs(&dialogs);

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {10000, 100000};
    std::printf("List store: best of %d runs, warm caches; ratios are against stat() of the same files.\n"
                "CPU time is this thread's user and system time; wall time also counts waits for a core.\n",
                kRuns);
    for (int count : sizes)
        Measure(count);
    platform::SetDialogs(nullptr);
    return 0;
}
