// The date texts of listed files are QLocale's texts, character for
// character, in every locale Qt knows, however they are put together.
#include "filelist/date_text.h"
#include "filelist/time_of_day_text.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QTime>
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace {

QList<QLocale> EveryLocale() {
    return QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
}

// Locales whose times differ most: ASCII and other digits, AM/PM before and
// after the hour, words around the fields.
const char *const kVariedLocales[] = {"C", "en_US", "ar_EG", "fa_IR", "ko_KR", "zh_CN", "my_MM", "bg_BG", "pt_PT"};

QString Qt(const QLocale &locale, const QString &format, int hour, int minute, int second) {
    return locale.toString(QTime(hour, minute, second), format);
}

QString Pieced(const filelist::TimeOfDayText &pieced, int hour, int minute, int second) {
    std::u16string text;
    pieced.AppendTo(text, hour, minute, second);
    return QString::fromStdU16String(text);
}

TEST(TimeOfDayText, EveryLocalesTimeFormatsWriteQtsTextAtEveryHour) {
    for (const QLocale &locale : EveryLocale()) {
        for (const QString &format : {locale.timeFormat(QLocale::LongFormat), locale.timeFormat(QLocale::ShortFormat)}) {
            const filelist::TimeOfDayText pieced(locale, format);
            EXPECT_TRUE(pieced.FromPieces()) << locale.name().toStdString() << " \"" << format.toStdString() << '"';
            for (int hour = 0; hour < 24; ++hour) {
                for (const auto &[minute, second] : {std::pair{0, 0}, std::pair{1, 9}, std::pair{10, 58},
                                                    std::pair{(hour * 17 + 3) % 60, (hour * 23 + 1) % 60}}) {
                    ASSERT_EQ(Pieced(pieced, hour, minute, second), Qt(locale, format, hour, minute, second))
                        << locale.name().toStdString() << " \"" << format.toStdString() << "\" " << hour << ':'
                        << minute << ':' << second;
                }
            }
        }
    }
}

TEST(TimeOfDayText, UnusualFormatsWriteQtsTextForEveryHourMinuteAndSecond) {
    const char *const formats[] = {
        "h:mm:ss AP",
        "ap h:m:s",
        "hh 'h' mm 'min' ss 's'",
        "HHH:mmm:sss zzz z zz",
        "'It''s' h 'o''clock' A, aP Ap a",
        "''h'' '' H",
        "hhhh A",
        "d/M/yy h:mm dddd MMMM yyyy",
        "HH:mm 'unterminated",
        "t HH:mm:ss",
        "",
        "  HH  ",
    };
    for (const char *name : kVariedLocales) {
        const QLocale locale(QString::fromLatin1(name));
        for (const char *formatText : formats) {
            const QString format = QString::fromUtf8(formatText);
            const filelist::TimeOfDayText pieced(locale, format);
            EXPECT_TRUE(pieced.FromPieces()) << name << " \"" << formatText << '"';
            // Steps of 61 seconds meet every hour, minute and second.
            for (int second = 0; second < 24 * 3600; second += 61) {
                ASSERT_EQ(Pieced(pieced, second / 3600, second / 60 % 60, second % 60),
                          Qt(locale, format, second / 3600, second / 60 % 60, second % 60))
                    << name << " \"" << formatText << "\" " << second;
            }
        }
    }
    // Appending leaves what the text held before.
    std::u16string text = u"at ";
    filelist::TimeOfDayText(QLocale::c(), QStringLiteral("HH:mm:ss")).AppendTo(text, 7, 8, 9);
    EXPECT_EQ(text, u"at 07:08:09");
}

// Runs in one time zone after another, then restores the process's own.
class DateTextsInZones : public ::testing::Test {
protected:
    ~DateTextsInZones() override {
        if (hadTz)
            setenv("TZ", savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void UseZone(const char *zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    const char *tz = std::getenv("TZ");
    std::string savedTz = tz ? tz : "";
    bool hadTz = tz != nullptr;
};

// Today's text of a file's time, told by Qt's own local time: the short
// date, then the long time without time-zone names (odd seconds dropped),
// unless it is exactly midnight.
QString Expected(const QLocale &locale, time_t modified) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(modified, Qt::LocalTime);
    const QTime time(local.time().hour(), local.time().minute(), local.time().second() & ~1);
    QString text = locale.toString(local.date(), locale.dateFormat(QLocale::ShortFormat));
    if (time == QTime(0, 0))
        return text;
    QString format;
    bool quoted = false;
    for (QChar c : locale.timeFormat(QLocale::LongFormat)) {
        quoted ^= c == u'\'';
        if (quoted || c != u't')
            format += c;
    }
    return text + u' ' + locale.toString(time, format.trimmed());
}

TEST_F(DateTextsInZones, EveryLocaleWritesTodaysTextAcrossDaylightSavingChangesAndMidnights) {
    struct Case {
        const char *zone;
        time_t modified;
    } cases[] = {
        {"Europe/Berlin", 1711846799},  // 01:59:59, the last second before summer time
        {"Europe/Berlin", 1711846800},  // 03:00:00 summer time, an hour later on the clock
        {"Europe/Berlin", 1729990799},  // 02:59:59 summer time, the last second of it
        {"Europe/Berlin", 1729990800},  // 02:00:00 winter time: the same hour again
        {"Europe/Berlin", 1705273200},  // midnight
        {"Europe/Berlin", 1705273201},  // one second past midnight
        {"Europe/Berlin", 1735685999},  // 23:59:59 on New Year's Eve
        {"Europe/Berlin", 1717236000},  // noon
        {"Europe/Berlin", 1717281000},  // 00:30, 12:30 AM
        {"Europe/Berlin", 1709208309},  // 29 February
        {"Europe/Berlin", 0},           // the epoch
        {"Europe/Berlin", -1},          // before it
        {"Europe/Berlin", 170839800},   // 1975
        {"Europe/Berlin", 5685411600},  // 2150
        {"America/Sao_Paulo", 1541300399},  // 23:59:59, before a summer time that skipped midnight
        {"America/Sao_Paulo", 1541300400},  // 01:00:00 of the day without a midnight
        {"Australia/Lord_Howe", 1728142199}, // a half-hour change
        {"Australia/Lord_Howe", 1728142200},
        {"UTC", 1700000001},
    };
    for (const QLocale &locale : EveryLocale()) {
        filelist::FileDateTexts texts(locale);
        for (const Case &c : cases) {
            UseZone(c.zone);
            ASSERT_EQ(texts.Text(c.modified), Expected(locale, c.modified))
                << locale.name().toStdString() << ' ' << c.zone << ' ' << c.modified;
        }
    }
}

TEST_F(DateTextsInZones, ALongRunOfTimesKeepsTodaysTextAsDaysRepeatAndChange) {
    UseZone("Europe/Berlin");
    for (const char *name : kVariedLocales) {
        const QLocale locale(QString::fromLatin1(name));
        filelist::FileDateTexts texts(locale);
        // Steps of a prime number of seconds over more than a year, then
        // back over the same days.
        for (int pass = 0; pass < 2; ++pass) {
            for (time_t t = 1700000000; t < 1735000000; t += 7919 + pass) {
                ASSERT_EQ(texts.Text(t), Expected(locale, t)) << name << ' ' << t;
            }
        }
    }
}

} // namespace
