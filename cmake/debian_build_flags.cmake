# SPDX-License-Identifier: GPL-3.0-or-later
# The compiler and linker flags Debian builds its packages with
# (dpkg-buildflags with hardening=+all, and its reproducible-build path
# mapping), with the stronger ones newer Debian releases add (stack clash
# protection, control-flow protection for the processor, fortification level
# 3), for every build of this project: make run, make test and make package
# build the same hardened code. Included from the top-level CMakeLists.txt
# before any target is made.

# Position-independent executables, so address-space layout randomisation
# covers the program's own code too.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

# Each hardening flag is asked of the target's compiler before it is used:
# which ones a target takes depends on its processor, and a flag the
# compiler refuses would stop the build before its first file.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
function(sibrelo_add_checked_compile_flag flag)
  string(MAKE_C_IDENTIFIER "SIBRELO_CXX_FLAG${flag}" result)
  check_cxx_compiler_flag(${flag} ${result})
  if(${result})
    add_compile_options(${flag})
  else()
    message(STATUS "Hardening: ${CMAKE_CXX_COMPILER} refuses ${flag} for ${CMAKE_SYSTEM_PROCESSOR}; built without it")
  endif()
endfunction()
function(sibrelo_add_checked_link_flag flag)
  string(MAKE_C_IDENTIFIER "SIBRELO_LINK_FLAG${flag}" result)
  check_linker_flag(CXX ${flag} ${result})
  if(${result})
    add_link_options(${flag})
  else()
    message(STATUS "Hardening: the linker refuses ${flag}; linked without it")
  endif()
endfunction()

# A canary on each frame that holds an array or takes a local's address; a
# probe on each page a large frame spans, so the stack cannot jump over the
# guard page.
sibrelo_add_checked_compile_flag(-fstack-protector-strong)
sibrelo_add_checked_compile_flag(-fstack-clash-protection)
# Indirect branches may land only where the code marks a target: on x86 the
# end-branch markers and shadow-stack compatibility of Intel CET, on 64-bit
# ARM branch-target identification with signed return addresses (BTI and
# PAC). Each processor's compiler refuses the other's flag.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  sibrelo_add_checked_compile_flag(-fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  sibrelo_add_checked_compile_flag(-mbranch-protection=standard)
endif()
# Format strings that are not literals refused.
add_compile_options(-Wformat -Werror=format-security)

# Checked variants of the C library's buffer functions where the compiler
# knows a buffer's size. Level 3 (GCC 12, glibc 2.34 and later) also counts
# sizes known only at run time; at level 2 the window program keeps no
# checked call at all, as every size the compiler sees is a constant it
# verifies while compiling. Fortification needs optimisation (glibc warns
# without it), and under the sanitizers, which check every access
# themselves, it would hide calls from AddressSanitizer's interceptors. A
# compiler's own default level is replaced, not redefined.
if(NOT SIBRELO_SANITIZE)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>)
endif()
# __DATE__ and __TIME__ would make every build differ.
add_compile_options(-Wdate-time)

# Relocations read-only after start-up, all of them resolved at start-up.
sibrelo_add_checked_link_flag(LINKER:-z,relro)
sibrelo_add_checked_link_flag(LINKER:-z,now)

# No absolute source or build path in objects and debug information (the
# build ID of a binary hashes its debug information too), so clones in
# different folders build identical binaries. The build folder is mapped
# last: GCC tries the last mapping first, and the build folder usually lies
# inside the source folder.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
