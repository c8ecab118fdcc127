// Standard MIDI File output for a detected melody.
#include "smf_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace midi {
namespace {

constexpr int kTicksPerQuarter = 480;
constexpr std::uint32_t kMicrosecondsPerQuarter = 500000; // 120 beats per minute
constexpr double kTicksPerSecond = kTicksPerQuarter * 1.0e6 / kMicrosecondsPerQuarter;

void PutBigEndian(std::vector<std::uint8_t> &out, std::uint32_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutVarLength(std::vector<std::uint8_t> &out, std::uint32_t value) {
    std::uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out.push_back(groups[--count] | 0x80);
    out.push_back(groups[0]);
}

std::uint32_t ToTicks(double seconds) {
    constexpr double kMaxTicks = 0x0FFFFFFF; // the largest delta a variable-length quantity holds
    return static_cast<std::uint32_t>(std::clamp(std::round(seconds * kTicksPerSecond), 0.0, kMaxTicks));
}

} // namespace

std::vector<std::uint8_t> MelodySmf(const std::vector<DetectedNote> &notes) {
    std::vector<std::uint8_t> track;
    const auto event = [&](std::uint32_t delta, std::initializer_list<std::uint8_t> data) {
        PutVarLength(track, delta);
        track.insert(track.end(), data);
    };
    event(0, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(kMicrosecondsPerQuarter >> 16),
              static_cast<std::uint8_t>(kMicrosecondsPerQuarter >> 8),
              static_cast<std::uint8_t>(kMicrosecondsPerQuarter)});
    event(0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}); // 4/4
    event(0, {0xC0, 0});                       // acoustic grand piano

    std::uint32_t now = 0;
    for (const DetectedNote &note : notes) {
        const std::uint32_t on = std::max(now, ToTicks(note.onset));
        const std::uint32_t off = std::max(on + 1, ToTicks(note.release));
        const auto key = static_cast<std::uint8_t>(std::clamp(note.key, 0, 127));
        const auto velocity = static_cast<std::uint8_t>(std::clamp(note.velocity, 1, 127));
        event(on - now, {0x90, key, velocity});
        event(off - on, {0x80, key, 0});
        now = off;
    }
    event(0, {0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> file;
    file.reserve(22 + track.size());
    PutBigEndian(file, 0x4D546864, 4); // "MThd"
    PutBigEndian(file, 6, 4);
    PutBigEndian(file, 0, 2); // format 0
    PutBigEndian(file, 1, 2); // one track
    PutBigEndian(file, kTicksPerQuarter, 2);
    PutBigEndian(file, 0x4D54726B, 4); // "MTrk"
    PutBigEndian(file, static_cast<std::uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

bool WriteFileBytes(const std::string &path, const std::vector<std::uint8_t> &bytes, std::string &error) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    if (std::fclose(file.release()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace midi
