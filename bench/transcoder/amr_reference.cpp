// SPDX-License-Identifier: GPL-3.0-or-later
// opencore-amrnb's reference codec alone, for the AMR-NB decoding benchmark
// (amr_dtx.sh): it encodes the recordings to convert, with and without SID
// and NO_DATA frames, and times the reference decoder without a conversion
// around it.
//   amr_reference encode dtx|nodtx < speech.raw > speech.amr
//       raw 8 kHz mono 16-bit PCM (native byte order) to an .amr file at
//       7.95 kbit/s, DTX on or off
//   amr_reference decode < speech.amr
//       decodes every frame and prints the frames and the CPU seconds the
//       decoder took
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
}

namespace {

constexpr int kFrameSamples = 160;

int Encode(bool dtx) {
    void *state = Encoder_Interface_init(dtx ? 1 : 0);
    if (!state)
        return 1;
    std::fputs("#!AMR\n", stdout);
    short speech[kFrameSamples];
    size_t got = 0;
    while ((got = std::fread(speech, sizeof speech[0], kFrameSamples, stdin)) > 0) {
        std::memset(speech + got, 0, (kFrameSamples - got) * sizeof speech[0]);
        unsigned char coded[64];
        const int bytes = Encoder_Interface_Encode(state, MR795, speech, coded, 0);
        if (bytes > 0)
            std::fwrite(coded, 1, static_cast<size_t>(bytes), stdout);
    }
    Encoder_Interface_exit(state);
    return std::ferror(stdout) != 0 || std::fflush(stdout) != 0 ? 1 : 0;
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int Decode() {
    std::vector<unsigned char> file;
    unsigned char block[65536];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, stdin)) > 0)
        file.insert(file.end(), block, block + got);
    if (file.size() < 6 || std::memcmp(file.data(), "#!AMR\n", 6) != 0) {
        std::fputs("not an .amr file\n", stderr);
        return 1;
    }
    static const int kFrameBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
    void *state = Decoder_Interface_init();
    if (!state)
        return 1;
    short out[kFrameSamples];
    long frames = 0;
    long sum = 0; // keeps the decoding from being optimised away
    const double start = CpuSeconds();
    for (size_t at = 6; at + kFrameBytes[(file[at] >> 3) & 15] <= file.size();
         at += kFrameBytes[(file[at] >> 3) & 15]) {
        Decoder_Interface_Decode(state, file.data() + at, out, 0);
        sum += out[frames % kFrameSamples];
        ++frames;
    }
    const double cpu = CpuSeconds() - start;
    Decoder_Interface_exit(state);
    std::printf("%ld %.3f %ld\n", frames, cpu, sum & 1);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "encode") == 0 &&
        (std::strcmp(argv[2], "dtx") == 0 || std::strcmp(argv[2], "nodtx") == 0))
        return Encode(std::strcmp(argv[2], "dtx") == 0);
    if (argc == 2 && std::strcmp(argv[1], "decode") == 0)
        return Decode();
    std::fprintf(stderr, "usage: %s encode dtx|nodtx < speech.raw > speech.amr\n       %s decode < speech.amr\n",
                 argv[0], argv[0]);
    return 2;
}
