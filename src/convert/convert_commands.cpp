// SPDX-License-Identifier: GPL-3.0-or-later
// The two conversion bodies: ask for the files, check what must be there,
// describe the job and hand the transcoder's argument vector to StartDecoder.
// The job itself (progress, verdict, adding a new AMR file) belongs to the
// transcoder runs.
#include "app/amr_form.h"
#include "app/window_messages.h"
#include "platform/file_system.h"
#include "platform/user_dialogs.h"
#include "transcode/transcoder_command.h"

namespace {

// The checks both directions make once the files are chosen, in this order:
// overwriting an existing target is confirmed first (one question for both
// directions, so it names an AMR file also when the target is an MP3 or WAV
// file), then the source must exist, then the transcoder's files. False when
// the command is to stop; every refusal has told the user why.
bool ReadyToConvert(const TAMRForm &form, const QString &source, const QString &target) {
    if (platform::FileExists(target) &&
        !platform::Dialogs().ConfirmYesNo(QStringLiteral("The AMR file \"") + target +
                                          QStringLiteral("\" exists, do you want to overwrite it?")))
        return false;
    if (!platform::FileExists(source)) {
        platform::Dialogs().ShowMessage(NotExistsMessage(source));
        return false;
    }
    if (!form.DecoderFilesExist()) {
        platform::Dialogs().ShowMessage(TranscoderFilesMissingMessage());
        return false;
    }
    return true;
}

} // namespace

void TAMRForm::ConvertFromAMR(const QString &ext, const QString &filter) {
    const QTreeWidgetItem *selected = ListView->Selected();
    if (!selected) {
        platform::Dialogs().ShowMessage(NoRowSelectedMessage());
        return;
    }
    // Taken before the dialog: the selection may change while it is open.
    const QString source = FileListView::FullPath(selected);

    SaveDialog.DefaultExt = ext;
    SaveDialog.Filter = filter;
    SaveDialog.FileName.clear();
    if (!SaveDialog.Execute())
        return;

    const QString target = SaveDialog.FileName;
    if (!ReadyToConvert(*this, source, target))
        return;

    SetJobFields(target, -1, true, false);
    // No output format is named: the target's extension selects it.
    StartDecoder(PlainDecodeCommand(FAppDir, source, FOutFile));
}

void TAMRForm::ConvertToAMR(const QString &ext, const QString &filter) {
    // The open dialog keeps its file name, so it opens on the previous choice.
    OpenDialog1.DefaultExt = ext;
    OpenDialog1.Filter = filter;
    if (!OpenDialog1.Execute())
        return;

    SaveDialog1.FileName.clear();
    if (!SaveDialog1.Execute())
        return;

    const QString source = OpenDialog1.FileName;
    const QString target = SaveDialog1.FileName;
    if (!ReadyToConvert(*this, source, target))
        return;

    SetJobFields(target, -1, false, true);
    StartDecoder(ToAmrCommand(FAppDir, source, FOutFile));
}
