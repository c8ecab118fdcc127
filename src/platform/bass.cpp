// SPDX-License-Identifier: GPL-3.0-or-later
// The audio calls on SDL 2. Each stream's sound comes from a decoder process
// of its own (audio_decoder_process.h), which parses the file in confinement;
// SDL's audio thread reads every playing stream's samples from its pipe and
// mixes them in its callback. The calls only change the stream table under a
// mutex, and start and end decoders outside it, so they never wait for more
// than one callback's mixing. A stream the callback does not play (stopped,
// paused, ended) is left alone by it, so the calls work on its decoder
// without the lock.
//
// A decoder runs only while its stream can play: Stop and a lost output end
// it, keeping the position, and the next Play starts a new one there.
//
// The output device is open only around playback: BASS_Init opens it once to
// learn whether sound works and closes it again, a Play opens it, and a timer
// on the GUI thread closes it once nothing has played for kReleaseDelay. An
// open SDL device runs its thread and holds a stream on the sound server even
// when it only plays silence, which keeps the sound card awake.
//
// An output can go away while it plays: the sound server restarts, or the
// headphones it played to are unplugged. SDL then marks the device stopped
// (and may go on calling back, into nothing: the callback then plays no
// stream); the layer notices (on its timer, or at the next Play), closes the
// device and pauses the streams where they stopped, so the next Play opens
// the output afresh and resumes them.

#include "platform/bass.h"

#include "platform/audio_decoder_process.h"
#include "platform/audio_test_hooks.h"
#include "platform/log_categories.h"

#include <SDL2/SDL.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using audio_test::ChannelState;

constexpr DWORD kVersion = 0x02040000;
constexpr int kOutChannels = 2;

using Clock = std::chrono::steady_clock;
// How long the output stays open after the last sound. Pausing and resuming
// by hand, or playing a row again right after it ended, falls well inside two
// seconds and keeps the open device (reopening costs a connection to the
// sound server); it is short beside the several seconds a sound server waits
// before it suspends an idle card, so the card still gets to sleep soon.
constexpr auto kReleaseDelay = std::chrono::seconds(2);
constexpr int kReleaseCheckMs = 250;

struct Channel {
    std::unique_ptr<platform::AudioDecoderProcess> source;
    ChannelState state = ChannelState::Stopped;
    bool ended = false;
    uint64_t position = 0;
};

struct Engine {
    // Guards what the callback touches: the channels and lastSound.
    std::mutex mutex;
    std::unordered_map<HSTREAM, Channel> channels;
    HSTREAM nextHandle = BASS_FIRST_STREAM;
    Clock::time_point lastSound;
    // Set by BASS_Init once output has opened; the device itself is opened
    // and closed on the GUI thread only, where every call is made.
    bool ready = false;
    int rate = 0;
    std::optional<std::string> deviceName; // none: the default device
    SDL_AudioDeviceID device = 0;
    // The open device as the callback sees it.
    std::atomic<SDL_AudioDeviceID> calledBackBy{0};
    QPointer<QTimer> releaseTimer;
    std::string decoder; // empty: Sibrelo.dll beside the running program
};

// Never destroyed: SDL's thread may still call back while static objects go.
Engine &TheEngine() {
    static Engine *engine = new Engine;
    return *engine;
}

void MixCallback(void *, Uint8 *stream, int len) {
    Engine &engine = TheEngine();
    float *out = reinterpret_cast<float *>(stream);
    const int samples = len / static_cast<int>(sizeof(float));
    const int frames = samples / kOutChannels;
    std::fill(out, out + samples, 0.0f);
    // SDL may go on calling back a device it lost: nothing is played into
    // it, so the streams stay where the sound stopped.
    const SDL_AudioDeviceID device = engine.calledBackBy.load();
    if (device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED)
        return;
    std::lock_guard lock(engine.mutex);
    for (auto &[handle, channel] : engine.channels) {
        if (channel.state != ChannelState::Playing)
            continue;
        engine.lastSound = Clock::now();
        // A decoder that has not caught up gives silence, not the end.
        const int produced = channel.source->MixInto(out, frames);
        channel.position += static_cast<uint64_t>(produced);
        if (channel.source->Ended()) {
            channel.state = ChannelState::Stopped;
            channel.ended = true;
        }
    }
    // A decoder's samples are not checked on their way in: whatever its
    // floats hold (also NaN, which no comparison passes), the device gets
    // full scale at most.
    for (int i = 0; i < samples; ++i) {
        const float value = out[i];
        out[i] = value >= -1.0f && value <= 1.0f ? value : (value > 1.0f ? 1.0f : (value < -1.0f ? -1.0f : 0.0f));
    }
}

