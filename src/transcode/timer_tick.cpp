// SPDX-License-Identifier: GPL-3.0-or-later
// The poll timer's tick: shows the transcoder's progress and, once the child
// has exited and its output is drained, judges the job and ends it.
#include "app/amr_form.h"

#include "platform/file_system.h"
#include "platform/log_categories.h"
#include "platform/memory.h"
#include "platform/transcoder_contract.h"
#include "platform/user_dialogs.h"
#include "transcode/job_handles.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// Only the letters A to Z are lowered; every other character stays.
QString LowerAsciiLetters(QString text) {
    for (QChar &c : text) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return text;
}

// Drops every character up to U+0020 from both ends (control characters
// included, other Unicode blanks not).
QString TrimControlAndSpace(const QString &text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 0x20)
        ++first;
    while (last > first && text[last - 1].unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

const QString kCantDecode = QStringLiteral("Can't decode file.");

// How the child ended, for the log.
QString ExitText(std::optional<uint32_t> code) {
    return code ? QStringLiteral("exit code %1").arg(*code) : QStringLiteral("exit code unknown");
}

} // namespace

void TAMRForm::TimerTimer(QObject *) {
    // A tick that pumps messages may be entered again from within: the inner
    // one does nothing.
    if (FInTimer)
        return;
    FInTimer = true;
    const auto clearGuard = qScopeGuard([this] { FInTimer = false; });
    QCoreApplication::processEvents();

    QString text;
    ReadPipeText(FReadPipe, text);
    if (!text.isEmpty()) {
        ShowJobProgress(text);
        return;
    }
    // The end of a job is judged only once its output is drained.
    std::optional<uint32_t> exitCode;
    if (FProcessInfo.hProcess != 0 && ChildHasEnded(exitCode)) {
        FJobTranscript.SetExitCode(exitCode);
        EndJob(exitCode && *exitCode != static_cast<uint32_t>(transcoder_contract::kExitDone));
    }
}

void TAMRForm::ShowJobProgress(const QString &text) {
    if (LogPanel->isHidden()) {
        EnableControls(false);
        QCoreApplication::processEvents();
    }
    if (LogPanel->isHidden())
        return;
    // The text between the first "size=" and the first "time=" after it, line
    // breaks included; without both, the caption stays. Positions are 1-based.
    const int32_t sizeAt = PosFrom(QString::fromLatin1(transcoder_contract::kSizeField), text, 1);
    const int32_t timeAt = sizeAt > 0 ? PosFrom(QString::fromLatin1(transcoder_contract::kTimeField), text, sizeAt) : 0;
    const auto sizeLength = static_cast<int32_t>(std::size(transcoder_contract::kSizeField) - 1);
    if (sizeAt > 0 && sizeAt < timeAt)
        LogPanel->setText(
            QStringLiteral("Decode audio ") +
            TrimControlAndSpace(LowerAsciiLetters(text.mid(sizeAt - 1 + sizeLength, timeAt - sizeAt - sizeLength))));
}

bool TAMRForm::ChildHasEnded(std::optional<uint32_t> &exitCode) const {
    uint32_t code = 0;
    // A code that cannot be read counts as an exit, with no code.
    if (!platform::GetExitCodeProcess(FProcessInfo.hProcess, code)) {
        exitCode.reset();
        return true;
    }
    exitCode = code;
    return code != platform::STILL_ACTIVE;
}

void TAMRForm::EndJob(bool childFailed) {
    Timer->stop();
    // The child has ended or cannot be read: the signal only makes sure it is
    // gone, so a child already reaped (false) is no fault.
    static_cast<void>(platform::TerminateProcess(FProcessInfo.hProcess, 0));
    // The job is over: its pipes and its child are released now.
    ReleaseJobHandles(*this);

    if (LogPanel->isHidden())
        return;
    if (FOutFile.isEmpty()) {
        EnableControls(true);
        return;
    }
    JudgeJobOutput(childFailed);
    HandOverJobOutput();
    LeaveJobBusyMode();
}

// A non-zero exit is a failure whatever lies at the output path: that file
// is left as it is, since the transcoder never writes a partial target and
// what is there belongs to the user. An empty output is no output, and is
// deleted; one that cannot be deleted stays, and the job fails all the same.
// A failed job is told to the user and keeps no output file.
void TAMRForm::JudgeJobOutput(bool childFailed) {
    bool emptyOutput = false;
    try {
        emptyOutput = !childFailed && platform::FileExists(FOutFile) && FileSizeOf(FOutFile) == 0;
    } catch (...) {
        // The output cannot be measured: the job still ends, so the window
        // leaves busy mode before the error is reported.
        ClearJobFields();
        EnableControls(true);
        throw;
    }
    // Whether or not the empty file goes, the job has failed.
    if (emptyOutput && !platform::DeleteFile(FOutFile))
        qCInfo(lcCleanup, "can't delete the empty output %s: %s", qUtf8Printable(FOutFile), std::strerror(errno));
    const bool noOutput = !childFailed && !emptyOutput && !platform::FileExists(FOutFile);
    if (childFailed || emptyOutput || noOutput) {
        const char *verdict = childFailed ? "failed" : emptyOutput ? "wrote an empty output" : "wrote no output";
        qCInfo(lcTranscode, "job %s (%s): %s", verdict, qUtf8Printable(ExitText(FJobTranscript.ExitCode())),
               qUtf8Printable(FJobTranscript.CommandText()));
        const QString lastLine = FJobTranscript.LastLine();
        if (lastLine.isEmpty())
            qCInfo(lcTranscode, "the transcoder printed nothing");
        else
            qCInfo(lcTranscode, "transcoder's last line: %s", qUtf8Printable(lastLine));
        LogPanel->hide();
        platform::Dialogs().ShowMessage(kCantDecode);
        FOutFile.clear();
        FDecodeIndex = -1;
    }
}

// A decoded copy made for a row that is still there becomes that row's copy
// and plays (a copy that could not be checked again plays or says why it
// cannot open); a new AMR file joins the list (an empty name only refreshes
// the count).
void TAMRForm::HandOverJobOutput() {
    if (!FConvertFromAMR && !FConvertToAMR && !platform::FileGone(FOutFile) && FDecodeIndex >= 0 &&
        FDecodeIndex < ListView->Count()) {
        FileListView::SetDetail(ListView->Item(FDecodeIndex), FileListView::DecodedFileDetail, FOutFile);
        ClearJobFields();
        PlayToolButtonClick(PlayToolButton);
        return;
    }
    if (FConvertToAMR)
        AddFile(FOutFile, true);
}

void TAMRForm::LeaveJobBusyMode() {
    ClearJobFields();
    EnableControls(true);
    platform::ReturnFreedMemory();
}
