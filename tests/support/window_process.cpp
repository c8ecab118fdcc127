// SPDX-License-Identifier: GPL-3.0-or-later
// A real main window as a process of its own, driven line by line on its
// standard input, so that tests can kill it, run it as another user or run
// two windows at once.
//   window_process [PROGRAM]   PROGRAM: the program path the window takes
//                              (its list store lies beside it); else one in
//                              a temporary folder of its own
//   add PATH              adds PATH (or selects it when listed); answers "ok"
//   play PATH             adds PATH and plays it; answers "transcoder PID" once
//                         the decode runs, then "copy PATH" when the row has its
//                         decoded copy (or "failed MESSAGES")
//   delete                deletes the selected row; answers "ok"
//   convert SOURCE|TARGET converts the AMR file SOURCE to TARGET (MP3), saying
//                         Yes to overwriting; answers "message TEXT" for each
//                         message shown, then "done"
//   state                 answers "rows N", then "message TEXT" for each
//                         message shown since the last report, then "done"
// End of input closes the window normally; then "message TEXT" for each
// message its shutdown showed.
// SIBRELO_TEST_TRANSCODER_DIR, when set, names the folder whose transcoder
// files the window's program folder links to (copies another user may
// reach); else the build's program folder.
#include "app/amr_form.h"
#include "app/sibrelo_application.h"
#include "platform/audio_test_hooks.h"
#include "support/scripted_dialogs.h"
#include "support/temp_program_dir.h"

#include "platform/file_system.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QThread>
#include <QToolButton>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

void Say(const QString &line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void RunUntil(const std::function<bool()> &done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("SDL_AUDIODRIVER").isEmpty())
        qputenv("SDL_AUDIODRIVER", "dummy");
    SibreloApplication app(argc, argv);
    audio_test::UseDecoder(SIBRELO_PROGRAM_DIR "/Sibrelo.dll");
    TempProgramDir programDir;
    programDir.LinkRealTranscoder(qEnvironmentVariable("SIBRELO_TEST_TRANSCODER_DIR", BuiltProgramDir()));
    if (argc > 1)
        platform::SetExeNameForTesting(QString::fromLocal8Bit(argv[1]));
    ScriptedDialogs dialogs;
    auto form = std::make_unique<TAMRForm>();
    AMRForm = form.get();
    Say(QStringLiteral("ready"));

    size_t reported = 0; // the messages "state" has told
    std::string line;
    while (std::getline(std::cin, line)) {
        const QString command = QString::fromStdString(line).section(u' ', 0, 0);
        const QString argument = QString::fromStdString(line).section(u' ', 1);
        const size_t shown = dialogs.messages.size();
        if (command == u"add") {
            form->AddFile(argument, true);
            Say(QStringLiteral("ok"));
        } else if (command == u"play") {
            form->AddFile(argument, true);
            const int row = form->ListView->ItemIndex();
            // As a click does: an error the command raises is shown, not thrown.
            form->PlayToolButton->click();
            Say(QStringLiteral("transcoder %1").arg(form->FProcessInfo.dwProcessId));
            RunUntil([&] { return form->LogPanel->isHidden(); });
            const QString copy = FileListView::Detail(form->ListView->Item(row), FileListView::DecodedFileDetail);
            if (!copy.isEmpty())
                Say(QStringLiteral("copy ") + copy);
            else
                Say(QStringLiteral("failed ") + dialogs.Texts().mid(qsizetype(shown)).join(u' '));
        } else if (command == u"state") {
            Say(QStringLiteral("rows %1").arg(form->ListView->Count()));
            for (const QString &text : dialogs.Texts().mid(qsizetype(reported)))
                Say(QStringLiteral("message ") + text);
            reported = dialogs.messages.size();
            Say(QStringLiteral("done"));
        } else if (command == u"delete") {
            form->DelToolButtonClick(nullptr);
            Say(QStringLiteral("ok"));
        } else if (command == u"convert") {
            form->AddFile(argument.section(u'|', 0, 0), true);
            dialogs.QueueFile(argument.section(u'|', 1));
            dialogs.QueueConfirm(true);
            form->AMRtoMP3ToolButton->click();
            RunUntil([&] { return form->LogPanel->isHidden(); });
            for (const QString &text : dialogs.Texts().mid(qsizetype(shown)))
                Say(QStringLiteral("message ") + text);
            Say(QStringLiteral("done"));
        }
    }
    form.reset();
    AMRForm = nullptr;
    for (const QString &text : dialogs.Texts().mid(qsizetype(reported)))
        Say(QStringLiteral("message ") + text);
    return 0;
}
