// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The list as the store holds it, and the list a save writes when another
// window may have saved the same store since this one loaded it.

#include <QString>
#include <QStringList>
#include <vector>

namespace platform {
class IniFile;
}

namespace filelist {

// The paths of keys file1 to file<count> of section "files", in key order:
// the first of keys that share a number, missing keys and empty values left
// out. Costs time and memory in proportion to the keys present, whatever
// the numbers say.
QStringList StoredPaths(const platform::IniFile &store);

// Writes "count" and the keys file1 to file<count> (the collected writes of
// store; nothing else in the file changes). Higher keys of a longer list
// stay, unread.
void WriteStoredPaths(platform::IniFile &store, const QStringList &paths);

// The stored list a window loaded, kept as one hash per entry: enough to
// tell whether the store still holds that list and whether an entry was in
// it, at a fraction of the paths' memory.
class StoredListBaseline {
public:
    StoredListBaseline() = default;
    explicit StoredListBaseline(const QStringList &loaded);

    // True when paths is the loaded list, in the same order.
    bool Matches(const QStringList &paths) const;
    bool Contains(const QString &path) const;

private:
    std::vector<size_t> ordered;
    std::vector<size_t> sorted;
};

// What a save writes, given what the store holds now (onDisk), what it held
// when this window loaded it, and this window's rows. When nobody else
// wrote the store meanwhile, that is the rows. Otherwise the stored list is
// kept in its order, without the entries this window loaded and no longer
// lists, and this window's own additions are appended: what either window
// added stays and what either deleted stays deleted.
QStringList MergedStoreList(const QStringList &onDisk, const StoredListBaseline &loaded, const QStringList &rows);

} // namespace filelist
