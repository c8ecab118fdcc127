# SPDX-License-Identifier: GPL-3.0-or-later
# Desktop integration for `cmake --install`: a launcher link in bin/, the
# desktop entry and the application icon. Included from src/app.
#
# The program lives in <libdir>/sibrelo/ beside its transcoder; the desktop
# entry names it by its full installed path, worked out at install time
# (install_desktop_entry.cmake.in).

set(SIBRELO_INSTALLED_PROGRAM ${CMAKE_INSTALL_LIBDIR}/sibrelo/sibrelo)
set(SIBRELO_DESKTOP_TEMPLATE ${PROJECT_SOURCE_DIR}/packaging/sibrelo.desktop.in)

install(FILES ${PROJECT_SOURCE_DIR}/src/app/icons/sibrelo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

configure_file(${PROJECT_SOURCE_DIR}/packaging/install_desktop_entry.cmake.in install_desktop_entry.cmake @ONLY)
install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/install_desktop_entry.cmake)
