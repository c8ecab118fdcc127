#pragma once
// The error a handler raises to abandon a command with a message; the
// application catches it at the top of event dispatch and shows it in the
// default error box.

#include <QString>
#include <stdexcept>

namespace platform {

class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message)
        : std::runtime_error(message.toStdString()), text(message) {}
    const QString text;
};

} // namespace platform
