// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A row of the file list. It keeps its full path (folder and file name in
// one string) and, for a listed file, the modification time and size its
// date and size texts are worked out from when the row is shown: a long
// list's start-up then writes the texts of the few rows on screen, not of
// every row, and each row holds a few plain members where a QTreeWidgetItem
// would keep four texts and an image in QVariants of their own lists.
// Everything else (the decoded copy, flags, any role set from outside) stays
// with the QTreeWidgetItem as usual.

#include "filelist/date_text.h"
#include "filelist/rows_by_path.h"

#include <QIcon>
#include <QString>
#include <QTreeWidgetItem>
#include <cstdint>
#include <ctime>

namespace filelist {

// What the rows of one list share: the writer of their date texts and the
// index that finds them by full path.
struct RowCommons {
    FileDateTexts dates;
    RowsByPath paths;
};

// Joins commons' path index when made; a new name or folder set on it moves
// it there.
class FileRow final : public QTreeWidgetItem {
public:
    static constexpr int kType = UserType;
    static constexpr int kColumns = 4;

    // A listed file.
    FileRow(QString path, qsizetype nameStart, time_t modified, int64_t size, RowCommons *commons, const QIcon &icon);
    // A row deleted while listed leaves its list first, while it is still
    // whole: the list's removal signal then reads its path to take it out
    // of the index, which the base class's destructor would let it do only
    // after this row's members are gone.
    ~FileRow() override;
    FileRow(const FileRow &) = delete;
    FileRow &operator=(const FileRow &) = delete;

    // Folder followed by file name.
    const QString &Path() const { return path; }

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant &value) override;

private:
    QString Text(int column) const;

    QString path;
    qsizetype nameStart = 0;
    // The date and size texts when given (or set later); else worked out.
    QString dateText;
    QString sizeText;
    bool dateGiven = true;
    bool sizeGiven = true;
    time_t modified = 0;
    int64_t size = 0;
    RowCommons *commons = nullptr;
    QIcon image;
};

} // namespace filelist
