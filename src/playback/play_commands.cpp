// SPDX-License-Identifier: GPL-3.0-or-later
// Play and Pause. The first play of a row has the transcoder decode it into
// a temporary MP3 copy; the end of that job plays again, and from then on the
// copy is opened as the audio stream and reused.

#include "app/amr_form.h"
#include "app/window_messages.h"
#include "platform/app_error.h"
#include "platform/bass.h"
#include "platform/file_system.h"
#include "platform/log_categories.h"
#include "platform/private_temp_dir.h"
#include "platform/user_dialogs.h"
#include "playback/decoded_copy_ledger.h"
#include "transcode/transcoder_command.h"

#include <QFile>
#include <QLabel>
#include <QTreeWidgetItem>

namespace {

const QString kCantOpenOutput = QStringLiteral("Can't open the sound output.");

// A decoded copy that the audio layer cannot open or read.
QString CantOpenMessage(const QByteArray &path) {
    return QStringLiteral("Can't open \"") + QFile::decodeName(path) + QStringLiteral("\"");
}

} // namespace

void TAMRForm::PlayToolButtonClick(QObject *) {
    QTreeWidgetItem *row = ListView->Selected();
    if (!row) {
        platform::Dialogs().ShowMessage(NoRowSelectedMessage());
        return;
    }
    const int32_t index = ListView->ItemIndex();
    const QString decodedFile = FileListView::Detail(row, FileListView::DecodedFileDetail);
    if (decodedFile.isEmpty())
        DecodeForPlay(row, index);
    else
        PlayDecodedCopy(decodedFile, index);
}

void TAMRForm::PlayDecodedCopy(const QString &decodedFile, int32_t index) {
    // A copy that is gone plays no more, silently. One that could not be
    // checked (an I/O error) is opened all the same: it plays, or the failed
    // open says so.
    if (platform::FileGone(decodedFile))
        return;
    // No job starts here: only the direction flags are cleared, as every
    // Play does.
    FConvertFromAMR = false;
    FConvertToAMR = false;
    const QByteArray path = platform::NativePath(decodedFile);
    if (path != FPlayFile || PlayStream == 0) {
        if (PlayStream != 0 && !BASS_StreamFree(PlayStream))
            qCInfo(lcAudio, "stream %u was gone before another file opened", PlayStream);
        PlayStream = 0;
        FPlayFile = path;
        FPlayIndex = index;
        PlayStream = BASS_StreamCreateFile(false, FPlayFile.constData(), 0, 0, 0);
        if (PlayStream < BASS_FIRST_STREAM) {
            if (!LogPanel->isHidden())
                LogPanel->hide();
            platform::Dialogs().ShowMessage(CantOpenMessage(FPlayFile));
            return;
        }
    }
    // The output opens only while something plays, so here it can meet a
    // device that is taken or gone. The stream stays loaded and paused where
    // it was; the next Play tries the output again.
    if (FPlayFile.isEmpty() || BASS_ChannelPlay(PlayStream, false))
        return;
    if (BASS_ErrorGetCode() == BASS_ERROR_START) {
        platform::Dialogs().ShowMessage(kCantOpenOutput);
        return;
    }
    // The stream cannot start again (its copy no longer reads): it is let
    // go, as a copy that does not open, and the next Play opens it anew.
    if (!BASS_StreamFree(PlayStream))
        qCInfo(lcAudio, "stream %u was gone before it was let go", PlayStream);
    PlayStream = 0;
    platform::Dialogs().ShowMessage(CantOpenMessage(FPlayFile));
}

void TAMRForm::DecodeForPlay(const QTreeWidgetItem *row, int32_t index) {
    if (!DecoderFilesExist()) {
        platform::Dialogs().ShowMessage(TranscoderFilesMissingMessage());
        return;
    }
    const QString source = FileListView::FullPath(row);
    if (!platform::FileExists(source)) {
        platform::Dialogs().ShowMessage(NotExistsMessage(source));
        return;
    }
    const QString copyName = platform::WithExtension(FileListView::Caption(row), QStringLiteral(".mp3"));
    const QString tempDir = GetTempDirectory();
    // Without the private folder the name would be relative to wherever the
    // program runs: nothing is written then.
    if (tempDir.isEmpty())
        throw platform::AppError(CantCreateTempFileMessage(platform::PrivateTempDirPath() + copyName));
    // The name is written down before the copy exists, so that a later
    // window can remove the copy should this one be killed.
    SetJobFields(playback::ClaimDecodedCopy(*this, tempDir, [&] { return MakeUniqueFileName(tempDir + copyName); }),
                 index, false, false);
    StartDecoder(PlainDecodeCommand(FAppDir, QFile::decodeName(platform::NativePath(source)), FOutFile));
}

void TAMRForm::PauseToolButtonClick(QObject *) {
    // False only when the stream is not playing (paused, ended or never
    // started): there is nothing to pause then.
    if (!FPlayFile.isEmpty())
        static_cast<void>(BASS_ChannelPause(PlayStream));
}
