// Adding a file to the list, finding a listed one, and the size and count texts.
#include "app/amr_form.h"

#include "platform/file_system.h"

#include <QLabel>
#include <QLocale>
#include <QScopeGuard>
#include <charconv>
#include <string>
#include <sys/stat.h>

namespace {

// size / unit as "%.2f" writes the double size / unit (correctly rounded),
// followed by unitName; the decimal separator is the regional one, without
// grouping, and the digits stay ASCII as printf prints them.
//
// Unless the exact quotient lies halfway between two hundredths, it lies at
// least 1/unit from every halfway point, far beyond the double's rounding
// error for sizes below 2^50: the quotient rounded to hundredths in integers
// then gives the same digits without the cost of printing a double.
QString Fixed2(int64_t size, int64_t unit, QLatin1StringView unitName) {
    static const QString decimalPoint = QLocale::system().decimalPoint();
    const int64_t step = unit / 100;
    if (size >= 0 && size < (int64_t{1} << 50) && size % step * 2 != step) {
        const int64_t hundredths = (size + step / 2) / step;
        char whole[24];
        const char *wholeEnd = std::to_chars(whole, whole + sizeof whole, hundredths / 100).ptr;
        std::u16string text(static_cast<const char *>(whole), wholeEnd);
        text.append(reinterpret_cast<const char16_t *>(decimalPoint.constData()), decimalPoint.size());
        text += static_cast<char16_t>(u'0' + hundredths % 100 / 10);
        text += static_cast<char16_t>(u'0' + hundredths % 10);
        text.append(unitName.begin(), unitName.end());
        return QString::fromStdU16String(text);
    }
    QString text = QString::number(static_cast<double>(size) / static_cast<double>(unit), 'f', 2);
    if (decimalPoint != QLatin1String("."))
        text.replace(u'.', decimalPoint);
    return text + unitName;
}

// Whether path names a regular file that can be listed, with its status.
// The store keeps one path a line, so a path holding a line break could
// forge keys there: such a path is treated like one that does not exist.
bool Listable(const QString &path, struct stat &st) {
    return !path.contains(u'\n') && !path.contains(u'\r') &&
           ::stat(platform::NativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

QTreeWidgetItem *TAMRForm::NewFileRow(const QString &path, const struct stat &st) {
    return ListView->NewPathRow(path, FDateTexts.Text(st.st_mtime), FormatFileSize(st.st_size),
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

QString TAMRForm::FormatFileSize(int64_t size) {
    if (size >= 1000000)
        return Fixed2(size, 1000000, QLatin1StringView(" MB"));
    if (size >= 1000)
        return Fixed2(size, 1000, QLatin1StringView(" KB"));
    return QString::number(size) + QStringLiteral(" Bytes");
}

void TAMRForm::UpdateFileCount() {
    if (FCountRefreshDeferred)
        return;
    const int n = ListView->Count();
    StatusPanels[0]->setText(u' ' + QString::number(n) + (n > 1 ? QStringLiteral(" Files") : QStringLiteral(" File")));
}
