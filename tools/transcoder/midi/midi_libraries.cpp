// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi_libraries.h"

#include "transcode_error.h"

#include <dlfcn.h>
#include <mutex>
#include <string>

namespace midi {
namespace {

// Opens a library by its SONAME (the name Debian's runtime package ships),
// never to be closed: the synthesizer's and detector's objects live until
// the process ends.
void *OpenLibrary(const char *soname) {
    void *handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = ::dlerror();
        throw transcoder::TranscodeError(std::string("cannot load ") + soname + ": " +
                                         (reason ? reason : "unknown error"));
    }
    return handle;
}

template <typename Function>
void Resolve(void *handle, const char *soname, const char *name, Function &function) {
    void *address = ::dlsym(handle, name);
    if (!address)
        throw transcoder::TranscodeError(std::string("cannot load ") + name + " from " + soname);
    // POSIX guarantees that a function's address round-trips through void *.
    function = reinterpret_cast<Function>(address);
}

// Loads once; a failed load is tried again by the next caller (the same
// error then), and a half-filled table is never handed out.
template <typename Library, typename Fill>
const Library &Load(Library &library, Fill fill) {
    static std::mutex mutex;
    static bool loaded = false;
    std::lock_guard lock(mutex);
    if (!loaded) {
        fill(library);
        loaded = true;
    }
    return library;
}

#define SIBRELO_RESOLVE(name) Resolve(handle, soname, #name, library.name);

// libfluidsynth runs OpenMP parallel regions (loading a SoundFont, rendering
// every block), whose pool starts one thread per CPU, or as
// many as OMP_NUM_THREADS says: every thread brings its stack and its own
// malloc arena, so a MIDI job took 17 threads and 1.4 GiB of address space
// on 15 cores and 66 threads and 4 GiB with a pool of 64, with no gain in
// time (a block of 512 frames is far too little work to share out). The
// runtime is found through the library's own dependencies, whichever it is;
// the thread count is an OpenMP setting of each calling thread, which is why
// each thread that calls in sets it (OnCallingThreadOnly).
void (*OpenMpThreadSetter(void *handle))(int) {
    void *address = ::dlsym(handle, "omp_set_num_threads");
    // POSIX guarantees that a function's address round-trips through void *.
    return reinterpret_cast<void (*)(int)>(address);
}

} // namespace

const FluidSynthLibrary &FluidSynth() {
    static FluidSynthLibrary table;
    return Load(table, [](FluidSynthLibrary &library) {
        const char *soname = SIBRELO_FLUIDSYNTH_SONAME;
        void *handle = OpenLibrary(soname);
        SIBRELO_FLUIDSYNTH_FUNCTIONS(SIBRELO_RESOLVE)
        library.setOpenMpThreads = OpenMpThreadSetter(handle);
    });
}

const AubioLibrary &Aubio() {
    static AubioLibrary table;
    return Load(table, [](AubioLibrary &library) {
        const char *soname = SIBRELO_AUBIO_SONAME;
        void *handle = OpenLibrary(soname);
        SIBRELO_AUBIO_FUNCTIONS(SIBRELO_RESOLVE)
    });
}

} // namespace midi
