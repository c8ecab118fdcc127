// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sibrelo_application.h"

#include "app/window_messages.h"
#include "platform/app_error.h"
#include "platform/user_dialogs.h"
#include "program_facts.h"

#include <exception>

// Turns an exception that escapes event delivery into an error box: notify catches it,
// ShowCurrentException recovers its text by type, and ShowEscapedError formats and shows it.
SibreloApplication::SibreloApplication(int &argc, char **argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("sibrelo"));
    setApplicationDisplayName(QStringLiteral("Sibrelo"));
    setApplicationVersion(QString::fromLatin1(kSibreloVersion));
    setDesktopFileName(QStringLiteral("sibrelo"));
}

void ShowEscapedError(const QString &message) { platform::Dialogs().ErrorBox(platform::ErrorBoxText(message)); }

void ShowCurrentException() {
    try {
        // Rethrows the exception in flight so the handlers below can sort it by type; with none
        // being handled, this would end in std::terminate.
        throw;
    } catch (const std::exception &error) {
        ShowEscapedError(platform::ErrorText(error));
    } catch (...) {
        ShowEscapedError(UnknownErrorMessage());
    }
}

bool SibreloApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException();
    }
    // Reached only after an exception, so the sender sees the event as not handled.
    return false;
}
