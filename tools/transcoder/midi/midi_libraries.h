// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// libfluidsynth and libaubio, loaded with dlopen by the first MIDI job step
// that needs them: an ordinary conversion never maps them, nor the dozens of
// libraries they bring (GLib, PulseAudio, JACK, SDL, libsndfile, FFTW...),
// which made every run's start-up pay for symbols it never used. Only the
// functions the MIDI code calls are resolved, each with the type its header
// declares, so a changed signature fails to compile.

#include <aubio/aubio.h>
#include <fluidsynth.h>

// X(name) for each libfluidsynth function the renderer calls.
#define SIBRELO_FLUIDSYNTH_FUNCTIONS(X)                                                                                \
    X(new_fluid_settings)                                                                                              \
    X(delete_fluid_settings)                                                                                           \
    X(fluid_settings_setnum)                                                                                           \
    X(fluid_settings_setint)                                                                                           \
    X(fluid_settings_setstr)                                                                                           \
    X(new_fluid_synth)                                                                                                 \
    X(delete_fluid_synth)                                                                                              \
    X(fluid_synth_sfload)                                                                                              \
    X(fluid_synth_count_midi_channels)                                                                                 \
    X(fluid_synth_cc)                                                                                                  \
    X(fluid_synth_all_notes_off)                                                                                       \
    X(fluid_synth_write_float)                                                                                         \
    X(new_fluid_player)                                                                                                \
    X(delete_fluid_player)                                                                                             \
    X(fluid_player_add_mem)                                                                                            \
    X(fluid_player_play)                                                                                               \
    X(fluid_player_get_status)                                                                                         \
    X(fluid_player_get_current_tick)                                                                                   \
    X(fluid_player_get_total_ticks)                                                                                    \
    X(fluid_set_log_function)

// X(name) for each libaubio function the melody finder calls.
#define SIBRELO_AUBIO_FUNCTIONS(X)                                                                                     \
    X(new_aubio_pitch)                                                                                                 \
    X(del_aubio_pitch)                                                                                                 \
    X(aubio_pitch_do)                                                                                                  \
    X(aubio_pitch_set_unit)                                                                                            \
    X(aubio_pitch_set_silence)                                                                                         \
    X(aubio_pitch_get_confidence)                                                                                      \
    X(new_aubio_onset)                                                                                                 \
    X(del_aubio_onset)                                                                                                 \
    X(aubio_onset_do)                                                                                                  \
    X(aubio_onset_set_silence)                                                                                         \
    X(aubio_onset_set_minioi_ms)                                                                                       \
    X(aubio_onset_get_last_s)                                                                                          \
    X(new_fvec)                                                                                                        \
    X(del_fvec)                                                                                                        \
    X(aubio_db_spl)

// The name is a member declarator here, which parentheses cannot enclose.
#define SIBRELO_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr; // NOLINT(bugprone-macro-parentheses)

namespace midi {

struct FluidSynthLibrary {
    SIBRELO_FLUIDSYNTH_FUNCTIONS(SIBRELO_LIBRARY_FUNCTION)
    // omp_set_num_threads of the OpenMP runtime the library was built with,
    // or null when it has none.
    void (*setOpenMpThreads)(int) = nullptr;
};

struct AubioLibrary {
    SIBRELO_AUBIO_FUNCTIONS(SIBRELO_LIBRARY_FUNCTION)
};

// The loaded library, loaded on the first call and kept for the process's
// life. Throws transcoder::TranscodeError naming the library when it or one
// of its functions cannot be loaded.
const FluidSynthLibrary &FluidSynth();
const AubioLibrary &Aubio();

// Runs the synthesizer's OpenMP parallel regions that the calling thread
// enters on that thread alone. Call it on every thread before it calls into the
// library; later calls on the same thread cost nothing.
inline void OnCallingThreadOnly(const FluidSynthLibrary &library) {
    thread_local bool held = false;
    if (!held && library.setOpenMpThreads)
        library.setOpenMpThreads(1);
    held = true;
}

} // namespace midi

#undef SIBRELO_LIBRARY_FUNCTION
