// The audio calls on SDL 2 and libmpg123. SDL's audio thread decodes and
// mixes every playing stream in its callback; the calls only change the
// stream table under a mutex, and open and destroy decoders outside it, so
// they never wait for more than one callback's mixing.

#include "platform/bass.h"

#include "platform/audio_mp3_source.h"
#include "platform/audio_test_hooks.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

using audio_test::ChannelState;

constexpr DWORD kVersion = 0x02040000;
constexpr HSTREAM kFirstHandle = 45; // smaller values mean "no stream"
constexpr int kOutChannels = 2;

struct Channel {
    std::unique_ptr<platform::AudioMp3Source> source;
    ChannelState state = ChannelState::Stopped;
    bool ended = false;
    uint64_t position = 0;
};

struct Engine {
    std::mutex mutex;
    SDL_AudioDeviceID device = 0;
    int rate = 0;
    std::unordered_map<HSTREAM, Channel> channels;
    HSTREAM nextHandle = kFirstHandle;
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
    std::lock_guard lock(engine.mutex);
    for (auto &[handle, channel] : engine.channels) {
        if (channel.state != ChannelState::Playing)
            continue;
        const int produced = channel.source->MixInto(out, frames);
        channel.position += static_cast<uint64_t>(produced);
        if (produced < frames) {
            channel.state = ChannelState::Stopped;
            channel.ended = true;
        }
    }
    for (int i = 0; i < samples; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void CloseDeviceAndStreams(Engine &engine, std::unordered_map<HSTREAM, Channel> &freed) {
    if (engine.device != 0) {
        SDL_CloseAudioDevice(engine.device); // joins the audio thread
        engine.device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    freed.swap(engine.channels);
}

void CloseAtExit() {
    std::unordered_map<HSTREAM, Channel> freed;
    CloseDeviceAndStreams(TheEngine(), freed);
}

Channel *Find(Engine &engine, DWORD handle) {
    const auto it = engine.channels.find(handle);
    return it == engine.channels.end() ? nullptr : &it->second;
}

} // namespace

DWORD BASS_GetVersion() { return kVersion; }

BOOL BASS_Init(int device, DWORD freq, DWORD, void *, const void *) {
    Engine &engine = TheEngine();
    if (engine.device != 0)
        return true; // already open: every window of the process shares it
    // SDL would otherwise take over SIGINT and SIGTERM, and the program
    // would no longer end when asked to.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    const char *name = nullptr;
    if (device > 0) {
        if (device > SDL_GetNumAudioDevices(0)) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        name = SDL_GetAudioDeviceName(device - 1, 0);
    } else if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false; // no "no sound" device here
    }
    SDL_AudioSpec wanted{};
    wanted.freq = freq > 0 ? static_cast<int>(freq) : 44100;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = kOutChannels;
    wanted.samples = 1024;
    wanted.callback = MixCallback;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware takes, so the
    // mixer always works at the asked rate in stereo float.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &wanted, &obtained, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    {
        std::lock_guard lock(engine.mutex);
        engine.device = id;
        engine.rate = wanted.freq;
    }
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(CloseAtExit); });
    SDL_PauseAudioDevice(id, 0);
    return true;
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD) {
    Engine &engine = TheEngine();
    if (mem || !file || offset != 0 || length != 0)
        return 0;
    int rate = 0;
    {
        std::lock_guard lock(engine.mutex);
        if (engine.device == 0)
            return 0;
        rate = engine.rate;
    }
    // Opening reads the file's first frame: done outside the lock.
    auto source = platform::AudioMp3Source::Open(static_cast<const char *>(file), rate, kOutChannels);
    if (!source)
        return 0;
    std::lock_guard lock(engine.mutex);
    if (engine.device == 0)
        return 0;
    while (engine.nextHandle < kFirstHandle || engine.channels.count(engine.nextHandle))
        ++engine.nextHandle;
    const HSTREAM handle = engine.nextHandle++;
    engine.channels[handle].source = std::move(source);
    return handle;
}

BOOL BASS_StreamFree(HSTREAM handle) {
    Engine &engine = TheEngine();
    std::unique_ptr<platform::AudioMp3Source> source;
    {
        std::lock_guard lock(engine.mutex);
        const auto it = engine.channels.find(handle);
        if (it == engine.channels.end())
            return false;
        source = std::move(it->second.source);
        engine.channels.erase(it);
    }
    // The callback no longer sees it; the decoder closes outside the lock.
    return true;
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    Engine &engine = TheEngine();
    std::lock_guard lock(engine.mutex);
    Channel *channel = Find(engine, handle);
    if (!channel)
        return false;
    if (channel->state == ChannelState::Playing && !restart)
        return true;
    // A stream that played to its end starts again from its beginning.
    if (restart || channel->ended) {
        if (!channel->source->Rewind())
            return false;
        channel->position = 0;
        channel->ended = false;
    }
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
    std::lock_guard lock(engine.mutex);
    Channel *channel = Find(engine, handle);
    if (!channel)
        return false;
    channel->state = ChannelState::Stopped;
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

} // namespace audio_test
