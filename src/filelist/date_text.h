// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The date text of a listed file: its modification time in local time (with
// the daylight-saving rule in force on that date), odd seconds dropped as a
// DOS date-time does, shown as the user's short date, followed by one space
// and the long time unless the time of day is exactly 00:00:00.

#include "filelist/pieced_format.h"

#include <QLocale>
#include <QString>
#include <ctime>
#include <optional>
#include <string>

namespace filelist {

class FileDateTexts {
public:
    // In the user's regional settings (QLocale::system()).
    FileDateTexts();
    explicit FileDateTexts(const QLocale &locale);
    QString Text(time_t modified);

private:
    // The locale's short date and long time formats, cut into pieces when
    // the first text is asked for: a window that lists nothing never pays
    // for them.
    struct Formats {
        explicit Formats(const QLocale &locale);
        PiecedFormat date;
        PiecedFormat time;
    };

    QLocale locale;
    std::optional<Formats> formats;
    std::u16string scratch;
};

} // namespace filelist