// Opens the output at the engine's rate, paused, with the audio subsystem
// started for it; 0 when no output opens.
SDL_AudioDeviceID OpenOutput(const Engine &engine) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    SDL_AudioSpec wanted{};
    wanted.freq = engine.rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = kOutChannels;
    wanted.samples = 1024;
    wanted.callback = MixCallback;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware takes, so the
    // mixer always works at the asked rate in stereo float.
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(engine.deviceName ? engine.deviceName->c_str() : nullptr, 0, &wanted, &obtained, 0);
    if (id == 0)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return id;
}

// Closes the device and the subsystem with it, so that no connection to the
// sound server stays, and a later opening starts afresh (a sound server that
// restarted meanwhile is found again).
void CloseOutput(SDL_AudioDeviceID id) {
    SDL_CloseAudioDevice(id); // joins the audio thread
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void ReleaseOutput(Engine &engine) {
    if (engine.releaseTimer)
        engine.releaseTimer->stop();
    if (engine.device != 0) {
        CloseOutput(engine.device);
        engine.device = 0;
        engine.calledBackBy = 0;
    }
}

// Whether SDL gave up the open output: it marks a device it lost (a sound
// server that ended, a device unplugged) stopped. A device this layer opened
// is otherwise never stopped: it runs from its opening. (SDL also posts SDL_AUDIODEVICEREMOVED, but this program runs
// Qt's event loop, not SDL's.)
bool OutputLost(const Engine &engine) {
    return engine.device != 0 && SDL_GetAudioDeviceStatus(engine.device) == SDL_AUDIO_STOPPED;
}

// Closes a lost output. What was playing pauses where the device stopped
// taking it, so that the next Play opens the output again and resumes there.
void DropLostOutput(Engine &engine) {
    qCInfo(lcAudio, "the sound output went away while open; it is closed and the playing streams paused");
    std::vector<Channel *> paused;
    {
        std::lock_guard lock(engine.mutex);
        for (auto &[handle, channel] : engine.channels)
            if (channel.state == ChannelState::Playing) {
                channel.state = ChannelState::Paused;
                paused.push_back(&channel);
            }
    }
    ReleaseOutput(engine);
    // Their decoders end until the output is back; the next Play starts
    // them again at the sample where the sound stopped.
    for (Channel *channel : paused)
        channel->source->Suspend();
}

// The release timer's tick, on the GUI thread: SDL's own thread could not
// close the device, since closing waits for that thread to end.
void ReleaseIfIdle(Engine &engine) {
    if (OutputLost(engine)) {
        DropLostOutput(engine);
        return;
    }
    {
        std::lock_guard lock(engine.mutex);
        // Decoders whose sound has ended are reaped here, on this thread.
        for (auto &[handle, channel] : engine.channels)
            if (channel.state != ChannelState::Playing)
                channel.source->ReapIfEnded();
        const bool playing = std::any_of(engine.channels.begin(), engine.channels.end(),
                                         [](const auto &entry) { return entry.second.state == ChannelState::Playing; });
        if (playing || Clock::now() - engine.lastSound < kReleaseDelay)
            return;
    }
    // Nothing can start playing meanwhile: the calls run on this thread. An
    // ended decoder that is still there now is waited for (briefly) or
    // killed, so that no process outlives the sound.
    for (auto &[handle, channel] : engine.channels)
        if (channel.source->Ended())
            static_cast<void>(channel.source->ReadFailed());
    ReleaseOutput(engine);
}

// Opens the output for a Play if it is closed, and lets it run; false when
// it does not open.
bool StartOutput(Engine &engine) {
    if (engine.device == 0) {
        engine.device = OpenOutput(engine);
        if (engine.device == 0)
            return false;
        engine.calledBackBy = engine.device; // before it runs: it opens paused
        std::lock_guard lock(engine.mutex);
        engine.lastSound = Clock::now();
    }
    // Without an event loop (no application object) the device stays open
    // until the process ends.
    if (!engine.releaseTimer && QCoreApplication::instance()) {
        engine.releaseTimer = new QTimer(QCoreApplication::instance());
        engine.releaseTimer->setInterval(kReleaseCheckMs);
        QObject::connect(engine.releaseTimer, &QTimer::timeout, [] { ReleaseIfIdle(TheEngine()); });
    }
    if (engine.releaseTimer && !engine.releaseTimer->isActive())
        engine.releaseTimer->start();
    SDL_PauseAudioDevice(engine.device, 0);
    return true;
}

void CloseDeviceAndStreams(Engine &engine, std::unordered_map<HSTREAM, Channel> &freed) {
    ReleaseOutput(engine);
    std::lock_guard lock(engine.mutex);
    engine.ready = false;
    freed.swap(engine.channels);
}

void CloseAtExit() {
    // The application object, and the timer with it, is gone by now.
    Engine &engine = TheEngine();
    if (engine.device != 0) {
        CloseOutput(engine.device);
        engine.device = 0;
        engine.calledBackBy = 0;
    }
    std::unordered_map<HSTREAM, Channel> freed;
    std::lock_guard lock(engine.mutex);
    freed.swap(engine.channels);
}

// Sibrelo.dll beside the program that runs (not a path a test gave the
// window: its transcoder may be a stand-in).
std::string DecoderProgram(const Engine &engine) {
    if (!engine.decoder.empty())
        return engine.decoder;
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    std::string path(exe, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "Sibrelo.dll";
}

// The error code of this thread's last failed call.
thread_local int lastError = BASS_OK;

BOOL Fail(int error) {
    lastError = error;
    return false;
}

Channel *Find(Engine &engine, DWORD handle) {
    const auto it = engine.channels.find(handle);
    return it == engine.channels.end() ? nullptr : &it->second;
}

} // namespace

DWORD BASS_GetVersion() { return kVersion; }

BOOL BASS_Init(int device, DWORD freq, DWORD, void *, const void *) {
    Engine &engine = TheEngine();
    if (engine.ready)
        return true; // every window of the process shares the output
    // SDL would otherwise take over SIGINT and SIGTERM, and the program
    // would no longer end when asked to.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    engine.deviceName.reset();
    if (device > 0) {
        const char *name = device <= SDL_GetNumAudioDevices(0) ? SDL_GetAudioDeviceName(device - 1, 0) : nullptr;
        if (!name) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        engine.deviceName = name;
    } else if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false; // no "no sound" device here
    }
    engine.rate = freq > 0 ? static_cast<int>(freq) : 44100;
    // Opening the output is the one sure test that sound works; it is closed
    // again at once and opened when something plays.
    const SDL_AudioDeviceID id = OpenOutput(engine);
    if (id != 0)
        CloseOutput(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (id == 0)
        return false;
    {
        std::lock_guard lock(engine.mutex);
        engine.ready = true;
    }
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(CloseAtExit); });
    return true;
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD) {
    Engine &engine = TheEngine();
    if (mem || !file || offset != 0 || length != 0)
        return 0;
    int rate = 0;
    {
        std::lock_guard lock(engine.mutex);
        if (!engine.ready)
            return 0;
        rate = engine.rate;
    }
    // Opening waits for the decoder's first samples: done outside the lock.
    auto source = platform::AudioDecoderProcess::Open(DecoderProgram(engine), static_cast<const char *>(file), rate,
                                                      kOutChannels);
    if (!source)
        return 0;
    std::lock_guard lock(engine.mutex);
    if (!engine.ready)
        return 0;
    while (engine.nextHandle < BASS_FIRST_STREAM || engine.channels.count(engine.nextHandle))
        ++engine.nextHandle;
    const HSTREAM handle = engine.nextHandle++;
    engine.channels[handle].source = std::move(source);
    return handle;
}

