// The list store: the file list kept between runs in an INI file beside the
// program, section "files", key "count" and keys file1 to fileN.
#include "app/amr_form.h"
#include "app/sibrelo_application.h"
#include "filelist/store_number.h"

#include "platform/app_error.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"

#include <algorithm>
#include <exception>

namespace {

const QString kSection = QStringLiteral("files");
const QString kCountKey = QStringLiteral("count");
const QString kFileKey = QStringLiteral("file");
// Set on the window when the load stopped on an error: the list then lacks
// stored entries, and writing it back would lose them.
const char *const kStoreIncomplete = "sibreloStoreIncomplete";

// The program's path with its extension replaced by ".ini", derived anew for
// each load and save.
QString StorePath() {
    const QString exe = platform::ExeName();
    const qsizetype dot = exe.lastIndexOf(u'.');
    const qsizetype slash = exe.lastIndexOf(u'/');
    return (dot > slash ? exe.left(dot) : exe) + QStringLiteral(".ini");
}

// The number of the highest "file<n>" key present: the load reads no further
// than that, however large the stored count.
int HighestFileKey(const platform::IniFile &store) {
    int highest = 0;
    for (const QString &key : store.ReadSection(kSection)) {
        if (key.size() <= kFileKey.size() || !key.startsWith(kFileKey, Qt::CaseInsensitive))
            continue;
        const QStringView digits = QStringView(key).mid(kFileKey.size());
        if (digits.front() == u'0')
            continue; // "file01" is not a key the load asks for
        bool ok = false;
        const int n = digits.toInt(&ok, 10);
        if (ok && n > 0 && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
            highest = std::max(highest, n);
    }
    return highest;
}

} // namespace

void TAMRForm::LoadListStore() {
    setProperty(kStoreIncomplete, false);
    const platform::IniFile store(StorePath());
    const int32_t count = filelist::StrToIntDef(store.ReadString(kSection, kCountKey, QString()), 0);
    const int last = std::min(count, HighestFileKey(store));
    for (int k = 1; k <= last; ++k) {
        const QString path = store.ReadString(kSection, kFileKey + QString::number(k), QString());
        if (path.isEmpty())
            continue;
        try {
            // A path that names no regular file is dropped by AddFile itself.
            AddFile(path, false);
        } catch (const std::exception &error) {
            // The rest of the list stays unloaded, so the store must not be
            // written back from this run.
            setProperty(kStoreIncomplete, true);
            const auto *app = dynamic_cast<const platform::AppError *>(&error);
            ShowEscapedError(app ? app->text : QString::fromLocal8Bit(error.what()));
            return;
        }
    }
}

void TAMRForm::SaveListStore() {
    if (property(kStoreIncomplete).toBool())
        return;
    platform::IniFile store(StorePath());
    const int count = ListView->Count();
    store.WriteInteger(kSection, kCountKey, count);
    for (int i = 0; i < count; ++i)
        store.WriteString(kSection, kFileKey + QString::number(i + 1), FileListView::FullPath(ListView->Item(i)));
    store.Flush();
}
