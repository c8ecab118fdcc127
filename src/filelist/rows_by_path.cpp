// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/rows_by_path.h"

#include "filelist/file_list_view.h"

#include <functional>
#include <string_view>

namespace filelist {
namespace {

// Rows are filed under a hash of their path, and a lookup reads the path back from each row to
// tell colliding rows apart. A row must therefore be removed under the path it was inserted with,
// before that path changes or the row is destroyed.
size_t PathHash(const QString &path) {
    return std::hash<std::u16string_view>{}(
        std::u16string_view(reinterpret_cast<const char16_t *>(path.constData()), static_cast<size_t>(path.size())));
}

bool HasPath(const QTreeWidgetItem *row, const QString &path) { return FileListView::FullPath(row) == path; }

} // namespace

void RowsByPath::Insert(const QString &path, QTreeWidgetItem *row) { byHash.insert(PathHash(path), row); }

void RowsByPath::Remove(const QString &path, const QTreeWidgetItem *row) {
    const size_t hash = PathHash(path);
    for (auto it = byHash.find(hash); it != byHash.end() && it.key() == hash; ++it) {
        // Matched by pointer, so other rows with the same hash or path stay; a row not filed under
        // this hash changes nothing.
        if (it.value() == row) {
            byHash.erase(it);
            return;
        }
    }
}

QTreeWidgetItem *RowsByPath::Find(const QString &path) const {
    const size_t hash = PathHash(path);
    // The entries of one hash come last inserted first.
    for (auto it = byHash.constFind(hash); it != byHash.constEnd() && it.key() == hash; ++it)
        if (HasPath(it.value(), path))
            return it.value();
    return nullptr;
}

} // namespace filelist
