#include "filelist/file_row.h"

namespace filelist {
namespace {

bool IsText(int role) { return role == Qt::DisplayRole || role == Qt::EditRole; }

} // namespace

FileRow::FileRow(const QString &name, const QString &folder, const QString &date, const QString &size,
                 const QIcon &icon)
    : QTreeWidgetItem(UserType), texts{name, folder, date, size}, image(icon) {
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

QVariant FileRow::data(int column, int role) const {
    if (column >= 0 && column < kColumns) {
        if (IsText(role))
            return texts[column];
        if (role == Qt::DecorationRole && column == 0 && !image.isNull())
            return image;
    }
    return QTreeWidgetItem::data(column, role);
}

void FileRow::setData(int column, int role, const QVariant &value) {
    if (column >= 0 && column < kColumns && IsText(role)) {
        QString text = value.toString();
        if (text != texts[column]) {
            texts[column] = std::move(text);
            emitDataChanged();
        }
        return;
    }
    // An image set from outside replaces the row's own.
    if (role == Qt::DecorationRole && column == 0)
        image = QIcon();
    QTreeWidgetItem::setData(column, role, value);
}

} // namespace filelist
