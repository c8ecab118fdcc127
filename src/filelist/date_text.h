#pragma once
// The date text of a listed file: its modification time in local time (with
// the daylight-saving rule in force on that date), odd seconds dropped as a
// DOS date-time does, shown as the user's short date, followed by one space
// and the long time unless the time of day is exactly 00:00:00.

#include "filelist/time_of_day_text.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <ctime>
#include <string>

namespace filelist {

class FileDateTexts {
public:
    // In the user's regional settings (QLocale::system()).
    FileDateTexts();
    explicit FileDateTexts(const QLocale &locale);
    QString Text(time_t modified);

private:
    QString DayText(int year, int month, int day);

    // The locale and its short date format, looked up once: each lookup
    // costs more than the formatting itself when a long list is loaded.
    QLocale locale;
    QString dateFormat;
    TimeOfDayText timeText;
    // The date texts written so far, by Julian day: the files of one list
    // share far fewer days than there are files.
    QHash<qint64, QString> dayTexts;
    std::u16string scratch;
};

} // namespace filelist
