// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file list control: a report view whose rows carry a caption (the file
// name) and four details: folder with trailing '/', date text, size text and
// the row's decoded playback copy (never shown). Rows are found by full path
// through a hash, so adding a long list stays linear.

#include "filelist/file_row.h"

#include <QIcon>
#include <QList>
#include <QStringList>
#include <QTreeWidget>
#include <cstdint>
#include <ctime>

class FileListView : public QTreeWidget {
    Q_OBJECT
public:
    enum Detail { FolderDetail = 0, DateDetail = 1, SizeDetail = 2, DecodedFileDetail = 3 };

    explicit FileListView(QWidget *parent = nullptr);
    ~FileListView() override;

    int Count() const { return topLevelItemCount(); }
    QTreeWidgetItem *Item(int index) const { return topLevelItem(index); }

    // Makes the row of a listed file, without adding it to the list yet:
    // caption behind the last '/' of its full path, folder up to and
    // including it, date and size texts from its modification time and size
    // in bytes. ItemOfPath finds the row at once, and AppendRows must add it.
    QTreeWidgetItem *NewFileRow(const QString &path, time_t modified, int64_t size, const QIcon &icon = QIcon());
    // Appends rows made by NewFileRow, in their order, in one insertion:
    // the view then updates once, not once for every row of a long list.
    void AppendRows(const QList<QTreeWidgetItem *> &rows);
    void DeleteRow(int index);
    // Room for that many more rows in the path index, before a long load.
    void ReserveRows(qsizetype count) { commons.paths.Reserve(count); }

    static QString Caption(const QTreeWidgetItem *item);
    static QString Detail(const QTreeWidgetItem *item, int detail);
    static void SetDetail(QTreeWidgetItem *item, int detail, const QString &value);
    // Folder followed by caption: the row's identity.
    static QString FullPath(const QTreeWidgetItem *item);

    // The selected row (nullptr when none) and its index (-1 when none).
    QTreeWidgetItem *Selected() const;
    int ItemIndex() const;
    void SetItemIndex(int index);
    // Selecting a row deselects the previous one; the view is not scrolled.
    void SetSelected(QTreeWidgetItem *item, bool selected);

    // Index of the row whose full path equals path exactly, -1 when none.
    int IndexOfPath(const QString &path) const;
    // The row whose full path equals path exactly, nullptr when none.
    QTreeWidgetItem *ItemOfPath(const QString &path) const { return commons.paths.Find(path); }

signals:
    // Local files dropped on the list, in drop order.
    void FilesDropped(const QStringList &paths);
    // A double click anywhere in the list, on a row or below the rows.
    void DoubleClicked();
    // Return or Enter (the keypad's) pressed in the list.
    void PlayKeyPressed();
    // The Delete key pressed in the list.
    void DeleteKeyPressed();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The rows' path index and the writer of their date texts.
    filelist::RowCommons commons;
};
