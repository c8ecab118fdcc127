#pragma once
// The date text of a listed file: its modification time in local time (with
// the daylight-saving rule in force on that date), odd seconds dropped as a
// DOS date-time does, shown as the user's short date, followed by one space
// and the long time unless the time of day is exactly 00:00:00.

#include <QDate>
#include <QLocale>
#include <QString>
#include <ctime>

namespace filelist {

class FileDateTexts {
public:
    FileDateTexts();
    QString Text(time_t modified);

private:
    // QLocale::system() and its format strings, looked up once: each lookup
    // costs more than the formatting itself when a long list is loaded.
    QLocale locale;
    QString dateFormat;
    QString timeFormat;
    // Files of one list often share their day: the last day's text is kept.
    QDate lastDate;
    QString lastDateText;
};

} // namespace filelist
