// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The error a handler raises to abandon a command with a message; the
// application catches it at the top of event dispatch and shows it in the
// default error box. ErrorText is the one place an error's text is worked out.

#include <QString>
#include <stdexcept>

namespace platform {

class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message) : std::runtime_error(message.toStdString()), text(message) {}
    const QString text;
};

// The text an error shows: an AppError's own message, any other error's
// what() read in the local encoding.
inline QString ErrorText(const std::exception &error) {
    if (const auto *app = dynamic_cast<const AppError *>(&error))
        return app->text;
    return QString::fromLocal8Bit(error.what());
}

} // namespace platform
