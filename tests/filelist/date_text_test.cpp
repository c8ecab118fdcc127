// SPDX-License-Identifier: GPL-3.0-or-later
// The date texts of listed files are QLocale's texts, character for
// character, in every locale Qt knows, however they are put together.
#include "filelist/date_text.h"
#include "filelist/pieced_format.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QTime>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace {

using filelist::PiecedFormat;

QList<QLocale> EveryLocale() {
    return QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
}

// Locales whose texts differ most: ASCII and other digits, AM/PM before and
// after the hour, words around the fields, names of months and weekdays.
const char *const kVariedLocales[] = {"C", "en_US", "ar_EG", "fa_IR", "ko_KR", "zh_CN", "my_MM", "bg_BG", "pt_PT"};

QString Pieced(PiecedFormat &pieced, int hour, int minute, int second) {
    std::u16string text;
    pieced.AppendTime(text, hour, minute, second);
    return QString::fromStdU16String(text);
}

QString Pieced(PiecedFormat &pieced, QDate date) {
    std::u16string text;
    pieced.AppendDate(text, date);
    return QString::fromStdU16String(text);
}

// Every month and weekday, days of one and two digits, the last day of a
// month, 29 February, years of four centuries and of fewer digits.
std::vector<QDate> SomeDates() {
    constexpr int kSpread = 84;
    const QDate edges[] = {QDate(2024, 2, 29), QDate(1999, 12, 31), QDate(2000, 1, 1),  QDate(2107, 12, 31),
                           QDate(1601, 1, 1),  QDate(905, 6, 7),    QDate(9999, 12, 31)};
    std::vector<QDate> dates;
    dates.reserve(kSpread + std::size(edges));
    for (int i = 0; i < kSpread; ++i)
        dates.emplace_back(1960 + i * 3, i % 12 + 1, i * 5 % 28 + 1);
    dates.insert(dates.end(), std::begin(edges), std::end(edges));
    return dates;
}

TEST(PiecedFormat, EveryLocalesDateAndTimeFormatsWriteQtsText) {
    const std::vector<QDate> dates = SomeDates();
    for (const QLocale &locale : EveryLocale()) {
        const std::string name = locale.name().toStdString();
        for (const QString &format :
             {locale.timeFormat(QLocale::LongFormat), locale.timeFormat(QLocale::ShortFormat)}) {
            PiecedFormat pieced(locale, format, PiecedFormat::Kind::Time);
            EXPECT_TRUE(pieced.FromPieces()) << name << " \"" << format.toStdString() << '"';
            for (int hour = 0; hour < 24; ++hour) {
                for (const auto &[minute, second] : {std::pair{0, 0}, std::pair{1, 9}, std::pair{10, 58},
                                                     std::pair{(hour * 17 + 3) % 60, (hour * 23 + 1) % 60}}) {
                    ASSERT_EQ(Pieced(pieced, hour, minute, second),
                              locale.toString(QTime(hour, minute, second), format))
                        << name << " \"" << format.toStdString() << "\" " << hour << ':' << minute << ':' << second;
                }
            }
        }
        for (const QString &format :
             {locale.dateFormat(QLocale::ShortFormat), locale.dateFormat(QLocale::LongFormat)}) {
            PiecedFormat pieced(locale, format, PiecedFormat::Kind::Date);
            EXPECT_TRUE(pieced.FromPieces()) << name << " \"" << format.toStdString() << '"';
            for (const QDate date : dates) {
                ASSERT_EQ(Pieced(pieced, date), locale.toString(date, format))
                    << name << " \"" << format.toStdString() << "\" " << date.toString(Qt::ISODate).toStdString();
            }
        }
    }
}

// Formats no locale has, read as Qt reads them: quotes, runs longer than a
// field, letters of the other kind, AM/PM spelt every way.
const char *const kUnusualFormats[] = {
    "h:mm:ss AP",
    "ap h:m:s",
    "hh 'h' mm 'min' ss 's'",
    "HHH:mmm:sss zzz z zz",
    "'It''s' h 'o''clock' A, aP Ap a",
    "''h'' '' H",
    "hhhh A",
    "d/M/yy h:mm dddd MMMM yyyy",
    "ddddd MMMMM yyyyy yyy y dd.MM.yy",
    "'d' d ''M'' M 'yy",
    "HH:mm 'unterminated",
    "t HH:mm:ss",
    "",
    "  HH  ",
};

TEST(PiecedFormat, UnusualFormatsWriteQtsTextForEveryValueOfEachField) {
    const std::vector<QDate> dates = SomeDates();
    for (const char *name : kVariedLocales) {
        const QLocale locale(QString::fromLatin1(name));
        for (const char *formatText : kUnusualFormats) {
            const QString format = QString::fromUtf8(formatText);
            PiecedFormat time(locale, format, PiecedFormat::Kind::Time);
            EXPECT_TRUE(time.FromPieces()) << name << " \"" << formatText << '"';
            // Steps of 61 seconds meet every hour, minute and second.
            for (int second = 0; second < 24 * 3600; second += 61) {
                ASSERT_EQ(Pieced(time, second / 3600, second / 60 % 60, second % 60),
                          locale.toString(QTime(second / 3600, second / 60 % 60, second % 60), format))
                    << name << " \"" << formatText << "\" " << second;
            }
            PiecedFormat date(locale, format, PiecedFormat::Kind::Date);
            EXPECT_TRUE(date.FromPieces()) << name << " \"" << formatText << '"';
            for (const QDate day : dates)
                ASSERT_EQ(Pieced(date, day), locale.toString(day, format)) << name << " \"" << formatText << '"';
        }
    }
    // Appending leaves what the text held before.
    std::u16string text = u"at ";
    PiecedFormat(QLocale::c(), QStringLiteral("HH:mm:ss"), PiecedFormat::Kind::Time).AppendTime(text, 7, 8, 9);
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
        {"Europe/Berlin", 1711846799},       // 01:59:59, the last second before summer time
        {"Europe/Berlin", 1711846800},       // 03:00:00 summer time, an hour later on the clock
        {"Europe/Berlin", 1729990799},       // 02:59:59 summer time, the last second of it
        {"Europe/Berlin", 1729990800},       // 02:00:00 winter time: the same hour again
        {"Europe/Berlin", 1705273200},       // midnight
        {"Europe/Berlin", 1705273201},       // one second past midnight
        {"Europe/Berlin", 1735685999},       // 23:59:59 on New Year's Eve
        {"Europe/Berlin", 1717236000},       // noon
        {"Europe/Berlin", 1717281000},       // 00:30, 12:30 AM
        {"Europe/Berlin", 1709208309},       // 29 February
        {"Europe/Berlin", 0},                // the epoch
        {"Europe/Berlin", -1},               // before it
        {"Europe/Berlin", 170839800},        // 1975
        {"Europe/Berlin", 5685411600},       // 2150
        {"America/Sao_Paulo", 1541300399},   // 23:59:59, before a summer time that skipped midnight
        {"America/Sao_Paulo", 1541300400},   // 01:00:00 of the day without a midnight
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
