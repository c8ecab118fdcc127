#pragma once
// A row of the file list. It keeps its four texts and its image itself, as
// plain members: a QTreeWidgetItem would keep each text in a QVariant of
// its own lists and the image in one more list, several allocations a row
// that a long list pays in start-up time and memory. Everything else (the
// decoded copy, flags, any role set from outside) stays with the
// QTreeWidgetItem as usual.

#include <QIcon>
#include <QString>
#include <QTreeWidgetItem>

namespace filelist {

class FileRow final : public QTreeWidgetItem {
public:
    static constexpr int kColumns = 4;

    // The texts of columns 0 to 3, and the image of column 0 (none when null).
    FileRow(const QString &name, const QString &folder, const QString &date, const QString &size, const QIcon &icon);

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant &value) override;

private:
    QString texts[kColumns];
    QIcon image;
};

} // namespace filelist
