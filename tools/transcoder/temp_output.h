// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The output is written to a temporary file beside the target and renamed
// into place only when the whole conversion succeeded, so a failed, killed or
// interrupted run leaves no partial file and never harms an existing target.

#include "platform/locked_temp_file.h"

#include <string>
#include <sys/stat.h>

namespace transcoder {

class TempOutput {
public:
    // Creates the temporary file beside the file the target names (a
    // symbolic link is followed, so the link stays and its file is
    // replaced), after removing the partial files that killed runs left in
    // that folder.
    explicit TempOutput(const std::string &target);
    ~TempOutput(); // removes the temporary file unless committed
    TempOutput(const TempOutput &) = delete;
    TempOutput &operator=(const TempOutput &) = delete;

    int Fd() const { return file.Fd(); }
    const std::string &Path() const { return file.Path(); }
    // Syncs the file and renames it over the file the target names.
    void Commit();

private:
    std::string target;
    platform::ReplacingFile file;
};

} // namespace transcoder
