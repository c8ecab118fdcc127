// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into a program, makes it see a kernel of Landlock ABI 2 (Debian
// 12's Linux 6.1): the ABI query answers 2, every other call goes through.
// A ruleset made for ABI 2 then holds what such a kernel holds (files, but
// not truncate, TCP or signals), on any newer kernel.
#include <cstdarg>
#include <dlfcn.h>
#include <linux/landlock.h>
#include <sys/syscall.h>

extern "C" long syscall(long number, ...) { // NOLINT(cert-dcl50-cpp): the C library's own signature
    va_list list;
    va_start(list, number);
    long a[6];
    for (long &argument : a)
        argument = va_arg(list, long);
    va_end(list);
    if (number == SYS_landlock_create_ruleset && a[0] == 0 && a[1] == 0 && a[2] == LANDLOCK_CREATE_RULESET_VERSION)
        return 2;
    using Syscall = long (*)(long, ...);
    static const Syscall real = reinterpret_cast<Syscall>(::dlsym(RTLD_NEXT, "syscall"));
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
