// The Add and Delete commands of the file list.
#include "app/amr_form.h"
#include "app/window_messages.h"

#include "platform/file_system.h"
#include "platform/user_dialogs.h"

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
            if (!FPlayFile.isEmpty())
                BASS_ChannelStop(PlayStream);
            FPlayFile.clear();
            FPlayIndex = -1;
        } else if (index < FPlayIndex) {
            // The loaded row moves up by one; keep pointing at it.
            --FPlayIndex;
        }
        // Nothing can use a removed row's decoded copy again, whichever row
        // it was. A copy that cannot be deleted stays, without a message.
        const QString decoded = FileListView::Detail(row, FileListView::DecodedFileDetail);
        if (!decoded.isEmpty() && platform::FileExists(decoded))
            static_cast<void>(platform::DeleteFile(decoded));
        ListView->DeleteRow(index);
        // Only the selected row goes. The list would hand the selection on to
        // a neighbour, which a second Delete or a Play would then take.
        ListView->SetItemIndex(-1);
        FModified = true;
    }
    UpdateFileCount();
}
