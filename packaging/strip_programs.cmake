# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack on the staged files, before it archives them
# (CPACK_PRE_BUILD_SCRIPTS): the programs are stripped as Debian's dh_strip
# strips them. Besides the symbols and debug information CPack's strip
# removes, the .comment section (compiler versions) and the .note section
# go too; nothing reads them at run time.

foreach(program IN LISTS CPACK_SIBRELO_PROGRAMS)
  set(path "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${program}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Nothing to strip at ${path}")
  endif()
  execute_process(COMMAND "${CPACK_SIBRELO_STRIP}" --remove-section=.comment --remove-section=.note "${path}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not strip ${path}")
  endif()
endforeach()
