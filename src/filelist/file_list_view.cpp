// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/file_list_view.h"

#include "filelist/file_row.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace {
// The decoded copy has no column; it rides on the row as item data.
constexpr int kDecodedFileRole = Qt::UserRole + 1;

QStringList LocalFiles(const QMimeData *mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}
} // namespace

FileListView::FileListView(QWidget *parent) : QTreeWidget(parent) {
    setColumnCount(4);
    setHeaderLabels({QStringLiteral("File Name"), QStringLiteral("File Path"), QStringLiteral("File Date"),
                     QStringLiteral("File Size")});
    const int widths[4] = {120, 220, 120, 80};
    for (int i = 0; i < 4; ++i)
        setColumnWidth(i, widths[i]);
    // Every column keeps its own width; the last one does not fill the rest.
    header()->setStretchLastSection(false);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DropOnly);

    // Rows leave the path index however they leave the list: DeleteRow,
    // or Qt's own take, delete and clear.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &under, int first, int last) {
                if (under.isValid())
                    return;
                for (int i = first; i <= last; ++i)
                    if (QTreeWidgetItem *row = topLevelItem(i))
                        commons.paths.Remove(FullPath(row), row);
            });
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { commons.paths.Clear(); });
}

FileListView::~FileListView() {
    // The rows go first: they write their date texts through commons.
    clear();
}

QTreeWidgetItem *FileListView::NewFileRow(const QString &path, time_t modified, int64_t size, const QIcon &icon) {
    QString kept = path;
    // A path read as UTF-8 may keep room for more characters than it has;
    // the row keeps the path for as long as it is listed.
    if (kept.capacity() - kept.size() > 8)
        kept.squeeze();
    const qsizetype nameStart = kept.lastIndexOf(u'/') + 1;
    // Everything is set before the row joins the tree, so no change signal
    // runs for it.
    return new filelist::FileRow(std::move(kept), nameStart, modified, size, &commons, icon);
}

void FileListView::AppendRows(const QList<QTreeWidgetItem *> &rows) {
    if (!rows.isEmpty())
        insertTopLevelItems(topLevelItemCount(), rows);
}

void FileListView::DeleteRow(int index) {
    QTreeWidgetItem *item = topLevelItem(index);
    if (!item)
        return;
    delete takeTopLevelItem(index);
}

QString FileListView::Caption(const QTreeWidgetItem *item) { return item->text(0); }

QString FileListView::Detail(const QTreeWidgetItem *item, int detail) {
    if (detail == DecodedFileDetail)
        return item->data(0, kDecodedFileRole).toString();
    return item->text(detail + 1);
}

void FileListView::SetDetail(QTreeWidgetItem *item, int detail, const QString &value) {
    if (detail == DecodedFileDetail)
        item->setData(0, kDecodedFileRole, value);
    else
        item->setText(detail + 1, value);
}

QString FileListView::FullPath(const QTreeWidgetItem *item) {
    if (item->type() == filelist::FileRow::kType)
        return static_cast<const filelist::FileRow *>(item)->Path();
    return item->text(1) + item->text(0);
}

QTreeWidgetItem *FileListView::Selected() const {
    const QList<QTreeWidgetItem *> items = selectedItems();
    return items.isEmpty() ? nullptr : items.constFirst();
}

int FileListView::ItemIndex() const {
    QTreeWidgetItem *item = Selected();
    return item ? indexOfTopLevelItem(item) : -1;
}

void FileListView::SetItemIndex(int index) {
    QTreeWidgetItem *item = topLevelItem(index);
    if (!item) {
        clearSelection();
        return;
    }
    SetSelected(item, true);
}

void FileListView::SetSelected(QTreeWidgetItem *item, bool selected) {
    if (selected) {
        // Single selection: selecting a row deselects the previous one. The
        // row also becomes the current one, for the keyboard, but the view
        // keeps its scroll position: selecting asks for no scrolling.
        const bool scrolls = hasAutoScroll();
        setAutoScroll(false);
        setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        setAutoScroll(scrolls);
    } else {
        item->setSelected(false);
    }
}

int FileListView::IndexOfPath(const QString &path) const {
    QTreeWidgetItem *item = commons.paths.Find(path);
    return item ? indexOfTopLevelItem(item) : -1;
}

void FileListView::dragEnterEvent(QDragEnterEvent *event) {
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileListView::dragMoveEvent(QDragMoveEvent *event) {
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileListView::dropEvent(QDropEvent *event) {
    const QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit FilesDropped(paths);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent *event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit DoubleClicked();
}

void FileListView::keyPressEvent(QKeyEvent *event) {
    // Plain keys only: with a modifier they keep the view's own meaning.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier && !event->isAutoRepeat()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            emit PlayKeyPressed();
            return;
        case Qt::Key_Delete:
            event->accept();
            emit DeleteKeyPressed();
            return;
        default:
            break;
        }
    }
    QTreeWidget::keyPressEvent(event);
}
