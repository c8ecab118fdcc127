# SPDX-License-Identifier: GPL-3.0-or-later
# sibrelo_find_soname(<prefix> NAMES <name>... [HINTS <dir>...])
#
# Finds a shared library as find_library does (cached as <prefix>_LIBRARY),
# follows its links to the real file and reads the SONAME from that file's
# dynamic section. Sets <prefix>_SONAME to it (libavcodec.so.59) and
# <prefix>_SONAME_FILE to the file of that name beside the real one, which
# the loader opens at run time; a library without either stops the
# configure. Included from the top-level CMakeLists.txt.
function(sibrelo_find_soname prefix)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "NAMES;HINTS")
  find_library(${prefix}_LIBRARY NAMES ${arg_NAMES} HINTS ${arg_HINTS} REQUIRED)
  file(REAL_PATH "${${prefix}_LIBRARY}" real_library)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${real_library}" OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  string(REGEX MATCH "SONAME +([^ \n]+)" found "${headers}")
  get_filename_component(library_dir "${real_library}" DIRECTORY)
  set(soname_file "${library_dir}/${CMAKE_MATCH_1}")
  if(failed OR NOT found OR NOT EXISTS "${soname_file}")
    message(FATAL_ERROR "No SONAME file found for ${real_library}")
  endif()
  set(${prefix}_SONAME "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${prefix}_SONAME_FILE "${soname_file}" PARENT_SCOPE)
endfunction()
