# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack before it builds the package (CPACK_PROJECT_CONFIG_FILE):
# every time the package records, the file times in its archives included,
# becomes SOURCE_DATE_EPOCH, so that the same sources give the same .deb
# whenever and wherever they are packaged. A SOURCE_DATE_EPOCH already in
# the environment is kept (a distribution's build sets its own); else it is
# the date of the last commit, or outside a git checkout the date of the
# latest changelog entry.

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "")
  find_program(git_program git)
  if(git_program)
    execute_process(COMMAND ${git_program} -C "${CPACK_SIBRELO_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    execute_process(COMMAND dpkg-parsechangelog -l "${CPACK_SIBRELO_SOURCE_DIR}/packaging/changelog" -STimestamp
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No date for the package's files: neither git nor dpkg-parsechangelog gave one")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
