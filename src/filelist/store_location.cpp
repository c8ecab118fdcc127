// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/store_location.h"

#include "platform/file_system.h"
#include "platform/user_config_dir.h"

namespace filelist {

// The marker's presence picks the layout, and the store's path is then put together from that
// layout without looking at the store itself.
StoreLayout DetectStoreLayout(const QString &appDir) {
    return platform::FileExists(appDir + QLatin1String(kInstalledMarker)) ? StoreLayout::PerUser
                                                                          : StoreLayout::BesideProgram;
}

QString ListStorePath(StoreLayout layout, const QString &exe) {
    if (layout == StoreLayout::PerUser) {
        const QString config = platform::UserConfigHome();
        return config.isEmpty() ? QString() : config + QStringLiteral("/sibrelo/sibrelo.ini");
    }
    return platform::WithExtension(exe, QStringLiteral(".ini"));
}

} // namespace filelist
