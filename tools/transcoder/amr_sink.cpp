// SPDX-License-Identifier: GPL-3.0-or-later
#include "amr_sink.h"

#include "transcode_error.h"

#include <array>
#include <cstring>
#include <new>

extern "C" {
#include <opencore-amrnb/interf_enc.h>
}

namespace transcoder {
namespace {
// Ascending order matters: ModeForBitRate keeps the last match, and the index itself is the mode
// number handed to the encoder.
constexpr std::array<long, 8> kModeBitRates{4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
}

int AmrSink::ModeForBitRate(long bitRate) {
    // Starting at 0 covers rates below the whole table: 4000 stays at mode 0, while 8000 passes
    // 4750 up to 7950 and gives mode 5.
    int mode = 0;
    for (int m = 0; m < static_cast<int>(kModeBitRates.size()); ++m)
        if (kModeBitRates[static_cast<size_t>(m)] <= bitRate)
            mode = m;
    return mode;
}

AmrSink::AmrSink(long bitRate, int fd) : io(fd), mode(ModeForBitRate(bitRate)) {
    state = Encoder_Interface_init(0); // no DTX: every frame is speech
    if (!state)
        throw std::bad_alloc();
    // The array's closing NUL is not part of the file header, hence the minus one below: 6 bytes
    // are written.
    static const char kMagic[] = "#!AMR\n";
    avio_write(io.Context(), reinterpret_cast<const unsigned char *>(kMagic), sizeof kMagic - 1);
}

AmrSink::~AmrSink() {
    if (state)
        Encoder_Interface_exit(state);
}

void AmrSink::Write(AVFrame &frame) {
    auto *speech = reinterpret_cast<short *>(frame.data[0]);
    // The padding is written into the frame itself, so its buffer must have room for 160 samples
    // even when nb_samples is less; 100 samples get 60 zeros.
    if (frame.nb_samples < kSamplesPerFrame) // the last frame is completed with silence
        std::memset(speech + frame.nb_samples, 0,
                    static_cast<size_t>(kSamplesPerFrame - frame.nb_samples) * sizeof(short));
    unsigned char coded[512]; // a frame is at most 32 bytes
    const int bytes = Encoder_Interface_Encode(state, static_cast<Mode>(mode), speech, coded, 0);
    if (bytes <= 0)
        throw TranscodeError("AMR-NB encoding failed");
    avio_write(io.Context(), coded, bytes);
}

void AmrSink::Finish() { io.Flush(); }

} // namespace transcoder
