// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The list as the store holds it, and the list a save writes when another
// window may have saved the same store since this one loaded it.

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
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

// The stored list a window loaded (or last saved), kept as one hash per
// entry: enough to tell whether the store still holds that list and whether
// an entry was in it, at a fraction of the paths' memory. It also notes the
// entries the window does not list, and why: those are never taken for
// entries the window deleted.
class StoredListBaseline {
public:
    StoredListBaseline() = default;
    explicit StoredListBaseline(const QStringList &loaded);

    // True when paths is the loaded list, in the same order.
    bool Matches(const QStringList &paths) const;
    bool Contains(const QString &path) const;

    // A loaded entry left out because its file is gone: a save removes it
    // only if it is still gone then.
    void NoteMissing(const QString &path) { missing.insert(HashOf(path)); }
    // A loaded entry left out for any other reason (its file could not be
    // checked; another window added it): a save never removes it.
    void NoteNeverListed(const QString &path) { neverListed.insert(HashOf(path)); }
    bool WasMissing(const QString &path) const { return missing.contains(HashOf(path)); }
    bool WasNeverListed(const QString &path) const { return neverListed.contains(HashOf(path)); }

    // The baseline after a save wrote `written` while the window lists
    // rows: written is what the store now holds, and each of its entries
    // that the window does not list keeps its note (one never noted was
    // another window's and is never listed here).
    StoredListBaseline AfterSave(const QStringList &written, const QStringList &rows) const;

private:
    static size_t HashOf(const QString &path);

    std::vector<size_t> ordered;
    std::vector<size_t> sorted;
    QSet<size_t> missing;
    QSet<size_t> neverListed;
};

// What a save writes, given what the store holds now (onDisk), what this
// window loaded (with its notes), this window's rows, and whether a file is
// gone now. An entry of the store that this window does not list stays
// when this window never loaded it (another window added it), never listed
// it for a reason other than a missing file, or left it out as missing and
// it is there again; only an entry this window deleted, or one still
// missing, goes.
//
// When nobody else wrote the store meanwhile, that is the rows, in their
// order, with those kept entries at their places among them. Otherwise
// the stored list is kept in its order, less what goes, and this window's
// own additions are appended: what either window added stays and what
// either deleted stays deleted.
QStringList MergedStoreList(const QStringList &onDisk, const StoredListBaseline &loaded, const QStringList &rows,
                            const std::function<bool(const QString &)> &missingNow);

} // namespace filelist
