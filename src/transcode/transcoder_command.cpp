// SPDX-License-Identifier: GPL-3.0-or-later
// The transcoder's files and its two argument vectors. The vector goes to
// the child as it is, so no file name can add or change an argument.
#include "transcode/transcoder_command.h"

#include "app/amr_form.h"
#include "platform/file_system.h"
#include "program_facts.h"

namespace {
const QString kTranscoder = QString::fromLatin1(kTranscoderFileName);
} // namespace

QStringList PlainDecodeCommand(const QString &appDir, const QString &input, const QString &output) {
    return {appDir + kTranscoder, QStringLiteral("-y"), QStringLiteral("-i"), input, output};
}

QStringList ToAmrCommand(const QString &appDir, const QString &input, const QString &output) {
    // An option and its value per line.
    // clang-format off
    return {appDir + kTranscoder,
            QStringLiteral("-y"),
            QStringLiteral("-i"), input,
            QStringLiteral("-ac"), QStringLiteral("1"),
            QStringLiteral("-ab"), QStringLiteral("8"),
            QStringLiteral("-ar"), QStringLiteral("8000"),
            QStringLiteral("-f"), QStringLiteral("amr"),
            QStringLiteral("-acodec"), QStringLiteral("amr_nb"),
            output};
    // clang-format on
}

bool TAMRForm::DecoderFilesExist() const {
    if (!platform::FileExists(FAppDir + kTranscoder))
        return false;
    for (const char *name : kTranscoderLibraryFileNames) {
        if (!platform::FileExists(FAppDir + QLatin1String(name)))
            return false;
    }
    return true;
}
