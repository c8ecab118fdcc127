// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/rows_by_path.h"

#include "filelist/file_list_view.h"

#include <functional>
#include <string_view>

namespace filelist {
namespace {

size_t PathHash(const QString &path) {
    return std::hash<std::u16string_view>{}(
        std::u16string_view(reinterpret_cast<const char16_t *>(path.constData()), static_cast<size_t>(path.size())));
}

bool HasPath(const QTreeWidgetItem *row, const QString &path) { return FileListView::FullPath(row) == path; }

} // namespace

void RowsByPath::Insert(const QString &path, QTreeWidgetItem *row) {
    const size_t hash = PathHash(path);
    const auto kept = byHash.find(hash);
    if (kept == byHash.end())
        byHash.insert(hash, row);
    else if (HasPath(kept.value(), path))
        kept.value() = row;
    else
        sharingAHash.insert(path, row);
}

void RowsByPath::Remove(const QString &path, const QTreeWidgetItem *row) {
    const auto kept = byHash.find(PathHash(path));
    if (kept != byHash.end() && kept.value() == row) {
        byHash.erase(kept);
        return;
    }
    const auto other = sharingAHash.find(path);
    if (other != sharingAHash.end() && other.value() == row)
        sharingAHash.erase(other);
}

QTreeWidgetItem *RowsByPath::Find(const QString &path) const {
    const auto kept = byHash.constFind(PathHash(path));
    if (kept != byHash.constEnd() && HasPath(kept.value(), path))
        return kept.value();
    return sharingAHash.value(path, nullptr);
}

} // namespace filelist
