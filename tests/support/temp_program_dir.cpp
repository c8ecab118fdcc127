// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/temp_program_dir.h"

#include "platform/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

// Gives a test a throwaway program directory for as long as the object lives. The constructor
// points the program path into it, the destructor sets that path to an empty string, and the
// QTemporaryDir member deletes the folder. Every path is built by appending to Path(), which ends
// in a slash, so callers add none.
TempProgramDir::TempProgramDir() {
    if (!dir.isValid())
        throw std::runtime_error("cannot make a temporary program directory");
    platform::SetExeNameForTesting(Path() + QStringLiteral("sibrelo"));
}

TempProgramDir::~TempProgramDir() { platform::SetExeNameForTesting(QString()); }

QString TempProgramDir::Path() const { return dir.path() + u'/'; }

QString TempProgramDir::StorePath() const { return Path() + QStringLiteral("sibrelo.ini"); }

QString BuiltProgramDir() { return QStringLiteral(SIBRELO_PROGRAM_DIR "/"); }

void TempProgramDir::LinkRealTranscoder() const {
    for (const char *name : {"Sibrelo.dll", "avcodec.dll", "avformat.dll", "avutil.dll"}) {
        // canonicalFilePath() is empty when the file does not exist, so an unbuilt file throws
        // here instead of leaving a dangling link.
        const QString target = QFileInfo(BuiltProgramDir() + QLatin1String(name)).canonicalFilePath();
        if (target.isEmpty())
            throw std::runtime_error(std::string("not built: ") + name);
        QFile::link(target, Path() + QLatin1String(name));
    }
}

void TempProgramDir::InstallTranscoder(const QString &executable) const {
    QFile::link(executable, Path() + QStringLiteral("Sibrelo.dll"));
    for (const char *name : {"avcodec.dll", "avformat.dll", "avutil.dll"})
        WriteFile(QLatin1String(name), "library");
}

QString TempProgramDir::WriteFile(const QString &relative, const QByteArray &content) const {
    const QString path = Path() + relative;
    // Does nothing when the folder is already there.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(content);
    return path;
}
