// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parts of a path as both programs take them apart: its folder, its
// name, a name in a folder, the temporary folder. Plain text operations:
// nothing is resolved on disk.

#include <cstdlib>
#include <string>

namespace platform {

// The path without trailing slashes; "/" stays "/". For std::string,
// QByteArray and QString alike.
template <typename Text>
Text WithoutTrailingSlashes(Text path) {
    while (path.size() > 1 && path.back() == u'/')
        path.resize(path.size() - 1);
    return path;
}

// The folder a path names its file in: "." for a bare name, "/" for a file
// in the root.
inline std::string FolderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The last part of a path, after its last slash.
inline std::string FileNameOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path of name in folder.
inline std::string InFolder(const std::string &folder, const std::string &name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// $TMPDIR, else /tmp, without trailing slashes.
inline std::string TemporaryFolder() {
    const char *folder = std::getenv("TMPDIR");
    return WithoutTrailingSlashes(std::string(folder && *folder ? folder : "/tmp"));
}

} // namespace platform
