#pragma once
// A time of day written in a QLocale time format, as QLocale::toString would
// write it, character for character, but without reading the format and the
// locale's data again for every time.
//
// The format is cut once into its fields as Qt reads them (quoted text, runs
// of one letter); each field's text depends on the hour (h, H, a, A), the
// minute (m) or the second (s) alone, or on nothing. Qt writes every
// possible text of each field once, and a time's text is then the texts of
// its fields put together. A format this cutting does not reproduce for a
// set of probe times is written by Qt for every time instead.

#include <QLocale>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace filelist {

class TimeOfDayText {
public:
    TimeOfDayText(const QLocale &locale, const QString &format);

    // Appends the text of hour:minute:second (a valid time of day) to out.
    void AppendTo(std::u16string &out, int hour, int minute, int second) const;
    // False when Qt writes every time itself (the format was not cut).
    bool FromPieces() const { return usesPieces; }

private:
    enum class Field { None, Hour, Minute, Second };
    struct Piece {
        Field field = Field::None;
        // By the field's value; one text for Field::None.
        QStringList texts;
    };

    void Cut(const QString &format);
    void AppendPieces(std::u16string &out, int hour, int minute, int second) const;
    bool MatchesQt() const;

    QLocale locale;
    QString format;
    std::vector<Piece> pieces;
    bool usesPieces = false;
};

} // namespace filelist