BOOL BASS_StreamFree(HSTREAM handle) {
    Engine &engine = TheEngine();
    std::unique_ptr<platform::AudioDecoderProcess> source;
    {
        std::lock_guard lock(engine.mutex);
        const auto it = engine.channels.find(handle);
        if (it == engine.channels.end())
            return false;
        source = std::move(it->second.source);
        engine.channels.erase(it);
    }
    // The callback no longer sees it; the decoder ends outside the lock.
    source.reset();
    return true;
}

int BASS_ErrorGetCode() { return lastError; }

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    Engine &engine = TheEngine();
    lastError = BASS_OK;
    // A Play may come before the timer noticed a lost output.
    if (OutputLost(engine))
        DropLostOutput(engine);
    {
        std::lock_guard lock(engine.mutex);
        const Channel *channel = Find(engine, handle);
        if (!channel)
            return Fail(BASS_ERROR_HANDLE);
        if (channel->state == ChannelState::Playing && !restart)
            return true;
    }
    // Output that no longer opens (the sound server went away) fails the
    // play and leaves the stream as it was.
    if (!StartOutput(engine))
        return Fail(BASS_ERROR_START);
    Channel *channel = nullptr;
    {
        std::lock_guard lock(engine.mutex);
        channel = Find(engine, handle);
        if (!channel)
            return Fail(BASS_ERROR_HANDLE);
        // From here the callback leaves the stream alone, and its decoder
        // is started outside the lock.
        if (channel->state == ChannelState::Playing)
            channel->state = ChannelState::Stopped;
    }
    // A stream that played to its end starts again from its beginning. When
    // it cannot (its copy no longer decodes, or its decoder failed while it
    // played), the output is not what failed.
    if (restart || channel->ended) {
        if (channel->source->ReadFailed() || !channel->source->Rewind())
            return Fail(BASS_ERROR_FILEOPEN);
        std::lock_guard lock(engine.mutex);
        channel->position = 0;
        channel->ended = false;
    }
    if (!channel->source->Prime())
        return Fail(BASS_ERROR_FILEOPEN);
    std::lock_guard lock(engine.mutex);
    channel->state = ChannelState::Playing;
    return true;
}

