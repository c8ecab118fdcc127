// SPDX-License-Identifier: GPL-3.0-or-later
// The list store: the file list kept between runs in an INI file beside the
// program (or, for an installed program, in the user's configuration
// folder), section "files", key "count" and keys file1 to fileN.
#include "app/amr_form.h"
#include "app/sibrelo_application.h"
#include "filelist/file_check.h"
#include "filelist/store_location.h"
#include "filelist/stored_list.h"

#include "platform/app_error.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/log_categories.h"
#include "platform/user_config_dir.h"
#include "platform/user_dialogs.h"

#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <exception>

namespace {

// The store's path in the layout fixed at start-up, derived anew for each
// load and save.
QString StorePath(filelist::StoreLayout layout) { return filelist::ListStorePath(layout, platform::ExeName()); }

} // namespace

void TAMRForm::LoadListStore() {
    FStoreIncomplete = false;
    FStoreUnreadable = false;
    const QString path = StorePath(FStoreLayout);
    // A save that was killed left its temporary copy beside the store; a
    // running save holds its own locked, and it stays.
    if (!path.isEmpty())
        platform::IniFile::SweepLeftovers(path);
    const platform::IniFile store(path);
    if (!store.ReadError().isEmpty()) {
        // The list starts empty, and the file is left as it is at exit.
        FStoreUnreadable = true;
        platform::Dialogs().ShowMessage(
            QStringLiteral("Unable to read %1: %2.").arg(store.FileName(), store.ReadError()));
    }
    const QStringList paths = filelist::StoredPaths(store);
    FStoreBaseline = filelist::StoredListBaseline(paths);
    ListView->ReserveRows(paths.size());
    {
        FCountRefreshDeferred = true;
        const auto endDeferral = qScopeGuard([this] { FCountRefreshDeferred = false; });
        try {
            // A path that names no regular file is left out by AddFiles
            // itself, and noted as missing or as not checked.
            AddFiles(paths, &FStoreBaseline);
        } catch (const std::exception &error) {
            // The rest of the list stays unloaded, so the store must not
            // be written back from this run.
            FStoreIncomplete = true;
            ShowEscapedError(platform::ErrorText(error));
        }
    }
    UpdateFileCount();
}

void TAMRForm::SaveListStore() {
    const QString path = StorePath(FStoreLayout);
    // What could not be read, or was loaded only in part, is not written
    // over: the user's list may still be in it.
    if (FStoreUnreadable || FStoreIncomplete)
        platform::IniFile::RaiseWriteError(path);
    // The user's own store folder is made on the first save; a folder that
    // cannot be made shows as the file that cannot be written.
    if (FStoreLayout == filelist::StoreLayout::PerUser && !platform::MakePrivateDirs(path.left(path.lastIndexOf(u'/'))))
        qCInfo(lcStore, "can't make the folder of %s: %s", qUtf8Printable(path), std::strerror(errno));

    // Another window may have saved the store since this one loaded it: its
    // list is read again under the lock and this window's changes applied.
    // A store that has gone meanwhile was removed by hand, not by a window:
    // this window's list is written whole. When the lock is not had in
    // time, nothing is read and Flush raises the write error.
    platform::IniFile store(path, platform::IniFile::Lock::Exclusive);
    QStringList rows;
    rows.reserve(ListView->Count());
    for (int i = 0; i < ListView->Count(); ++i)
        rows.append(FileListView::FullPath(ListView->Item(i)));
    QStringList list = rows;
    if (store.Found()) {
        const QStringList onDisk = filelist::StoredPaths(store);
        // An entry left out as missing at the load goes only if it still is.
        list = filelist::MergedStoreList(onDisk, FStoreBaseline, rows, [](const QString &entry) {
            struct stat st {};
            return filelist::CheckFile(entry, st) == filelist::FileCheck::Missing;
        });
        if (!FStoreBaseline.Matches(onDisk))
            qCInfo(lcStore, "%s changed since it was loaded: %lld entries there, %lld rows here, %lld saved",
                   qUtf8Printable(path), static_cast<long long>(onDisk.size()), static_cast<long long>(rows.size()),
                   static_cast<long long>(list.size()));
    }
    filelist::WriteStoredPaths(store, list);
    store.Flush();
    // A later save in this run starts from what this one wrote.
    FStoreBaseline = FStoreBaseline.AfterSave(list, rows);
}
