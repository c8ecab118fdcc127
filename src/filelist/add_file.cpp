// SPDX-License-Identifier: GPL-3.0-or-later
// Adding a file to the list, finding a listed one, and the size and count texts.
#include "app/amr_form.h"

#include "filelist/file_check.h"

#include <QLabel>
#include <QScopeGuard>
#include <sys/stat.h>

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
    if (filelist::CheckFile(path, st) != filelist::FileCheck::Present) {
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

void TAMRForm::AddFiles(const QStringList &paths, filelist::StoredListBaseline *notes) {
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
            const filelist::FileCheck check = filelist::CheckFile(path, st);
            if (check == filelist::FileCheck::Present)
                rows.append(NewFileRow(path, st));
            else if (notes && check == filelist::FileCheck::Missing)
                notes->NoteMissing(path);
            else if (notes)
                notes->NoteNeverListed(path);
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

void TAMRForm::UpdateFileCount() {
    if (FCountRefreshDeferred)
        return;
    const int n = ListView->Count();
    StatusPanels[0]->setText(u' ' + QString::number(n) + (n > 1 ? QStringLiteral(" Files") : QStringLiteral(" File")));
}
