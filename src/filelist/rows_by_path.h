// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The list's rows by full path, for finding a listed file in constant time.
// Only a hash of each path is kept, not the path: the row holds its folder
// and file name already, and a long list would otherwise keep every path
// twice. A found row is compared with the path asked for; the rare row
// whose path hash another row took already is kept by its whole path. The
// hash is a fast unseeded one: paths that share one only cost a second
// lookup, in a table with Qt's seeded hash.

#include <QHash>
#include <QString>

class QTreeWidgetItem;

namespace filelist {

class RowsByPath {
public:
    void Reserve(qsizetype count) { byHash.reserve(byHash.size() + count); }
    // The row whose full path is path; a later row for the same path
    // replaces it.
    void Insert(const QString &path, QTreeWidgetItem *row);
    // Forgets row, if it is the one kept for path.
    void Remove(const QString &path, const QTreeWidgetItem *row);
    QTreeWidgetItem *Find(const QString &path) const;
    void Clear() {
        byHash.clear();
        sharingAHash.clear();
    }

private:
    QHash<size_t, QTreeWidgetItem *> byHash;
    QHash<QString, QTreeWidgetItem *> sharingAHash;
};

} // namespace filelist
