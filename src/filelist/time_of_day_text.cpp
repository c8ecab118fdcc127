#include "filelist/time_of_day_text.h"

#include <QTime>
#include <algorithm>

namespace filelist {
namespace {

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

void Append(std::u16string &out, const QString &text) {
    out.append(reinterpret_cast<const char16_t *>(text.constData()), static_cast<size_t>(text.size()));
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

TimeOfDayText::TimeOfDayText(const QLocale &locale, const QString &format) : locale(locale), format(format) {
    Cut(format);
    usesPieces = MatchesQt();
    if (!usesPieces)
        pieces.clear();
}

void TimeOfDayText::AppendTo(std::u16string &out, int hour, int minute, int second) const {
    if (usesPieces)
        AppendPieces(out, hour, minute, second);
    else
        Append(out, locale.toString(QTime(hour, minute, second), format));
}

void TimeOfDayText::Cut(const QString &format) {
    const bool twelveHour = HasAmPm(format);
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype length = 1;
        Field field = Field::None;
        // 'h' on the 12-hour clock is written as 'H' of the hour 1 to 12.
        bool hourOf12 = false;
        if (c == u'\'') {
            length = QuotedEnd(format, i) - i;
        } else {
            length = RunLength(format, i);
            switch (c.unicode()) {
            case u'h':
                hourOf12 = twelveHour;
                [[fallthrough]];
            case u'H':
                field = Field::Hour;
                length = std::min<qsizetype>(length, 2);
                break;
            case u'm':
                field = Field::Minute;
                length = std::min<qsizetype>(length, 2);
                break;
            case u's':
                field = Field::Second;
                length = std::min<qsizetype>(length, 2);
                break;
            case u'a':
            case u'A':
                field = Field::Hour;
                // "ap", "AP", "aP" and "Ap" are one field each.
                length = i + 1 < format.size() && (format[i + 1] == u'p' || format[i + 1] == u'P') ? 2 : 1;
                break;
            case u'z': // milliseconds: always 0 here
                length = length >= 3 ? 3 : 1;
                break;
            case u't':
                length = 1;
                break;
            default:
                break;
            }
        }
        QString token = format.mid(i, length);
        i += length;

        Piece piece;
        piece.field = field;
        switch (field) {
        case Field::None:
            piece.texts.append(locale.toString(QTime(0, 0), token));
            break;
        case Field::Hour:
            if (hourOf12)
                token.fill(u'H');
            for (int hour = 0; hour < 24; ++hour) {
                const int shown = hourOf12 ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
                piece.texts.append(locale.toString(QTime(shown, 0), token));
            }
            break;
        case Field::Minute:
            for (int minute = 0; minute < 60; ++minute)
                piece.texts.append(locale.toString(QTime(0, minute), token));
            break;
        case Field::Second:
            for (int second = 0; second < 60; ++second)
                piece.texts.append(locale.toString(QTime(0, 0, second), token));
            break;
        }
        if (field == Field::None && !pieces.empty() && pieces.back().field == Field::None)
            pieces.back().texts.front() += piece.texts.front();
        else
            pieces.push_back(std::move(piece));
    }
}

bool TimeOfDayText::MatchesQt() const {
    // Every hour (both halves of the day, both sides of noon and midnight),
    // with minutes and seconds of one and two digits, odd and even.
    for (int hour = 0; hour < 24; ++hour) {
        for (const auto &[minute, second] : {std::pair{0, 0}, std::pair{(hour * 7 + 5) % 60, (hour * 13 + 2) % 60},
                                            std::pair{59, 59}, std::pair{hour % 10, 9 - hour % 10}}) {
            std::u16string text;
            AppendPieces(text, hour, minute, second);
            if (QStringView(text) != locale.toString(QTime(hour, minute, second), format))
                return false;
        }
    }
    return true;
}

void TimeOfDayText::AppendPieces(std::u16string &out, int hour, int minute, int second) const {
    for (const Piece &piece : pieces) {
        switch (piece.field) {
        case Field::None:
            Append(out, piece.texts.front());
            break;
        case Field::Hour:
            Append(out, piece.texts[hour]);
            break;
        case Field::Minute:
            Append(out, piece.texts[minute]);
            break;
        case Field::Second:
            Append(out, piece.texts[second]);
            break;
        }
    }
}

} // namespace filelist
