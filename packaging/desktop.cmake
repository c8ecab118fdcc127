# SPDX-License-Identifier: GPL-3.0-or-later
# Desktop integration for `cmake --install`: a launcher link in bin/, the
# desktop entry and the application icon. Included from src/app.
#
# The program lives in <libdir>/sibrelo/ beside its transcoder; the desktop
# entry names it by its full installed path, worked out at install time so
# that `cmake --install --prefix ...` and DESTDIR both come out right.

set(SIBRELO_INSTALLED_PROGRAM ${CMAKE_INSTALL_LIBDIR}/sibrelo/sibrelo)
set(SIBRELO_DESKTOP_TEMPLATE ${PROJECT_SOURCE_DIR}/packaging/sibrelo.desktop.in)

install(FILES ${PROJECT_SOURCE_DIR}/src/app/icons/sibrelo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(program \"\${prefix}/${SIBRELO_INSTALLED_PROGRAM}\")

  # bin/sibrelo -> the program, relative so the tree can move as a whole.
  set(bindir \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bindir}\")
  file(RELATIVE_PATH target \"\${prefix}/${CMAKE_INSTALL_BINDIR}\" \"\${program}\")
  message(STATUS \"Installing: \${bindir}/sibrelo -> \${target}\")
  file(CREATE_LINK \"\${target}\" \"\${bindir}/sibrelo\" SYMBOLIC)

  # Exec= takes one quoted argument: inside the quotes a backslash, double
  # quote, backquote or dollar sign is escaped with a backslash, and the
  # file format then doubles every backslash.
  set(quoted \"\${program}\")
  string(REPLACE \"\\\\\" \"\\\\\\\\\" quoted \"\${quoted}\")
  string(REPLACE \"\\\"\" \"\\\\\\\"\" quoted \"\${quoted}\")
  string(REPLACE \"`\" \"\\\\`\" quoted \"\${quoted}\")
  string(REPLACE \"\\$\" \"\\\\\\$\" quoted \"\${quoted}\")
  string(REPLACE \"\\\\\" \"\\\\\\\\\" quoted \"\${quoted}\")
  set(SIBRELO_DESKTOP_EXEC \"\\\"\${quoted}\\\"\")
  set(appdir \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_DATADIR}/applications\")
  message(STATUS \"Installing: \${appdir}/sibrelo.desktop\")
  configure_file(\"${SIBRELO_DESKTOP_TEMPLATE}\" \"\${appdir}/sibrelo.desktop\" @ONLY)
")
