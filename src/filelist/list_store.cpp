// The list store: the file list kept between runs in an INI file beside the
// program (or, for an installed program, in the user's configuration
// folder), section "files", key "count" and keys file1 to fileN.
#include "app/amr_form.h"
#include "app/sibrelo_application.h"
#include "filelist/store_location.h"
#include "filelist/store_number.h"

#include "platform/app_error.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/user_config_dir.h"

#include <QScopeGuard>

#include <algorithm>
#include <exception>

namespace {

const QString kSection = QStringLiteral("files");
const QString kCountKey = QStringLiteral("count");
const QString kFileKey = QStringLiteral("file");

// The store's path in the layout fixed at start-up, derived anew for each
// load and save.
QString StorePath(filelist::StoreLayout layout) { return filelist::ListStorePath(layout, platform::ExeName()); }

// The number n of a key "file<n>" (n in decimal without leading zeros, as
// the load asks for it), or 0 for any other key.
int FileKeyNumber(const QString &key) {
    if (key.size() <= kFileKey.size() || !key.startsWith(kFileKey, Qt::CaseInsensitive))
        return 0;
    const QStringView digits = QStringView(key).mid(kFileKey.size());
    if (digits.front() == u'0' || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
        return 0;
    bool ok = false;
    const int n = digits.toInt(&ok, 10);
    return ok ? n : 0;
}

// The stored paths file1 to file<count>, each as the key would read on its
// own (the first of duplicate keys counts; a missing key reads empty). The
// section is read in one pass; a count far above the keys present stops at
// the highest key present.
QStringList StoredPaths(const platform::IniFile &store, int32_t count) {
    const std::vector<platform::IniFile::Entry> entries = store.ReadSectionValues(kSection);
    std::vector<int> numbers(entries.size());
    int last = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        numbers[i] = FileKeyNumber(entries[i].key);
        if (numbers[i] <= count)
            last = std::max(last, numbers[i]);
    }
    QStringList paths(last);
    std::vector<bool> read(static_cast<size_t>(last) + 1, false);
    for (size_t i = 0; i < entries.size(); ++i) {
        const int n = numbers[i];
        if (n > 0 && n <= last && !read[static_cast<size_t>(n)]) {
            read[static_cast<size_t>(n)] = true;
            paths[n - 1] = entries[i].value;
        }
    }
    return paths;
}

} // namespace

void TAMRForm::LoadListStore() {
    FStoreIncomplete = false;
    const platform::IniFile store(StorePath(FStoreLayout));
    const int32_t count = filelist::StrToIntDef(store.ReadString(kSection, kCountKey, QString()), 0);
    const QStringList paths = StoredPaths(store, count);
    ListView->ReserveRows(paths.size());
    {
        FCountRefreshDeferred = true;
        const auto endDeferral = qScopeGuard([this] { FCountRefreshDeferred = false; });
        for (const QString &path : paths) {
            if (path.isEmpty())
                continue;
            try {
                // A path that names no regular file is dropped by AddFile itself.
                AddFile(path, false);
            } catch (const std::exception &error) {
                // The rest of the list stays unloaded, so the store must not
                // be written back from this run.
                FStoreIncomplete = true;
                ShowEscapedError(platform::ErrorText(error));
                break;
            }
        }
    }
    UpdateFileCount();
}

void TAMRForm::SaveListStore() {
    if (FStoreIncomplete)
        return;
    platform::IniFile store(StorePath(FStoreLayout));
    // The user's own store folder is made on the first save; a folder that
    // cannot be made shows as the file that cannot be written.
    if (FStoreLayout == filelist::StoreLayout::PerUser) {
        const QString path = store.FileName();
        static_cast<void>(platform::MakePrivateDirs(path.left(path.lastIndexOf(u'/'))));
    }
    const int count = ListView->Count();
    store.WriteInteger(kSection, kCountKey, count);
    for (int i = 0; i < count; ++i)
        store.WriteString(kSection, kFileKey + QString::number(i + 1), FileListView::FullPath(ListView->Item(i)));
    store.Flush();
}
