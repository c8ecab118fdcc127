// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An open or save dialog that keeps its settings and last file name between
// uses. Filter is one entry, "Description|pattern"; DefaultExt has its
// leading point (".amr") and is added to a typed name that has no extension.

#include <QString>

namespace platform {

class FileDialog {
public:
    enum class Kind { Open, Save };

    FileDialog(Kind opening, QString defaultExt, QString filter)
        : kind(opening), DefaultExt(std::move(defaultExt)), Filter(std::move(filter)) {}

    const Kind kind;
    QString DefaultExt;
    QString Filter;
    QString FileName;

    // Shows the dialog modally through the dialogs seam; true when the user
    // confirmed a file, which is then in FileName.
    bool Execute();
};

} // namespace platform
