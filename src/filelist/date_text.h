#pragma once
// The date text of a listed file: its modification time in local time (with
// the daylight-saving rule in force on that date), odd seconds dropped as a
// DOS date-time does, shown as the user's short date, followed by one space
// and the long time unless the time of day is exactly 00:00:00.

#include <QString>
#include <ctime>

namespace filelist {

QString FileDateText(time_t modified);

} // namespace filelist
