// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz driver of the list store's reading side: any bytes as the store file
// through the INI reader and the list load's key rules, then the save's
// write-back, which must read back as the list it wrote.
#include "filelist/stored_list.h"
#include "platform/app_error.h"
#include "platform/ini_file.h"

#include <QSet>
#include <cstdint>
#include <cstdlib>

namespace {

const QString kPath = QStringLiteral("/nonexistent/sibrelo.ini");

// The rows a load would list: each path once, none holding a line break
// (the window drops those as it would a missing file).
QStringList Rows(const QStringList &paths) {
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    platform::IniFile store(kPath, bytes);
    const QStringList paths = filelist::StoredPaths(store);
    const QStringList rows = Rows(paths);

    // With nobody else writing, a save writes exactly the rows.
    const filelist::StoredListBaseline baseline(paths);
    if (filelist::MergedStoreList(paths, baseline, rows) != rows)
        std::abort();

    try {
        filelist::WriteStoredPaths(store, rows);
    } catch (const platform::AppError &) {
        return 0; // a section or key the file cannot hold on one line
    }
    const platform::IniFile written(kPath, store.Serialize());
    if (filelist::StoredPaths(written) != rows)
        std::abort();
    return 0;
}
