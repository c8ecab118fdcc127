// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/stored_list.h"

#include "filelist/store_number.h"
#include "platform/ini_file.h"

#include <QHash>
#include <algorithm>

namespace filelist {
namespace {

const QString kSection = QStringLiteral("files");
const QString kCountKey = QStringLiteral("count");
const QString kFileKey = QStringLiteral("file");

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

} // namespace

QStringList StoredPaths(const platform::IniFile &store) {
    const int32_t count = StrToIntDef(store.ReadString(kSection, kCountKey, QString()), 0);
    const std::vector<platform::IniFile::Entry> entries = store.ReadSectionValues(kSection);
    // (key number, line) of each key within the count, ordered by number; the
    // stable sort keeps the first line of a number first, the one a read of
    // that key finds.
    std::vector<std::pair<int, size_t>> keys;
    for (size_t i = 0; i < entries.size(); ++i) {
        const int n = FileKeyNumber(entries[i].key);
        if (n > 0 && n <= count)
            keys.emplace_back(n, i);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(keys.size()));
    int last = 0;
    for (const auto &[n, line] : keys) {
        if (n == last)
            continue;
        last = n;
        if (!entries[line].value.isEmpty())
            paths.append(entries[line].value);
    }
    return paths;
}

void WriteStoredPaths(platform::IniFile &store, const QStringList &paths) {
    store.WriteInteger(kSection, kCountKey, static_cast<int>(paths.size()));
    for (qsizetype i = 0; i < paths.size(); ++i)
        store.WriteString(kSection, kFileKey + QString::number(i + 1), paths[i]);
}

size_t StoredListBaseline::HashOf(const QString &path) { return qHash(path, size_t{0}); }

StoredListBaseline::StoredListBaseline(const QStringList &loaded) {
    ordered.reserve(static_cast<size_t>(loaded.size()));
    for (const QString &path : loaded)
        ordered.push_back(HashOf(path));
    sorted = ordered;
    std::sort(sorted.begin(), sorted.end());
}

bool StoredListBaseline::Matches(const QStringList &paths) const {
    if (static_cast<size_t>(paths.size()) != ordered.size())
        return false;
    for (size_t i = 0; i < ordered.size(); ++i) {
        if (HashOf(paths[static_cast<qsizetype>(i)]) != ordered[i])
            return false;
    }
    return true;
}

bool StoredListBaseline::Contains(const QString &path) const {
    return std::binary_search(sorted.begin(), sorted.end(), HashOf(path));
}

StoredListBaseline StoredListBaseline::AfterSave(const QStringList &written, const QStringList &rows) const {
    StoredListBaseline after(written);
    const QSet<QString> listed(rows.begin(), rows.end());
    for (const QString &path : written) {
        if (listed.contains(path))
            continue;
        if (WasMissing(path))
            after.NoteMissing(path);
        else
            after.NoteNeverListed(path);
    }
    return after;
}

QStringList MergedStoreList(const QStringList &onDisk, const StoredListBaseline &loaded, const QStringList &rows,
                            const std::function<bool(const QString &)> &missingNow) {
    const QSet<QString> listed(rows.begin(), rows.end());
    // Whether an entry of the store that this window does not list stays.
    const auto staysUnlisted = [&](const QString &path) {
        if (!loaded.Contains(path) || loaded.WasNeverListed(path))
            return true;
        return loaded.WasMissing(path) && !missingNow(path);
    };
    QSet<QString> kept;
    QStringList merged;
    merged.reserve(qMax(onDisk.size(), rows.size()));
    if (loaded.Matches(onDisk)) {
        // The rows are the loaded entries they kept, in stored order, then
        // those added; a walk through the stored list meets them in order
        // and puts each kept unlisted entry where it stood.
        qsizetype next = 0;
        for (const QString &path : onDisk) {
            if (next < rows.size() && path == rows[next]) {
                merged.append(rows[next++]);
            } else if (!listed.contains(path) && !kept.contains(path) && staysUnlisted(path)) {
                kept.insert(path);
                merged.append(path);
            }
        }
        for (; next < rows.size(); ++next)
            merged.append(rows[next]);
        return merged;
    }
    // A stored entry stays while this window lists it, or when it stays unlisted.
    for (const QString &path : onDisk) {
        if (!kept.contains(path) && (listed.contains(path) || staysUnlisted(path))) {
            kept.insert(path);
            merged.append(path);
        }
    }
    // A row this window loaded but the store no longer holds was deleted by
    // another window; only the rows this window added are appended.
    for (const QString &path : rows) {
        if (!kept.contains(path) && !loaded.Contains(path)) {
            kept.insert(path);
            merged.append(path);
        }
    }
    return merged;
}

} // namespace filelist
