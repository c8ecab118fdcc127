// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and shutdown of the main window.
#include "app/amr_form.h"
#include "app/sibrelo_application.h"
#include "app/termination_signals.h"

#include "platform/app_error.h"
#include "platform/file_system.h"
#include "platform/log_categories.h"
#include "platform/user_dialogs.h"
#include "playback/decoded_copy_ledger.h"
#include "transcode/job_handles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

TAMRForm *AMRForm = nullptr;
HSTREAM PlayStream = 0;

void TAMRForm::FormCreate(QObject *) {
    PlayStream = 0;
    FPlayFile.clear();
    FPlayIndex = -1;
    ClearJobFields();
    FBufSize = 1024;
    const QString exe = platform::ExeName();
    FAppDir = exe.left(exe.lastIndexOf(u'/') + 1);
    FStoreLayout = filelist::DetectStoreLayout(FAppDir);
    FInTimer = false;

    // Decoded copies of windows that were killed are removed; those of
    // running windows stay.
    playback::SweepDeadWindowCopies();

    LoadListStore();

    if ((BASS_GetVersion() >> 16) != 0x0204)
        platform::Dialogs().MessageBox(QStringLiteral("\"bass.dll\" version is error! "), platform::BoxIcon::Error);
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr))
        platform::Dialogs().ShowMessage(QStringLiteral("\"bass.dll\" can't init."));

    FModified = false;
    UpdateFileCount();
}

void TAMRForm::FormDestroy(QObject *) {
    // A store that cannot be written is reported, but shutdown always goes
    // on: the decoded copies and a running transcoder must not outlive us.
    if (FModified) {
        try {
            SaveListStore();
        } catch (const std::exception &error) {
            // At a logout nobody can click a box away; it would hold the
            // shutdown forever.
            if (ClosedByTerminationSignal())
                std::fprintf(stderr, "%s\n", qPrintable(platform::ErrorBoxText(platform::ErrorText(error))));
            else
                ShowEscapedError(platform::ErrorText(error));
        }
    }

    for (int i = 0; i < ListView->Count(); ++i) {
        // A copy that cannot be deleted now is tried once more with the
        // window's ledger below; shutdown does not stop for it.
        playback::DeleteDecodedCopy(FileListView::Detail(ListView->Item(i), FileListView::DecodedFileDetail),
                                    "at exit");
    }

    if (PlayStream != 0) {
        // Only a stream the layer no longer knows cannot be freed.
        if (!BASS_StreamFree(PlayStream))
            qCInfo(lcAudio, "stream %u was gone at exit", PlayStream);
        PlayStream = 0;
    }

    // A transcoder that still runs is ended; releasing its handles reaps it,
    // so no zombie is left behind (it leaves promptly on SIGTERM).
    if (FProcessInfo.hProcess != 0) {
        TerminateRunningChild(*this);
        ReleaseJobHandles(*this);
    }

    // Last, once no job can still write one: every decoded copy this window
    // made that is still there (a job's output it never recorded included).
    playback::ReleaseDecodedCopies(*this);
}
