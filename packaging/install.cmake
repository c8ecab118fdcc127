# SPDX-License-Identifier: GPL-3.0-or-later
# What an install lays down beside the program folder and the desktop entry:
# the marker that tells the program it is installed, the AppStream metainfo,
# the manual page, the icon in bitmap sizes, the copyright and the changelog.
# Included from the top-level CMakeLists.txt.

set(SIBRELO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
# What the rules below make from those files (compressed, rendered); the
# build's generated headers have SIBRELO_GENERATED_DIR of their own.
set(SIBRELO_PACKAGING_OUTPUT_DIR ${CMAKE_BINARY_DIR}/packaging)
set(SIBRELO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/sibrelo)

# An installed program folder belongs to the system: the program reads this
# marker once at start-up and keeps each user's list in their own folder.
install(FILES ${SIBRELO_PACKAGING_DIR}/sibrelo.installed DESTINATION ${CMAKE_INSTALL_LIBDIR}/sibrelo)

install(FILES ${SIBRELO_PACKAGING_DIR}/org.sibrelo.sibrelo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${SIBRELO_PACKAGING_DIR}/copyright DESTINATION ${SIBRELO_DOC_DIR})

# Manual page and changelog, compressed the way Debian ships them (no name
# or time stamp in the gzip header, so the package builds reproducibly).
set(SIBRELO_COMPRESSED "")
foreach(pair "sibrelo.1;sibrelo.1.gz" "changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT ${SIBRELO_PACKAGING_OUTPUT_DIR}/${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SIBRELO_PACKAGING_OUTPUT_DIR}
    COMMAND gzip -9n -c ${SIBRELO_PACKAGING_DIR}/${source} > ${SIBRELO_PACKAGING_OUTPUT_DIR}/${output}
    DEPENDS ${SIBRELO_PACKAGING_DIR}/${source}
    VERBATIM)
  list(APPEND SIBRELO_COMPRESSED ${SIBRELO_PACKAGING_OUTPUT_DIR}/${output})
endforeach()
install(FILES ${SIBRELO_PACKAGING_OUTPUT_DIR}/sibrelo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${SIBRELO_PACKAGING_OUTPUT_DIR}/changelog.gz DESTINATION ${SIBRELO_DOC_DIR})

# The application icon in the bitmap sizes menus, panels and docks ask for,
# so they get sharp bitmaps rather than scaling one themselves. The small
# sizes have drawings of their own (the outline and highlight of the large
# drawing blur below 32 pixels); the others are rendered from the SVG.
find_program(SIBRELO_RSVG_CONVERT rsvg-convert REQUIRED)
set(SIBRELO_ICON_DIR ${PROJECT_SOURCE_DIR}/src/app/icons)
set(SIBRELO_SMALL_ICON_SIZES 16 22 24) # drawn as sibrelo-<size>.svg
set(SIBRELO_ICONS "")
foreach(size 16 22 24 32 48 64 128 256)
  if(size IN_LIST SIBRELO_SMALL_ICON_SIZES)
    set(svg ${SIBRELO_ICON_DIR}/sibrelo-${size}.svg)
  else()
    set(svg ${SIBRELO_ICON_DIR}/sibrelo.svg)
  endif()
  set(png ${SIBRELO_PACKAGING_OUTPUT_DIR}/icons/${size}x${size}/sibrelo.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SIBRELO_PACKAGING_OUTPUT_DIR}/icons/${size}x${size}
    COMMAND ${SIBRELO_RSVG_CONVERT} --width=${size} --height=${size} --format=png
            --output=${png} ${svg}
    DEPENDS ${svg}
    VERBATIM)
  list(APPEND SIBRELO_ICONS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

add_custom_target(sibrelo_install_files ALL DEPENDS ${SIBRELO_COMPRESSED} ${SIBRELO_ICONS})