BOOL BASS_ChannelPause(DWORD handle) {
    Engine &engine = TheEngine();
    std::lock_guard lock(engine.mutex);
    Channel *channel = Find(engine, handle);
    if (!channel || channel->state != ChannelState::Playing)
        return false;
    channel->state = ChannelState::Paused;
    return true;
}

BOOL BASS_ChannelStop(DWORD handle) {
    Engine &engine = TheEngine();
    Channel *channel = nullptr;
    {
        std::lock_guard lock(engine.mutex);
        channel = Find(engine, handle);
        if (!channel)
            return false;
        channel->state = ChannelState::Stopped;
    }
    // A stopped stream keeps no decoder; a later Play starts one where it stopped.
    channel->source->Suspend();
    return true;
}

namespace audio_test {

ChannelState StreamState(HSTREAM handle) {
    Engine &engine = TheEngine();
    std::lock_guard lock(engine.mutex);
    const Channel *channel = Find(engine, handle);
    return channel ? channel->state : ChannelState::None;
}

uint64_t StreamPosition(HSTREAM handle) {
    Engine &engine = TheEngine();
    std::lock_guard lock(engine.mutex);
    const Channel *channel = Find(engine, handle);
    return channel ? channel->position : 0;
}

void CloseDevice() {
    std::unordered_map<HSTREAM, Channel> freed;
    CloseDeviceAndStreams(TheEngine(), freed);
}

bool OutputOpen() { return TheEngine().device != 0; }

void UseDecoder(const std::string &program) { TheEngine().decoder = program; }

int DecoderPid(HSTREAM handle) {
    Engine &engine = TheEngine();
    std::lock_guard lock(engine.mutex);
    const Channel *channel = Find(engine, handle);
    return channel ? channel->source->DecoderPid() : 0;
}

} // namespace audio_test
