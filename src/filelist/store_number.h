// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The integer conversion the list store applies to its "count" value.

#include <QString>
#include <cstdint>

namespace filelist {

// Decimal, or hexadecimal after a "0x", "0X" or "$" prefix, with an optional
// sign, as a signed 32-bit number; def when the text does not convert. A
// hexadecimal value of up to eight digits wraps into the signed range
// ("$FFFFFFFF" reads -1); a decimal value outside the range does not convert.
int32_t StrToIntDef(const QString &text, int32_t def);

} // namespace filelist
