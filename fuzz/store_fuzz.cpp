// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz driver of the list store: any bytes as the store file through the INI
// reader and the list load's key rules; then the merge of a save, against a
// second list on disk made from the first by the edits the input names
// after a NUL byte (another window's deletions and additions), with this
// window's own deletions, additions and left-out entries; then the
// write-back, which must read back as the list it wrote.
//
// Input: <store bytes> [NUL <edit bytes>]. Each edit byte, by its value
// modulo 5: copy the next loaded entry, skip it (deleted by the other
// window), add a new entry, add a copy of a loaded entry, or add one of this
// window's rows.
#include "filelist/stored_list.h"
#include "platform/app_error.h"
#include "platform/ini_file.h"

#include <QSet>
#include <cstdint>
#include <cstdlib>

namespace {

const QString kPath = QStringLiteral("/nonexistent/sibrelo.ini");

void Check(bool holds) {
    if (!holds)
        std::abort();
}

// The rows a load would list: each path once, none holding a line break
// (the window drops those as it would a missing file).
QStringList Unique(const QStringList &paths) {
    QStringList rows;
    QSet<QString> seen;
    for (const QString &path : paths) {
        if (path.contains(u'\n') || path.contains(u'\r') || seen.contains(path))
            continue;
        seen.insert(path);
        rows.append(path);
    }
    return rows;
}

// A fate for each path that does not depend on its place: listed, left out
// as missing, left out unchecked, or deleted by this window.
enum class Fate { Listed, Missing, Unchecked, Deleted };
Fate FateOf(const QString &path) {
    switch (qHash(path, size_t{1}) % 7) {
    case 1:
        return Fate::Missing;
    case 2:
        return Fate::Unchecked;
    case 3:
        return Fate::Deleted;
    default:
        return Fate::Listed;
    }
}
bool MissingNow(const QString &path) { return (qHash(path, size_t{2}) & 1) != 0; }

QStringList OtherWindowsList(const QStringList &loaded, const QStringList &rows, QByteArrayView edits) {
    QStringList onDisk;
    qsizetype next = 0;
    for (const char byte : edits) {
        const auto b = static_cast<uint8_t>(byte);
        switch (b % 5) {
        case 0:
            if (next < loaded.size())
                onDisk.append(loaded[next++]);
            break;
        case 1:
            ++next;
            break;
        case 2:
            onDisk.append(QStringLiteral("/other/%1").arg(b));
            break;
        case 3:
            if (!loaded.isEmpty())
                onDisk.append(loaded[(b / 5) % loaded.size()]);
            break;
        default:
            if (!rows.isEmpty())
                onDisk.append(rows[(b / 5) % rows.size()]);
            break;
        }
    }
    for (; next < loaded.size(); ++next)
        onDisk.append(loaded[next]);
    return onDisk;
}

void CheckMerge(const QStringList &loaded, QByteArrayView edits) {
    filelist::StoredListBaseline baseline(loaded);
    QStringList rows;
    for (const QString &path : Unique(loaded)) {
        const Fate fate = FateOf(path);
        if (fate == Fate::Listed)
            rows.append(path);
        else if (fate == Fate::Missing)
            baseline.NoteMissing(path);
        else if (fate == Fate::Unchecked)
            baseline.NoteNeverListed(path);
    }
    for (int i = 0; i < static_cast<int>(edits.size() % 3); ++i)
        rows.append(QStringLiteral("/added/%1").arg(i));
    const QStringList onDisk = edits.isNull() ? loaded : OtherWindowsList(loaded, rows, edits);
    const QStringList merged = filelist::MergedStoreList(onDisk, baseline, rows, MissingNow);

    const QSet<QString> inMerged(merged.begin(), merged.end());
    const QSet<QString> inRows(rows.begin(), rows.end());
    const QSet<QString> inDisk(onDisk.begin(), onDisk.end());
    Check(inMerged.size() == merged.size()); // no entry twice
    const bool unchanged = baseline.Matches(onDisk);
    for (const QString &row : rows) // a row goes only when the other window deleted it
        Check(inMerged.contains(row) || (!unchanged && baseline.Contains(row) && !inDisk.contains(row)));
    for (const QString &path : onDisk) {
        if (inRows.contains(path))
            continue;
        // Nothing that neither window deleted is lost; what this window
        // deleted, or left out and finds still missing, goes.
        const bool stays = !baseline.Contains(path) || baseline.WasNeverListed(path) ||
                           (baseline.WasMissing(path) && !MissingNow(path));
        Check(inMerged.contains(path) == stays);
    }
    for (const QString &path : merged)
        Check(inRows.contains(path) || inDisk.contains(path));
    if (unchanged) {
        // The rows keep their order.
        qsizetype next = 0;
        for (const QString &path : merged)
            if (next < rows.size() && path == rows[next])
                ++next;
        Check(next == rows.size());
        // A second save with nothing changed writes the same list again.
        Check(filelist::MergedStoreList(merged, baseline.AfterSave(merged, rows), rows, MissingNow) == merged);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype nul = input.indexOf('\0');
    const QByteArray bytes = nul < 0 ? input : input.first(nul);
    const QByteArrayView edits = nul < 0 ? QByteArrayView() : QByteArrayView(input).sliced(nul + 1);
    platform::IniFile store(kPath, bytes);
    const QStringList paths = filelist::StoredPaths(store);
    const QStringList rows = Unique(paths);

    // With nobody else writing and every entry listed, a save writes exactly the rows.
    Check(filelist::MergedStoreList(paths, filelist::StoredListBaseline(paths), rows,
                                    [](const QString &) { return true; }) == rows);
    CheckMerge(paths, edits);

    try {
        filelist::WriteStoredPaths(store, rows);
    } catch (const platform::AppError &) {
        return 0; // a section or key the file cannot hold on one line
    }
    const platform::IniFile written(kPath, store.Serialize());
    Check(filelist::StoredPaths(written) == rows);
    return 0;
}
