// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A date or a time of day written in a QLocale format, as QLocale::toString
// writes it, character for character, without reading the format and the
// locale's data again for every value.
//
// The format is cut once into its fields as Qt reads it (quoted text, runs
// of one letter). Each field's text depends on one part of the value alone
// (the hour for h, H and AM/PM; the minute; the second; the day of the
// month; the weekday; the month; the year) or on nothing, so Qt writes each
// field's possible texts once and a value's text is its fields' texts put
// together. A format whose pieces do not give Qt's text for a set of probe
// values is written by Qt for every value instead.

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QString>
#include <string>
#include <vector>

namespace filelist {

class PiecedFormat {
public:
    enum class Kind { Date, Time };

    PiecedFormat(const QLocale &locale, const QString &format, Kind kind);

    // Append the text of a valid date (Kind::Date) or time of day (Kind::Time).
    void AppendDate(std::u16string &out, QDate date);
    void AppendTime(std::u16string &out, int hour, int minute, int second);
    // False when Qt writes every value itself.
    bool FromPieces() const { return fromPieces; }

private:
    enum Field { Constant, Hour, Minute, Second, Day, WeekDay, Month, Year, FieldCount };
    struct Piece {
        Field field = Constant;
        QString token;              // the format's characters of this field
        std::vector<QString> texts; // by the field's value; one text for Constant
        QHash<int, QString> years;  // for Year: by year, written when first met
    };

    // The field that begins at i: how many of the format's characters it
    // takes, which field it is, and whether an 'h' of the 12-hour clock.
    struct Token {
        qsizetype length = 1;
        Field field = Constant;
        bool hourOf12 = false;
    };
    Token DateToken(qsizetype i) const;
    Token TimeToken(qsizetype i, bool twelveHour) const;
    void Cut();
    Piece MakePiece(Field field, QString token, bool hourOf12) const;
    void AppendPieces(std::u16string &out, const int (&values)[FieldCount]);
    bool MatchesQt();
    QString QtText(QDate date, int hour, int minute, int second) const;

    QLocale locale;
    QString format;
    Kind kind;
    std::vector<Piece> pieces;
    bool fromPieces = false;
};

} // namespace filelist
