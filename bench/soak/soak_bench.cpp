// SPDX-License-Identifier: GPL-3.0-or-later
// Soak: the real window runs many jobs through the real transcoder, with its
// one-second poll tick, the way a long session would: plays of rows added
// one by one (each decoded first), alternating with conversions from AMR to
// MP3 and from MP3 to AMR. Prints the window's memory, open files and child
// processes at the start, after the warm-up, every 100 jobs and at the end,
// and the files left in the private temporary folder once the window is gone.
//
//   soak_bench [jobs] [warm-up jobs] [program directory]
//   (default 1000, 20 and the build's program directory, build/bin)
//
// Runs headless (offscreen platform, SDL's dummy driver).

#include "amr_fixture.h"
#include "app/amr_form.h"
#include "app/sibrelo_application.h"
#include "headless.h"
#include "platform/file_dialog.h"
#include "platform/user_dialogs.h"
#include "program_folder.h"
#include "run_program.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <malloc.h>
#include <unistd.h>

namespace {

// The user: every file dialog takes the next queued answer, every question is answered Yes.
class Answers : public platform::UserDialogs {
public:
    std::deque<QString> files;
    QStringList messages;
    void ShowMessage(const QString &text) override { messages << text; }
    bool ConfirmYesNo(const QString &) override { return true; }
    void MessageBox(const QString &text, platform::BoxIcon) override { messages << text; }
    void ErrorBox(const QString &text) override { messages << text; }
    bool ExecuteFileDialog(platform::FileDialog &dialog) override {
        if (files.empty())
            return false;
        dialog.FileName = files.front();
        files.pop_front();
        return true;
    }
};

long StatusKb(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

int OpenFiles() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot).size()) - 1;
}

// Children of this process, zombies included.
int Children() {
    int count = 0;
    const QByteArray self = QByteArray::number(getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self)
            ++count;
    }
    return count;
}

void Report(const char *when, int job, double seconds) {
    const struct mallinfo2 heap = mallinfo2();
    std::printf("%-6s job %5d  %7.1f s  rss %7.1f MB  heap in use %7.1f MB  heap free %6.1f MB  open files %3d  "
                "children %d\n",
                when, job, seconds, double(StatusKb("VmRSS:")) / 1024.0, double(heap.uordblks) / 1048576.0,
                double(heap.fordblks) / 1048576.0, OpenFiles(), Children());
    std::fflush(stdout);
}

// Runs the event loop (the window's own timer ends the job) until the job is over.
bool WaitForJob(TAMRForm &form) {
    QElapsedTimer clock;
    clock.start();
    while (!form.LogPanel->isHidden()) {
        if (clock.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    return true;
}

int FilesIn(const QString &folder) {
    return int(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size());
}

} // namespace

int main(int argc, char **argv) {
    const int jobs = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int warmUp = argc > 2 ? std::atoi(argv[2]) : 20;
    const QString programFolder =
        (argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(SIBRELO_PROGRAM_DIR)) + u'/';
    bench::DefaultToHeadless();
    SibreloApplication app(argc, argv);

    QTemporaryDir work, programDir, tmp;
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString privateFolder = tmp.path() + QStringLiteral("/sibrelo-%1").arg(geteuid());
    if (!bench::UsePrivateProgramFolder(programFolder, programDir.path()))
        return 1;

    // A one-second voice-like recording as AMR, and the same as MP3.
    const QString wav = work.path() + QStringLiteral("/voice.wav");
    const QString amr = work.path() + QStringLiteral("/voice.amr");
    const QString mp3 = work.path() + QStringLiteral("/voice.mp3");
    if (!bench::MakeAmrFixture(
            programFolder, QStringLiteral("aevalsrc=0.3*sin(2*PI*(200+100*sin(2*PI*0.5*t))*t):s=8000:d=1"), wav, amr) ||
        !bench::RunProgram(programFolder + QStringLiteral("Sibrelo.dll"), {"-y", "-i", wav, mp3})) {
        std::fprintf(stderr, "cannot make the recordings\n");
        return 1;
    }
    const QByteArray amrBytes = [&] {
        QFile file(amr);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    std::printf("soak: %d jobs after %d warm-up jobs (plays of new rows, conversions from and to AMR)\n", jobs, warmUp);
    Answers answers;
    platform::SetDialogs(&answers);
    QElapsedTimer clock;
    clock.start();
    int failed = 0;
    {
        TAMRForm form;
        AMRForm = &form;
        form.show();
        QCoreApplication::processEvents();
        Report("start", 0, 0);
        long rssAtWarmUp = 0;
        for (int job = 1; job <= warmUp + jobs; ++job) {
            const qsizetype shown = answers.messages.size();
            if (job % 2 == 1) {
                // Play of a new row: its first play decodes it.
                const QString row = work.path() + QStringLiteral("/row%1.amr").arg(job);
                QFile file(row);
                if (!file.open(QIODevice::WriteOnly) || file.write(amrBytes) != amrBytes.size())
                    return 1;
                file.close();
                form.AddFile(row, true);
                form.PlayToolButtonClick(nullptr);
            } else if (job % 4 == 2) {
                answers.files.push_back(work.path() + QStringLiteral("/out.mp3"));
                form.AMRtoMP3ToolButton->click();
            } else {
                answers.files.push_back(mp3);
                answers.files.push_back(work.path() + QStringLiteral("/out.amr"));
                form.MP3toAMRToolButton->click();
            }
            if (!WaitForJob(form) || answers.messages.size() != shown)
                ++failed;
            if (job == warmUp) {
                Report("warm", job, double(clock.elapsed()) / 1000);
                rssAtWarmUp = StatusKb("VmRSS:");
            } else if (job > warmUp && ((job - warmUp) % 100 == 0 || job == warmUp + jobs)) {
                Report("", job, double(clock.elapsed()) / 1000);
            }
        }
        std::printf("growth after the warm-up: %.1f MB over %d jobs; %d jobs failed\n",
                    double(StatusKb("VmRSS:") - rssAtWarmUp) / 1024.0, jobs, failed);
        AMRForm = nullptr;
    }
    platform::SetDialogs(nullptr);
    Report("exit", warmUp + jobs, double(clock.elapsed()) / 1000);
    std::printf("files left in the private temporary folder: %d\n", FilesIn(privateFolder));
    if (!answers.messages.isEmpty())
        std::printf("first message: %s\n", qPrintable(answers.messages.front()));
    return failed == 0 && FilesIn(privateFolder) == 0 ? 0 : 1;
}
