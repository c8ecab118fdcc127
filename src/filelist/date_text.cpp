#include "filelist/date_text.h"

#include <QTime>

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

FileDateTexts::FileDateTexts()
    : locale(QLocale::system()), dateFormat(locale.dateFormat(QLocale::ShortFormat)),
      timeFormat(WithoutZone(locale.timeFormat(QLocale::LongFormat))) {}

QString FileDateTexts::Text(time_t modified) {
    tm local{};
    if (!localtime_r(&modified, &local))
        return {};
    const QDate date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // A DOS date-time counts seconds in steps of two (a leap second reads as 58).
    const QTime time(local.tm_hour, local.tm_min, (local.tm_sec > 59 ? 59 : local.tm_sec) & ~1);
    if (date != lastDate) {
        lastDateText = locale.toString(date, dateFormat);
        lastDate = date;
    }
    QString text = lastDateText;
    if (time != QTime(0, 0))
        text += u' ' + locale.toString(time, timeFormat);
    return text;
}

} // namespace filelist
