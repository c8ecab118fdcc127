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

// More days than a list of files shows in practice; past it the kept texts
// are dropped and written anew as they come.
constexpr qsizetype kMaxKeptDays = 20000;

} // namespace

FileDateTexts::FileDateTexts() : FileDateTexts(QLocale::system()) {}

FileDateTexts::FileDateTexts(const QLocale &locale)
    : locale(locale), dateFormat(locale.dateFormat(QLocale::ShortFormat)),
      timeText(locale, WithoutZone(locale.timeFormat(QLocale::LongFormat))) {}

QString FileDateTexts::DayText(int year, int month, int day) {
    const QDate date(year, month, day);
    const qint64 julianDay = date.toJulianDay();
    const auto kept = dayTexts.constFind(julianDay);
    if (kept != dayTexts.constEnd())
        return kept.value();
    if (dayTexts.size() >= kMaxKeptDays)
        dayTexts.clear();
    return dayTexts.insert(julianDay, locale.toString(date, dateFormat)).value();
}

QString FileDateTexts::Text(time_t modified) {
    tm local{};
    if (!localtime_r(&modified, &local))
        return {};
    const QString day = DayText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // A DOS date-time counts seconds in steps of two (a leap second reads as 58).
    const int second = (local.tm_sec > 59 ? 59 : local.tm_sec) & ~1;
    if (local.tm_hour == 0 && local.tm_min == 0 && second == 0)
        return day;
    // Written into a kept buffer, then copied at its exact length: the row
    // keeps the text, so room to spare would stay with every row.
    scratch.assign(reinterpret_cast<const char16_t *>(day.constData()), static_cast<size_t>(day.size()));
    scratch += u' ';
    timeText.AppendTo(scratch, local.tm_hour, local.tm_min, second);
    return QString(reinterpret_cast<const QChar *>(scratch.data()), static_cast<qsizetype>(scratch.size()));
}

} // namespace filelist
