// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/pieced_format.h"

#include <QTime>
#include <algorithm>

namespace filelist {
namespace {

// The year of the dates whose fields give the texts of days, weekdays and
// months.
constexpr int kSomeYear = 2001;

void Append(std::u16string &out, const QString &text) {
    out.append(reinterpret_cast<const char16_t *>(text.constData()), static_cast<size_t>(text.size()));
}

// The end of a quoted part that starts at start, read as Qt reads it: a
// doubled quote inside stands for one quote, and a doubled quote outside is
// a quote on its own.
qsizetype QuotedEnd(const QString &format, qsizetype start) {
    qsizetype i = start + 1;
    if (i == format.size())
        return i;
    if (format[i] == u'\'')
        return i + 1;
    while (i < format.size()) {
        if (format[i] != u'\'') {
            ++i;
        } else if (i + 1 < format.size() && format[i + 1] == u'\'') {
            i += 2;
        } else {
            break;
        }
    }
    return i < format.size() ? i + 1 : i;
}

qsizetype RunLength(const QString &format, qsizetype start) {
    qsizetype end = start + 1;
    while (end < format.size() && format[end] == format[start])
        ++end;
    return end - start;
}

// Qt writes hours on the 12-hour clock when an 'a' or 'A' stands outside
// quotes anywhere in the format.
bool HasAmPm(const QString &format) {
    for (qsizetype i = 0; i < format.size();) {
        if (format[i] == u'\'') {
            i = QuotedEnd(format, i);
            continue;
        }
        if (format[i] == u'a' || format[i] == u'A')
            return true;
        ++i;
    }
    return false;
}

} // namespace

PiecedFormat::PiecedFormat(const QLocale &regional, const QString &qtFormat, Kind of)
    : locale(regional), format(qtFormat), kind(of) {
    Cut();
    fromPieces = MatchesQt();
    if (!fromPieces)
        pieces.clear();
}

QString PiecedFormat::QtText(QDate date, int hour, int minute, int second) const {
    return kind == Kind::Date ? locale.toString(date, format) : locale.toString(QTime(hour, minute, second), format);
}

// Any run of one character that is no field of this kind is written as it
// stands: a Constant of the run's length.
PiecedFormat::Token PiecedFormat::DateToken(qsizetype i) const {
    const char16_t c = format[i].unicode();
    Token token{RunLength(format, i)};
    if (c == u'd' || c == u'M') {
        token.length = std::min<qsizetype>(token.length, 4);
        token.field = c == u'M' ? Month : token.length <= 2 ? Day : WeekDay;
    } else if (c == u'y') {
        token.length = token.length >= 4 ? 4 : token.length >= 2 ? 2 : 1;
        token.field = token.length == 1 ? Constant : Year;
    }
    return token;
}

PiecedFormat::Token PiecedFormat::TimeToken(qsizetype i, bool twelveHour) const {
    const char16_t c = format[i].unicode();
    Token token{RunLength(format, i)};
    if (c == u'h' || c == u'H' || c == u'm' || c == u's') {
        token.length = std::min<qsizetype>(token.length, 2);
        token.field = c == u'm' ? Minute : c == u's' ? Second : Hour;
        // 'h' on the 12-hour clock is written as 'H' of the hour 1 to 12.
        token.hourOf12 = c == u'h' && twelveHour;
    } else if (c == u'a' || c == u'A') {
        // "ap", "AP", "aP" and "Ap" are one field each.
        token.length = i + 1 < format.size() && (format[i + 1] == u'p' || format[i + 1] == u'P') ? 2 : 1;
        token.field = Hour;
    } else if (c == u'z') { // milliseconds: always 0 here
        token.length = token.length >= 3 ? 3 : 1;
    } else if (c == u't') {
        token.length = 1;
    }
    return token;
}

void PiecedFormat::Cut() {
    const bool twelveHour = HasAmPm(format);
    for (qsizetype i = 0; i < format.size();) {
        const Token token = format[i] == u'\''   ? Token{QuotedEnd(format, i) - i}
                            : kind == Kind::Date ? DateToken(i)
                                                 : TimeToken(i, twelveHour);
        Piece piece = MakePiece(token.field, format.mid(i, token.length), token.hourOf12);
        i += token.length;
        if (token.field == Constant && !pieces.empty() && pieces.back().field == Constant)
            pieces.back().texts.front() += piece.texts.front();
        else
            pieces.push_back(std::move(piece));
    }
}

PiecedFormat::Piece PiecedFormat::MakePiece(Field field, QString token, bool hourOf12) const {
    Piece piece;
    piece.field = field;
    if (hourOf12)
        token.fill(u'H');
    const auto write = [&](QDate date, QTime time) {
        piece.texts.push_back(kind == Kind::Date ? locale.toString(date, token) : locale.toString(time, token));
    };
    switch (field) {
    case Constant:
        write(QDate(kSomeYear, 1, 1), QTime(0, 0));
        break;
    case Hour:
        for (int hour = 0; hour < 24; ++hour)
            write({}, QTime(hourOf12 ? (hour % 12 == 0 ? 12 : hour % 12) : hour, 0));
        break;
    case Minute:
        for (int minute = 0; minute < 60; ++minute)
            write({}, QTime(0, minute));
        break;
    case Second:
        for (int second = 0; second < 60; ++second)
            write({}, QTime(0, 0, second));
        break;
    case Day:
        write(QDate(kSomeYear, 1, 1), {}); // day 0 never occurs
        for (int day = 1; day <= 31; ++day)
            write(QDate(kSomeYear, 1, day), {});
        break;
    case WeekDay:
        // 1 January 2001 was a Monday: days 1 to 7 are weekdays 1 to 7.
        write(QDate(kSomeYear, 1, 1), {});
        for (int weekDay = 1; weekDay <= 7; ++weekDay)
            write(QDate(kSomeYear, 1, weekDay), {});
        break;
    case Month:
        write(QDate(kSomeYear, 1, 1), {});
        for (int month = 1; month <= 12; ++month)
            write(QDate(kSomeYear, month, 1), {});
        break;
    case Year:
    case FieldCount:
        break;
    }
    piece.token = std::move(token);
    return piece;
}

void PiecedFormat::AppendPieces(std::u16string &out, const int (&values)[FieldCount]) {
    for (Piece &piece : pieces) {
        if (piece.field == Constant) {
            Append(out, piece.texts.front());
        } else if (piece.field != Year) {
            Append(out, piece.texts[static_cast<size_t>(values[piece.field])]);
        } else {
            const int year = values[Year];
            auto text = piece.years.constFind(year);
            if (text == piece.years.constEnd())
                text = piece.years.insert(year, locale.toString(QDate(year, 1, 1), piece.token));
            Append(out, text.value());
        }
    }
}

void PiecedFormat::AppendDate(std::u16string &out, QDate date) {
    if (!fromPieces || !date.isValid()) {
        Append(out, locale.toString(date, format));
        return;
    }
    int values[FieldCount] = {};
    date.getDate(&values[Year], &values[Month], &values[Day]);
    values[WeekDay] = date.dayOfWeek();
    AppendPieces(out, values);
}

void PiecedFormat::AppendTime(std::u16string &out, int hour, int minute, int second) {
    if (!fromPieces) {
        Append(out, locale.toString(QTime(hour, minute, second), format));
        return;
    }
    int values[FieldCount] = {};
    values[Hour] = hour;
    values[Minute] = minute;
    values[Second] = second;
    AppendPieces(out, values);
}

bool PiecedFormat::MatchesQt() {
    const auto matches = [&](QDate date, int hour, int minute, int second) {
        int values[FieldCount] = {0, hour, minute, second, 0, 0, 0, 0};
        if (kind == Kind::Date) {
            date.getDate(&values[Year], &values[Month], &values[Day]);
            values[WeekDay] = date.dayOfWeek();
        }
        std::u16string text;
        AppendPieces(text, values);
        return QStringView(text) == QtText(date, hour, minute, second);
    };
    if (kind == Kind::Time) {
        // Every hour (both sides of noon and midnight), with minutes and
        // seconds of one and two digits.
        for (int hour = 0; hour < 24; ++hour)
            if (!matches({}, hour, (hour * 7 + 5) % 60, (hour * 13 + 2) % 60) || !matches({}, hour, hour % 10, 59))
                return false;
        return true;
    }
    // Every month and weekday, days of one and two digits, years of
    // different centuries and one whose last two digits start with 0.
    for (int i = 0; i < 36; ++i) {
        const int years[] = {1975, 2000, 2024, 2107};
        if (!matches(QDate(years[i % 4], i % 12 + 1, i * 7 % 28 + 1), 0, 0, 0))
            return false;
    }
    return true;
}

} // namespace filelist
