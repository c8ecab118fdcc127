// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/size_text.h"

#include <QLocale>
#include <charconv>
#include <string>

namespace filelist {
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

} // namespace

QString SizeText(int64_t size) {
    if (size >= 1000000)
        return Fixed2(size, 1000000, QLatin1StringView(" MB"));
    if (size >= 1000)
        return Fixed2(size, 1000, QLatin1StringView(" KB"));
    return QString::number(size) + QStringLiteral(" Bytes");
}

} // namespace filelist
