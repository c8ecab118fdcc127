// SPDX-License-Identifier: GPL-3.0-or-later
// The window's own commands: About, the home page and Exit.
#include "app/amr_form.h"
#include "app/web_addresses.h"
#include "program_facts.h"

#include "platform/log_categories.h"
#include "platform/user_dialogs.h"

#include <QDesktopServices>
#include <QUrl>

void TAMRForm::About1Click(QObject *) {
    platform::Dialogs().MessageBox(QStringLiteral("Sibrelo ") + QString::fromLatin1(kSibreloVersion) +
                                       QStringLiteral("\r\n") + QString::fromLatin1(kHomePageAddress),
                                   platform::BoxIcon::Information);
}

void TAMRForm::SibreloHomePage1Click(QObject *) {
    // Nothing is shown when no browser opens the address.
    if (!QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHomePageAddress))))
        qCInfo(lcWindow, "no browser opened %s", kHomePageAddress);
}

void TAMRForm::Exit1Click(QObject *) { close(); }
