// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the transcoder's input side: probing, demuxing,
// decoding and resampling of arbitrary bytes, as every conversion does.
#include "transcode.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    transcoder::DecodeFromMemory(data, size);
    return 0;
}
