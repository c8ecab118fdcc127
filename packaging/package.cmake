# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, built by CPack's DEB generator (`make package`, or
# `cpack -G DEB` in the build folder): build/sibrelo_<version>_amd64.deb.
# Included from the top-level CMakeLists.txt, after everything it installs.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sibrelo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Sibrelo developers")
set(CPACK_PACKAGE_CONTACT "Sibrelo developers <dev@sibrelo.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Only what the program needs: the tests and benchmarks install nothing.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://sibrelo.org/")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "player and converter for AMR voice recordings
Sibrelo plays AMR narrow-band voice recordings, the speech format of mobile
phones, and converts them to and from MP3 and WAV. Its one window keeps a
list of audio files, with their folder, date and size, which comes back at
the next start; each user has a list of their own.")
# The libraries the program and the transcoder link, worked out by
# dpkg-shlibdeps, and what linking cannot show: Qt's SVG image and icon
# plugins and its desktop platform plugins, a font with CJK glyphs for the
# window's Chinese captions, the General MIDI SoundFont that the transcoder
# renders MIDI with, and the MIDI libraries it loads only for a MIDI job
# (libfluidsynth.so.3 and libaubio.so.5, by dlopen, so not linked).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6svg6, qt6-qpa-plugins, fonts-noto-cjk | fonts-wqy-microhei, timgm6mb-soundfont, libfluidsynth3, libaubio5")
# Qt's Wayland platform plugin: in a Wayland session (GNOME's default) the
# window then runs natively, sharp at fractional scales, rather than on X11
# through XWayland; recommended, as X11 sessions do without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Reproducible: the same commit gives a byte-identical .deb, whenever and
# wherever it is built. The file times come from SOURCE_DATE_EPOCH, set at
# packaging time from the last commit (package_time.cmake); make package
# builds with umask 022 (build_package.sh). CPack sorts the archive members
# and writes no time into its gzip headers; the binaries hold no build path
# (cmake/debian_build_flags.cmake) and the compressed manual page and
# changelog no name or time (install.cmake).
set(CPACK_SIBRELO_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/package_time.cmake)

# The programs stripped as Debian strips them (strip_programs.cmake).
set(CPACK_SIBRELO_STRIP ${CMAKE_STRIP})
set(CPACK_SIBRELO_PROGRAMS ${CMAKE_INSTALL_LIBDIR}/sibrelo/sibrelo ${CMAKE_INSTALL_LIBDIR}/sibrelo/${SIBRELO_TRANSCODER_FILE})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/strip_programs.cmake)

include(CPack)
