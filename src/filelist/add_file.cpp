// Adding a file to the list, finding a listed one, and the size and count texts.
#include "app/amr_form.h"

#include "platform/file_system.h"

#include <QLabel>
#include <QLocale>
#include <sys/stat.h>

namespace {

// "%.2f" (correctly rounded, as printf does) with the regional decimal
// separator and no grouping. Only the separator is regional: the digits stay
// ASCII as printf prints them.
QString Fixed2(double value) {
    static const QString decimalPoint = QLocale::system().decimalPoint();
    QString text = QString::number(value, 'f', 2);
    if (decimalPoint != QLatin1String("."))
        text.replace(u'.', decimalPoint);
    return text;
}

} // namespace

void TAMRForm::AddFile(const QString &path, bool select) {
    if (path.isEmpty()) {
        UpdateFileCount();
        return;
    }
    if (SelectExisting(path))
        return;

    // The store keeps one path a line, so a path holding a line break could
    // forge keys there: such a path is treated like one that does not exist.
    struct stat st {};
    if (path.contains(u'\n') || path.contains(u'\r') ||
        ::stat(platform::NativePath(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        UpdateFileCount();
        return;
    }

    QTreeWidgetItem *row =
        ListView->AppendPath(path, FDateTexts.Text(st.st_mtime), FormatFileSize(st.st_size),
                             ImageList3.images.isEmpty() ? QIcon() : ImageList3.images.constFirst());
    if (select)
        ListView->SetSelected(row, true);

    FModified = true;
    UpdateFileCount();
}

bool TAMRForm::SelectExisting(const QString &path) {
    QTreeWidgetItem *row = ListView->ItemOfPath(path);
    if (!row)
        return false;
    ListView->SetSelected(row, true);
    return true;
}

QString TAMRForm::FormatFileSize(int64_t size) {
    if (size >= 1000000)
        return Fixed2(static_cast<double>(size) / 1000000.0) + QStringLiteral(" MB");
    if (size >= 1000)
        return Fixed2(static_cast<double>(size) / 1000.0) + QStringLiteral(" KB");
    return QString::number(size) + QStringLiteral(" Bytes");
}

void TAMRForm::UpdateFileCount() {
    if (FCountRefreshDeferred)
        return;
    const int n = ListView->Count();
    StatusPanels[0]->setText(u' ' + QString::number(n) + (n > 1 ? QStringLiteral(" Files") : QStringLiteral(" File")));
}
