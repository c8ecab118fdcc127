# SPDX-License-Identifier: GPL-3.0-or-later
# The compiler and linker flags Debian builds its packages with
# (dpkg-buildflags with hardening=+all, and its reproducible-build path
# mapping), for every build of this project: make run, make test and make
# package build the same hardened code. Included from the top-level
# CMakeLists.txt before any target is made.

# Position-independent executables, so address-space layout randomisation
# covers the program's own code too.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

# A canary on each frame that holds an array or takes a local's address; a
# probe on each page a large frame spans, so the stack cannot jump over the
# guard page; end-branch markers and shadow-stack compatibility (Intel CET);
# format strings that are not literals refused.
add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection
                    -Wformat -Werror=format-security)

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
add_link_options(LINKER:-z,relro LINKER:-z,now)

# No absolute source or build path in objects and debug information (the
# build ID of a binary hashes its debug information too), so clones in
# different folders build identical binaries. The build folder is mapped
# last: GCC tries the last mapping first, and the build folder usually lies
# inside the source folder.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
