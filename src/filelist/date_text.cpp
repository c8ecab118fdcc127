// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/date_text.h"

#include <QDate>

namespace filelist {
namespace {

// The long time format without its time-zone designators ('t' outside
// quotes): the regional long time of the desktop shows no zone, and the
// zone name Qt would print is today's, not the one of the file's date.
QString WithoutZone(const QString &format) {
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out.append(c);
    }
    return out.trimmed();
}

} // namespace

FileDateTexts::Formats::Formats(const QLocale &locale)
    : date(locale, locale.dateFormat(QLocale::ShortFormat), PiecedFormat::Kind::Date),
      time(locale, WithoutZone(locale.timeFormat(QLocale::LongFormat)), PiecedFormat::Kind::Time) {}

FileDateTexts::FileDateTexts() : FileDateTexts(QLocale::system()) {}

FileDateTexts::FileDateTexts(const QLocale &regional) : locale(regional) {}

QString FileDateTexts::Text(time_t modified) {
    tm local{};
    if (!localtime_r(&modified, &local))
        return {};
    if (!formats)
        formats.emplace(locale);
    scratch.clear();
    formats->date.AppendDate(scratch, QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
    // A DOS date-time counts seconds in steps of two (a leap second reads as 58).
    const int second = (local.tm_sec > 59 ? 59 : local.tm_sec) & ~1;
    if (local.tm_hour != 0 || local.tm_min != 0 || second != 0) {
        scratch += u' ';
        formats->time.AppendTime(scratch, local.tm_hour, local.tm_min, second);
    }
    // Copied at its exact length: the row keeps the text, so room to spare
    // would stay with every row.
    return QString(reinterpret_cast<const QChar *>(scratch.data()), static_cast<qsizetype>(scratch.size()));
}

} // namespace filelist
