// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_folder.h"

#include "platform/file_system.h"

#include <QFile>
#include <cstdio>

namespace bench {

// Links the four files one by one and sets the program path only after the last succeeds. A name
// already present makes link() fail, so a second call on the same privateFolder returns false.
bool UsePrivateProgramFolder(const QString &builtFolder, const QString &privateFolder) {
    for (const char *name : {"Sibrelo.dll", "avcodec.dll", "avformat.dll", "avutil.dll"}) {
        if (!QFile::link(builtFolder + QLatin1String(name), privateFolder + u'/' + QLatin1String(name))) {
            std::fprintf(stderr, "the transcoder is not built in %s\n", qPrintable(builtFolder));
            return false;
        }
    }
    platform::SetExeNameForTesting(privateFolder + QStringLiteral("/sibrelo"));
    return true;
}

} // namespace bench
