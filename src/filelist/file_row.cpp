// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/file_row.h"

#include "filelist/size_text.h"

#include <QTreeWidget>

namespace filelist {
namespace {

// Keeps a row as one full path plus the offset where its name begins, and cuts caption and folder
// from it on request. Date and size texts are computed from the raw values until setData supplies
// one. Constructors and setData register the row in the path index shared through RowCommons,
// which must therefore outlive the rows.
bool IsText(int role) { return role == Qt::DisplayRole || role == Qt::EditRole; }

} // namespace

FileRow::FileRow(QString fullPath, qsizetype nameAt, time_t modifiedAt, int64_t bytes, RowCommons *shared,
                 const QIcon &icon)
    : QTreeWidgetItem(kType), path(std::move(fullPath)), nameStart(nameAt), dateGiven(false), sizeGiven(false),
      modified(modifiedAt), size(bytes), commons(shared), image(icon) {
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    commons->paths.Insert(this->path, this);
}

FileRow::~FileRow() {
    // A row deleted while still listed takes itself out here, while its path is alive: the list's
    // removal handler reads that path to clear the index, and the base destructor would run too
    // late for it.
    if (QTreeWidget *list = treeWidget(); list && !parent()) {
        const int index = list->indexOfTopLevelItem(this);
        if (index >= 0)
            list->takeTopLevelItem(index);
    }
}

QString FileRow::Text(int column) const {
    switch (column) {
    case 0:
        return path.mid(nameStart);
    case 1:
        return path.left(nameStart);
    case 2:
        return dateGiven ? dateText : commons->dates.Text(modified);
    default:
        return sizeGiven ? sizeText : SizeText(size);
    }
}

QVariant FileRow::data(int column, int role) const {
    if (column >= 0 && column < kColumns) {
        if (IsText(role))
            return Text(column);
        if (role == Qt::DecorationRole && column == 0 && !image.isNull())
            return image;
    }
    return QTreeWidgetItem::data(column, role);
}

void FileRow::setData(int column, int role, const QVariant &value) {
    if (column >= 0 && column < kColumns && IsText(role)) {
        const QString text = value.toString();
        // An unchanged text stops here, so no signal is sent and a computed date or size stays
        // computed.
        if (text == Text(column))
            return;
        if (column <= 1) {
            // The index is keyed by path, so the old key must go before path changes.
            commons->paths.Remove(path, this);
            if (column == 0) {
                path = path.left(nameStart) + text;
            } else {
                path = text + path.mid(nameStart);
                // Updated last, since mid needs the old offset: "/a/b.amr" with offset 3, given
                // folder "/music/", becomes "/music/b.amr" with offset 7.
                nameStart = text.size();
            }
            commons->paths.Insert(path, this);
        } else if (column == 2) {
            dateText = text;
            dateGiven = true;
        } else {
            sizeText = text;
            sizeGiven = true;
        }
        emitDataChanged();
        return;
    }
    // An image set from outside replaces the row's own.
    if (role == Qt::DecorationRole && column == 0)
        image = QIcon();
    QTreeWidgetItem::setData(column, role, value);
}

} // namespace filelist
