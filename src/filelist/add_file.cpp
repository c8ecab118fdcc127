// SPDX-License-Identifier: GPL-3.0-or-later
// Adding a file to the list, finding a listed one, and the size and count texts.
#include "app/amr_form.h"

#include "filelist/size_text.h"
#include "platform/file_system.h"

#include <QLabel>
#include <QScopeGuard>
#include <sys/stat.h>

namespace {

// Whether path names a regular file that can be listed, with its status.
// The store keeps one path a line, so a path holding a line break could
// forge keys there: such a path is treated like one that does not exist.
bool Listable(const QString &path, struct stat &st) {
    return !path.contains(u'\n') && !path.contains(u'\r') && ::stat(platform::NativePath(path).constData(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

} // namespace

QTreeWidgetItem *TAMRForm::NewFileRow(const QString &path, const struct stat &st) {
    return ListView->NewFileRow(path, st.st_mtime, st.st_size,
                                ImageList3.images.isEmpty() ? QIcon() : ImageList3.images.constFirst());
}

void TAMRForm::AddFile(const QString &path, bool select) {
    if (path.isEmpty()) {
        UpdateFileCount();
        return;
    }
    if (SelectExisting(path))
        return;
    struct stat st {};
    if (!Listable(path, st)) {
        UpdateFileCount();
        return;
    }

    QTreeWidgetItem *row = NewFileRow(path, st);
    ListView->AppendRows({row});
    if (select)
        ListView->SetSelected(row, true);

    FModified = true;
    UpdateFileCount();
}

void TAMRForm::AddFiles(const QStringList &paths) {
    QList<QTreeWidgetItem *> rows;
    rows.reserve(paths.size());
    // A path listed already selects its row, as AddFile does: the last such
    // row stays selected.
    QTreeWidgetItem *listed = nullptr;
    {
        // Rows made before an error still join the list, as they would have
        // one at a time (and ItemOfPath already finds them).
        const auto appendRows = qScopeGuard([&] {
            ListView->AppendRows(rows);
            if (listed)
                ListView->SetSelected(listed, true);
            if (!rows.isEmpty())
                FModified = true;
        });
        for (const QString &path : paths) {
            if (path.isEmpty())
                continue;
            if (QTreeWidgetItem *row = ListView->ItemOfPath(path)) {
                listed = row;
                continue;
            }
            struct stat st {};
            if (Listable(path, st))
                rows.append(NewFileRow(path, st));
        }
    }
    UpdateFileCount();
}

bool TAMRForm::SelectExisting(const QString &path) {
    QTreeWidgetItem *row = ListView->ItemOfPath(path);
    if (!row)
        return false;
    ListView->SetSelected(row, true);
    return true;
}

QString TAMRForm::FormatFileSize(int64_t size) { return filelist::SizeText(size); }

void TAMRForm::UpdateFileCount() {
    if (FCountRefreshDeferred)
        return;
    const int n = ListView->Count();
    StatusPanels[0]->setText(u' ' + QString::number(n) + (n > 1 ? QStringLiteral(" Files") : QStringLiteral(" File")));
}
