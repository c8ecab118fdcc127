// SPDX-License-Identifier: GPL-3.0-or-later
// A row made as the window makes a listed file's, its date and size texts
// then given in place of those worked out from the file.
#include "support/list_rows.h"

QTreeWidgetItem *AppendRow(FileListView &list, const RowTexts &texts) {
    QTreeWidgetItem *row = list.NewFileRow(texts.folder + texts.caption, 0, 0);
    FileListView::SetDetail(row, FileListView::DateDetail, texts.date);
    FileListView::SetDetail(row, FileListView::SizeDetail, texts.size);
    list.AppendRows({row});
    return row;
}
