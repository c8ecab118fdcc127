// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The list's rows by full path, for finding a listed file in constant time.
// Only a hash of each path is kept, not the path: the row holds its folder
// and file name already, and a long list would otherwise keep every path
// twice. Every row has its own entry under its path's hash, whatever other
// rows share the hash or even the path (two rows renamed to one path): a
// found row is compared with the path asked for, and removing a row takes
// out exactly its entry, so no entry outlives its row or names a row by a
// path it no longer has.

#include <QHash>
#include <QString>

class QTreeWidgetItem;

namespace filelist {

class RowsByPath {
public:
    void Reserve(qsizetype count) { byHash.reserve(byHash.size() + count); }
    // Indexes row under its full path. Of rows that share a path, Find
    // answers the one indexed last.
    void Insert(const QString &path, QTreeWidgetItem *row);
    // Forgets row, indexed under path.
    void Remove(const QString &path, const QTreeWidgetItem *row);
    QTreeWidgetItem *Find(const QString &path) const;
    void Clear() { byHash.clear(); }

private:
    QMultiHash<size_t, QTreeWidgetItem *> byHash;
};

} // namespace filelist
