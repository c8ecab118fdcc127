// SPDX-License-Identifier: GPL-3.0-or-later
// The Add and Delete commands of the file list.
#include "app/amr_form.h"
#include "app/window_messages.h"

#include "platform/file_system.h"
#include "platform/log_categories.h"
#include "platform/user_dialogs.h"
#include "playback/decoded_copy_ledger.h"

#include <cerrno>
#include <cstring>

void TAMRForm::AddToolButtonClick(QObject *) {
    if (OpenDialog.Execute())
        AddFile(OpenDialog.FileName, true);
}

void TAMRForm::DelToolButtonClick(QObject *) {
    QTreeWidgetItem *row = ListView->Selected();
    if (!row) {
        platform::Dialogs().ShowMessage(NoRowSelectedMessage());
        return;
    }
    const int index = ListView->ItemIndex();
    if (ListView->Count() > 0 && index >= 0 && index < ListView->Count()) {
        if (index == FPlayIndex) {
            // The loaded row goes: its sound stops; the stream itself is
            // kept until playback opens another file or the program ends.
            // No stream is loaded when the file failed to open.
            if (!FPlayFile.isEmpty() && PlayStream != 0 && !BASS_ChannelStop(PlayStream))
                qCInfo(lcAudio, "stream %u was gone when its row was deleted", PlayStream);
            FPlayFile.clear();
            FPlayIndex = -1;
        } else if (index < FPlayIndex) {
            // The loaded row moves up by one; keep pointing at it.
            --FPlayIndex;
        }
        // Nothing can use a removed row's decoded copy again, whichever row
        // it was. A copy that cannot be deleted stays, without a message.
        playback::DeleteDecodedCopy(FileListView::Detail(row, FileListView::DecodedFileDetail), "of a deleted row");
        ListView->DeleteRow(index);
        // Only the selected row goes. The list would hand the selection on to
        // a neighbour, which a second Delete or a Play would then take.
        ListView->SetItemIndex(-1);
        FModified = true;
    }
    UpdateFileCount();
}
