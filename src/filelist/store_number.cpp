// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/store_number.h"

namespace filelist {

// Reads a decimal or hexadecimal integer with an optional sign, and answers def for text that is
// not wholly such a number or does not fit in 32 bits.
int32_t StrToIntDef(const QString &text, int32_t def) {
    QStringView rest = QStringView(text).trimmed();
    bool negative = false;
    if (!rest.isEmpty() && (rest.front() == u'-' || rest.front() == u'+')) {
        negative = rest.front() == u'-';
        rest = rest.mid(1);
    }
    int base = 10;
    if (rest.startsWith(u'$')) {
        base = 16;
        rest = rest.mid(1);
    } else if (rest.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        rest = rest.mid(2);
    }
    if (rest.isEmpty())
        return def;

    uint64_t value = 0;
    for (QChar c : rest) {
        int digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        else
            return def;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Tested after each digit, so value is at most 0xFFFFFFFF before the next one and the
        // 64-bit product cannot overflow, however long the text.
        if (value > 0xFFFFFFFFull)
            return def;
    }
    if (base == 16) {
        // Hex digits give a bit pattern: $FFFFFFFF is -1, and so is -$1. The negation is unsigned
        // because it wraps, also for $80000000.
        const auto bits = static_cast<uint32_t>(value);
        const auto wrapped = static_cast<int32_t>(bits);
        return negative ? static_cast<int32_t>(0u - bits) : wrapped;
    }
    // The negative side reaches one further: -2147483648 is taken, 2147483648 gives def.
    if (negative)
        return value > 0x80000000ull ? def : static_cast<int32_t>(-static_cast<int64_t>(value));
    return value > 0x7FFFFFFFull ? def : static_cast<int32_t>(value);
}

} // namespace filelist
