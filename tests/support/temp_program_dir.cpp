// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/temp_program_dir.h"

#include "platform/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

// Makes a temporary folder pass for the program's directory by setting the program name to a path
// in it, then fills it with links or small files as a test asks. The name is not held per object
// and the destructor clears it, so keep only one of these alive at a time. A folder or file that
// cannot be made throws.
TempProgramDir::TempProgramDir() {
    if (!dir.isValid())
        throw std::runtime_error("cannot make a temporary program directory");
    platform::SetExeNameForTesting(Path() + QStringLiteral("sibrelo"));
}

TempProgramDir::~TempProgramDir() { platform::SetExeNameForTesting(QString()); }

QString TempProgramDir::Path() const { return dir.path() + u'/'; }

QString TempProgramDir::StorePath() const { return Path() + QStringLiteral("sibrelo.ini"); }

QString BuiltProgramDir() { return QStringLiteral(SIBRELO_PROGRAM_DIR "/"); }

QStringList TranscoderFileNames() {
    return {QStringLiteral("Sibrelo.dll"), QStringLiteral("avcodec.dll"), QStringLiteral("avformat.dll"),
            QStringLiteral("avutil.dll")};
}

void TempProgramDir::LinkRealTranscoder(const QString &from) const {
    for (const QString &name : TranscoderFileNames()) {
        // The canonical path is empty when the file does not exist, which is how an unbuilt
        // transcoder is noticed; otherwise it leads past links in the source directory to the real
        // file.
        const QString target = QFileInfo(from + name).canonicalFilePath();
        if (target.isEmpty())
            throw std::runtime_error("not built: " + (from + name).toStdString());
        QFile::link(target, Path() + name);
    }
}

void TempProgramDir::InstallTranscoder(const QString &executable) const {
    QFile::link(executable, Path() + QStringLiteral("Sibrelo.dll"));
    for (const char *name : {"avcodec.dll", "avformat.dll", "avutil.dll"})
        WriteFile(QLatin1String(name), "library");
}

QString TempProgramDir::WriteFile(const QString &relative, const QByteArray &content) const {
    QString path = Path() + relative;
    // For "a/b.txt" this makes the folder a first, as opening a file for writing creates no
    // folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(content);
    return path;
}
