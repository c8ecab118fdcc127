// SPDX-License-Identifier: GPL-3.0-or-later
// How far a decoded input says it is: the part of its bytes behind the
// frames handed out so far, from the first frame on (the demuxer reads well
// ahead of them while it looks into the streams).
#include "decoded_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using namespace transcoder;

namespace {

// A 16-bit PCM WAV file of a quiet tone.
std::vector<uint8_t> Wav(int rate, int channels, double seconds) {
    const auto frames = static_cast<uint32_t>(seconds * rate);
    const uint32_t dataBytes = frames * static_cast<uint32_t>(channels) * 2;
    std::vector<uint8_t> bytes;
    const auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const auto text = [&bytes](const char *four) { bytes.insert(bytes.end(), four, four + 4); };
    text("RIFF");
    put(36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    put(16, 4);
    put(1, 2);
    put(static_cast<uint32_t>(channels), 2);
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate * channels * 2), 4);
    put(static_cast<uint32_t>(channels * 2), 2);
    put(16, 2);
    text("data");
    put(dataBytes, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto sample = static_cast<int16_t>(std::lround(3000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate)));
        for (int c = 0; c < channels; ++c)
            put(static_cast<uint16_t>(sample), 2);
    }
    return bytes;
}

} // namespace

TEST(DecodedSourceProgress, PartDoneFollowsTheFramesHandedOut) {
    struct Case {
        const char *what;
        int rate, channels;
        double seconds;
    };
    const Case cases[] = {
        {"19 s of 8 kHz mono", 8000, 1, 19.0},
        {"3 s of 44.1 kHz stereo", 44100, 2, 3.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> wav = Wav(c.rate, c.channels, c.seconds);
        DecodedSource source(std::make_unique<MemoryInputIo>(wav.data(), wav.size()), "input.wav");
        const double total = c.seconds * c.rate;
        // The part may run ahead of the samples by the frame just handed out
        // and the one the decoder holds: a few kilobytes.
        const double slack = 3.0 * 4096.0 / static_cast<double>(wav.size());
        int64_t handed = 0;
        int frames = 0;
        while (const AVFrame *frame = source.Next()) {
            handed += frame->nb_samples;
            ++frames;
            EXPECT_NEAR(source.PartDone(), static_cast<double>(handed) / total, slack) << "frame " << frames;
        }
        EXPECT_EQ(handed, static_cast<int64_t>(total));
        EXPECT_GT(frames, 10) << "too few frames to follow";
        EXPECT_NEAR(source.PartDone(), 1.0, slack);
    }
}
