#include "filelist/date_text.h"

#include <QDate>
#include <QLocale>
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

// QLocale::system() and its format strings, looked up once: each lookup
// costs more than the formatting itself when a long list is loaded.
struct Formats {
    QLocale locale = QLocale::system();
    QString date = locale.dateFormat(QLocale::ShortFormat);
    QString time = WithoutZone(locale.timeFormat(QLocale::LongFormat));
};

const Formats &SystemFormats() {
    static const Formats formats;
    return formats;
}

} // namespace

QString FileDateText(time_t modified) {
    tm local{};
    if (!localtime_r(&modified, &local))
        return {};
    const QDate date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // A DOS date-time counts seconds in steps of two (a leap second reads as 58).
    const QTime time(local.tm_hour, local.tm_min, (local.tm_sec > 59 ? 59 : local.tm_sec) & ~1);
    const Formats &formats = SystemFormats();
    // Files of one list often share their day: the day's text is kept.
    static QDate lastDate;
    static QString lastDateText;
    if (date != lastDate) {
        lastDateText = formats.locale.toString(date, formats.date);
        lastDate = date;
    }
    QString text = lastDateText;
    if (time != QTime(0, 0))
        text += u' ' + formats.locale.toString(time, formats.time);
    return text;
}

} // namespace filelist
