// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary folder of decoded playback copies and free names in it.

#include "app/amr_form.h"
#include "app/window_messages.h"
#include "platform/app_error.h"
#include "platform/file_system.h"
#include "platform/private_temp_dir.h"

namespace {

// Builds paths in the private temporary folder and looks for one no file has. A free name comes
// back unchanged; a taken one gets a star that is replaced by a counter until a candidate is free.
// Nothing is created, so the caller must guard the name until it is used.
QString ReplaceFirstStar(QString pattern, const QString &with) {
    const qsizetype star = pattern.indexOf(u'*');
    return pattern.replace(star, 1, with);
}

} // namespace

QString TAMRForm::GetTempDirectory() const {
    QString dir = platform::PrivateTempDir();
    if (!dir.isEmpty() && !dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

QString TAMRForm::MakeUniqueFileName(const QString &name) const {
    QString path = name;
    if (!path.contains(u'/'))
        path.prepend(GetTempDirectory());
    if (!platform::FileExists(path))
        return path;

    QString pattern = path;
    if (!pattern.contains(u'*')) {
        // "a.mp3" becomes "a*.mp3"; "a" without an extension becomes "a*.".
        const qsizetype dot = platform::ExtensionStart(pattern);
        if (dot < 0)
            pattern += QStringLiteral("*.");
        else
            pattern.insert(dot, u'*');
    }

    const uint32_t start = platform::GetTickCount();
    for (uint32_t counter = start;; ++counter) {
        // Unsigned subtraction stays right when the counter wraps past zero; 10001 candidates are
        // tried before the throw.
        if (counter - start > 10000u)
            throw platform::AppError(
                CantCreateTempFileMessage(ReplaceFirstStar(pattern, QStringLiteral("{UniqueID}"))));
        QString candidate =
            ReplaceFirstStar(pattern, QStringLiteral("%1").arg(counter, 8, 16, QLatin1Char('0')).toUpper());
        if (!platform::FileExists(candidate))
            return candidate;
    }
}
