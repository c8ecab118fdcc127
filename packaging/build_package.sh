#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a configured build folder, as make package
# does: bash packaging/build_package.sh <build-dir> [output-dir]
# (the output folder defaults to the build folder).
#
# CPack gives the members of the .deb's outer archive the modes its own
# temporary files get, which follow the umask: the package is built with
# Debian's usual 022 whatever the builder's, so that it comes out the same
# for everyone. Its file times come from the last commit
# (packaging/package_time.cmake).
set -euo pipefail
BUILD=$(cd "$1" && pwd)
OUTPUT=${2:-$BUILD}
umask 022
exec cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$OUTPUT"
