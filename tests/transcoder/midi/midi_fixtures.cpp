// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi_fixtures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <stdexcept>

namespace midi_test {
namespace {

// Builds small MIDI files byte by byte, reads a melody file back into timed notes, and makes and
// compares audio signals. The writers collect a track's events first and put the chunk header in
// front afterwards, because the header states the track's length. The reader walks the bytes with
// one position and carries the elapsed time, tempo, running status and sounding keys from event to
// event; the first breach of its rules ends it by an exception, which ReadMelodySmf turns into a
// reason. The spectral helpers keep nothing between calls and work directly on samples.
void PutBigEndian(Bytes &out, std::uint32_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Takes groups of seven bits from the low end and appends them in reverse, so the highest comes
// first and all but the last byte carry 0x80. 960 is 7 * 128 + 64 and becomes 0x87 0x40. Zero
// still gives one byte, as the first group is taken before the loop.
void PutVarLength(Bytes &out, std::uint32_t value) {
    Bytes reversed{static_cast<std::uint8_t>(value & 0x7F)};
    while ((value >>= 7) != 0)
        reversed.push_back(static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    out.insert(out.end(), reversed.rbegin(), reversed.rend());
}

} // namespace

Bytes OneNoteSmf(int key, double seconds, int velocity) { return ScaleSmf({key}, seconds, velocity); }

// Each note on has a delta of 0, so it falls on the tick of the previous note off and the notes
// follow without a gap. Keys and velocities must lie within 0 to 127, since a byte with the high
// bit set reads as a status.
Bytes ScaleSmf(const std::vector<int> &keys, double seconds, int velocity) {
    // 480 ticks per quarter and 500000 us per quarter make 960 ticks a second, so a note of 0.5 s
    // lasts 480 ticks.
    const auto ticks = static_cast<std::uint32_t>(std::lround(seconds * 960.0));
    Bytes track;
    PutVarLength(track, 0);
    track.insert(track.end(), {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}); // 500000 us per quarter
    for (int key : keys) {
        PutVarLength(track, 0);
        track.insert(track.end(), {0x90, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)});
        PutVarLength(track, ticks);
        track.insert(track.end(), {0x80, static_cast<std::uint8_t>(key), 0x40});
    }
    PutVarLength(track, 0);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    Bytes file{'M', 'T', 'h', 'd'};
    // The length counts only the three 16-bit fields that follow: format 0, one track, 480 ticks
    // per quarter.
    PutBigEndian(file, 6, 4);
    PutBigEndian(file, 0, 2);
    PutBigEndian(file, 1, 2);
    PutBigEndian(file, 480, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    PutBigEndian(file, static_cast<std::uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// Tracks go in exactly as given, with no check and no end of track added, which is what lets
// callers build malformed files. Only the track count and chunk lengths are worked out here.
Bytes SmfOf(int format, int division, const std::vector<Bytes> &tracks) {
    Bytes file{'M', 'T', 'h', 'd'};
    PutBigEndian(file, 6, 4);
    PutBigEndian(file, static_cast<std::uint32_t>(format), 2);
    PutBigEndian(file, static_cast<std::uint32_t>(tracks.size()), 2);
    PutBigEndian(file, static_cast<std::uint32_t>(division), 2);
    for (const Bytes &track : tracks) {
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        PutBigEndian(file, static_cast<std::uint32_t>(track.size()), 4);
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

Bytes VarLength(std::uint32_t value) {
    Bytes out;
    PutVarLength(out, value);
    return out;
}

std::vector<UnplayableMidi> UnplayableMidiShapes() {
    // One A4 of a second after the given events, in one track.
    const auto withNote = [](Bytes events) {
        // The tail begins with its own delta time, so the events before it must be complete. The
        // note off waits 0x87 0x40, or 960 ticks: one second at 480 ticks per quarter and the
        // default tempo.
        const Bytes tail = {0, 0x90, 69, 100, 0x87, 0x40, 0x80, 69, 0, 0, 0xFF, 0x2F, 0};
        events.insert(events.end(), tail.begin(), tail.end());
        return events;
    };
    const Bytes end = {0, 0xFF, 0x2F, 0};
    Bytes longHeader = SmfOf(0, 480, {withNote({})});
    // The header length fills bytes 4 to 7, so byte 7 is its low byte, and its six bytes of
    // content end at 13. Raising the length and inserting at 14 go together; with one alone, the
    // track chunk would not be found where the header says.
    longHeader[7] = 8; // two more header bytes, after the division
    longHeader.insert(longHeader.begin() + 14, {0, 0});
    // Each track holds a sounding note, so the file cannot be refused as silent. It goes into a
    // format 1 file because format 0 allows only one track.
    const std::vector<Bytes> manyTracks(129, withNote({}));
    return {
        {"tempo of 2 bytes", SmfOf(0, 480, {withNote({0, 0xFF, 0x51, 2, 0x07, 0xA1})}), "tempo event of length 2"},
        {"tempo of 4 bytes", SmfOf(0, 480, {withNote({0, 0xFF, 0x51, 4, 0, 0x07, 0xA1, 0x20})}),
         "tempo event of length 4"},
        {"key signature of 1 byte", SmfOf(0, 480, {withNote({0, 0xFF, 0x59, 1, 0})}),
         "key signature event of length 1"},
        {"time signature of 3 bytes", SmfOf(0, 480, {withNote({0, 0xFF, 0x58, 3, 4, 2, 24})}),
         "time signature event of length 3"},
        {"SMPTE offset of 4 bytes", SmfOf(0, 480, {withNote({0, 0xFF, 0x54, 4, 0, 0, 0, 0})}),
         "SMPTE offset event of length 4"},
        {"end of track with a byte",
         SmfOf(0, 480, {Bytes{0, 0x90, 69, 100, 0x87, 0x40, 0x80, 69, 0, 0, 0xFF, 0x2F, 1, 0}}),
         "end of track event of length 1"},
        {"escaped event", SmfOf(0, 480, {withNote({0, 0xF7, 2, 0xF3, 1})}), "escaped (F7) events"},
        {"header of 8 bytes", longHeader, "header length of 8"},
        {"129 tracks", SmfOf(1, 480, manyTracks), "129 tracks"},
        {"no events", SmfOf(0, 480, {end}), "holds no sound"},
        {"controls but no notes",
         SmfOf(0, 480, {Bytes{0, 0xC0, 5, 0, 0xB0, 7, 100, 0x87, 0x40, 0xB0, 10, 64, 0, 0xFF, 0x2F, 0}}),
         "holds no sound"},
        {"only silent note-ons", SmfOf(0, 480, {Bytes{0, 0x90, 69, 0, 0x87, 0x40, 0x90, 72, 0, 0, 0xFF, 0x2F, 0}}),
         "holds no sound"},
    };
}

// The phase carries over from tone to tone. A frequency of 0 holds it still, which gives a
// constant level under the fades, near zero when the tones before it end on whole cycles.
std::vector<float> SineTones(const std::vector<Tone> &tones, int sampleRate) {
    std::vector<float> out;
    double phase = 0.0;
    const double fade = 0.005 * sampleRate;
    for (const Tone &tone : tones) {
        const auto count = static_cast<std::size_t>(std::lround(tone.seconds * sampleRate));
        for (std::size_t i = 0; i < count; ++i) {
            // The smaller of the two ramps wins, so the first and last samples of a tone are 0. At
            // 8 kHz the fade is 40 samples, and sample 20 has a gain of 0.5. Tones shorter than
            // about 10 ms do not reach full gain.
            const double gain =
                std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(count - 1 - i) / fade});
            out.push_back(static_cast<float>(0.5 * gain * std::sin(phase)));
            phase += 2.0 * std::numbers::pi * tone.frequency / sampleRate;
        }
    }
    return out;
}

// Key 69 is A4 at 440 Hz and twelve keys make an octave, so key 57 gives 220 Hz.
double MidiKeyFrequency(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

namespace {

// Reads a melody file strictly, throwing with a reason at the first thing
// that is not as the melody writer is to write it.
class MelodyFileReader {
public:
    MelodyFileReader(const Bytes &bytes, ReadSmf &read) : b(bytes), out(read) {}

    // Stops at the end of track event or at the end of the chunk. A missing end of track does not
    // throw; it leaves endOfTrack false for the caller to check.
    void Read() {
        const std::size_t end = ReadHeaderToTrackData();
        while (pos < end && !out.endOfTrack)
            ReadEvent();
        if (!sounding.empty())
            throw std::runtime_error("notes left sounding at the end");
    }

private:
    // Every advance of pos is checked here first, so pos stays within b and the subtraction cannot
    // wrap.
    void Need(std::size_t n) const {
        if (b.size() - pos < n)
            throw std::runtime_error("truncated at byte " + std::to_string(pos));
    }

    std::uint32_t Unsigned(int width) {
        Need(width);
        std::uint32_t v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | b[pos++];
        return v;
    }

    // Four bytes of seven bits hold at most 0x0FFFFFFF; a fourth byte that still has its high bit
    // set is refused.
    std::uint32_t VarLength() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            Need(1);
            const std::uint8_t byte = b[pos++];
            v = (v << 7) | (byte & 0x7F);
            if (!(byte & 0x80))
                return v;
        }
        throw std::runtime_error("variable-length quantity too long");
    }

    // The header and the track chunk's header; answers where the track ends.
    std::size_t ReadHeaderToTrackData() {
        // The tag is "MThd" in ASCII. The || also fixes the order of reading: tag first, then
        // length.
        if (Unsigned(4) != 0x4D546864 || Unsigned(4) != 6)
            throw std::runtime_error("no MThd header of length 6");
        out.format = static_cast<int>(Unsigned(2));
        out.tracks = static_cast<int>(Unsigned(2));
        out.division = static_cast<int>(Unsigned(2));
        // The high bit of the division marks SMPTE time, which ReadEvent does not compute, and a
        // division of 0 would make it divide by zero.
        if (out.format != 0 || out.tracks != 1 || (out.division & 0x8000) || out.division == 0)
            throw std::runtime_error("not a single-track file with metrical time");
        if (Unsigned(4) != 0x4D54726B)
            throw std::runtime_error("no MTrk chunk");
        const std::uint32_t length = Unsigned(4);
        const std::size_t end = pos + length;
        // The track must end exactly where the file does, so trailing bytes and further chunks are
        // refused.
        if (end != b.size())
            throw std::runtime_error("track length does not match the file");
        return end;
    }

    void ReadEvent() {
        const std::uint32_t delta = VarLength();
        // Time is added up at the tempo in force, so a tempo change touches only later deltas. 480
        // ticks at 500000 us and a division of 480 add 0.5 s.
        seconds += static_cast<double>(delta) * tempo / 1.0e6 / out.division;
        Need(1);
        // The byte is only looked at here. Under running status it is already the event's first
        // data byte and must stay unread for ReadChannelEvent.
        std::uint32_t status = b[pos];
        if (status & 0x80)
            ++pos;
        else if (running)
            status = running;
        else
            throw std::runtime_error("data byte without status");
        if (status == 0xFF) {
            const std::uint32_t type = Unsigned(1), length = VarLength();
            Need(length);
            // The bytes 07 A1 20 give 500000. A tempo event of another length is skipped like
            // other meta events.
            if (type == 0x51 && length == 3)
                out.tempo = tempo = (b[pos] << 16) | (b[pos + 1] << 8) | b[pos + 2];
            out.endOfTrack = type == 0x2F;
            pos += length;
            // Meta and system exclusive events cancel running status, so a data byte right after
            // one is refused.
            running = 0;
        } else if (status == 0xF0 || status == 0xF7) {
            const std::uint32_t length = VarLength();
            Need(length);
            pos += length;
            running = 0;
        } else {
            running = status;
            // The channel is dropped, so the same key on two channels counts as one key.
            ReadChannelEvent(static_cast<int>(status & 0xF0));
        }
    }

    void ReadChannelEvent(int kind) {
        const int data1 = static_cast<int>(Unsigned(1));
        // Program change and channel pressure have one data byte, the others two. Both are read
        // even for events ignored below, to leave pos at the next delta time.
        const int data2 = (kind == 0xC0 || kind == 0xD0) ? 0 : static_cast<int>(Unsigned(1));
        // A note on with velocity 0 is a note off, handled in the branch below.
        if (kind == 0x90 && data2 > 0) {
            if (sounding.count(data1))
                throw std::runtime_error("note on while the same key sounds");
            // An index is kept because growing the vector may move its notes.
            sounding[data1] = out.notes.size();
            out.notes.push_back({data1, data2, seconds, 0.0});
        } else if (kind == 0x80 || kind == 0x90) {
            const auto it = sounding.find(data1);
            if (it == sounding.end())
                throw std::runtime_error("note off without note on");
            out.notes[it->second].duration = seconds - out.notes[it->second].onset;
            sounding.erase(it);
        }
    }

    const Bytes &b;
    ReadSmf &out;
    std::size_t pos = 0;
    // The MIDI default until a tempo event comes; out.tempo stays 0 without one, so the two can
    // differ.
    std::uint32_t tempo = 500000;
    std::uint32_t running = 0;
    double seconds = 0.0;
    std::map<int, std::size_t> sounding; // key -> index in notes
};

} // namespace

// After a failure, out keeps whatever was read before it.
bool ReadMelodySmf(const Bytes &b, ReadSmf &out, std::string &reason) {
    try {
        MelodyFileReader(b, out).Read();
    } catch (const std::exception &e) {
        reason = e.what();
        return false;
    }
    return true;
}

double StrongestFrequency(const std::vector<float> &mono, int sampleRate, double low, double high) {
    // Starting below zero lets even silence set a result: it gives low. On a tie the lower
    // frequency stays.
    double best = 0.0, bestPower = -1.0;
    for (double f = low; f <= high; f += 1.0) {
        // Goertzel's recurrence: the power of one DFT bin.
        const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * f / sampleRate);
        double s1 = 0.0, s2 = 0.0;
        for (float x : mono) {
            const double s0 = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

namespace {

// Magnitude spectra of Hann frames of frame samples every frame / 2, over
// the DFT bins from low to high Hz.
std::vector<std::vector<double>> MagnitudeFrames(const std::vector<float> &x, int sampleRate, std::size_t frame,
                                                 double low, double high) {
    // Bin k lies at k * sampleRate / frame Hz. With 960 samples at 8 kHz, 80 to 3600 Hz gives bins
    // 9 up to, but not including, 432.
    const auto first = static_cast<std::size_t>(low * static_cast<double>(frame) / sampleRate);
    const auto last = static_cast<std::size_t>(high * static_cast<double>(frame) / sampleRate);
    std::vector<std::complex<double>> turn(frame);
    std::vector<double> window(frame);
    for (std::size_t i = 0; i < frame; ++i) {
        // One full turn is tabulated; as it repeats every frame steps, k * i % frame finds each
        // factor without a new sine and cosine.
        turn[i] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(frame));
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(frame));
    }
    std::vector<std::vector<double>> frames;
    // Only whole frames count: a shorter tail is dropped, and a signal shorter than one frame
    // gives none. A frame must have at least 2 samples, or the step would be 0 and the loop would
    // not end.
    for (std::size_t start = 0; start + frame <= x.size(); start += frame / 2) {
        std::vector<double> magnitudes;
        for (std::size_t k = first; k < last; ++k) {
            std::complex<double> sum;
            for (std::size_t i = 0; i < frame; ++i)
                sum += double(x[start + i]) * window[i] * turn[k * i % frame];
            magnitudes.push_back(std::abs(sum));
        }
        frames.push_back(std::move(magnitudes));
    }
    return frames;
}

} // namespace

double SpectralCorrelation(const std::vector<float> &a, const std::vector<float> &b, int sampleRate) {
    // The divisions run from left to right: 8000 gives 1000, then 15, then 960 samples.
    const auto frame = static_cast<std::size_t>(sampleRate) / 8 / 64 * 64; // 128 ms: 1024 samples at 8 kHz
    const auto first = MagnitudeFrames(a, sampleRate, frame, 80.0, 3600.0);
    const auto second = MagnitudeFrames(b, sampleRate, frame, 80.0, 3600.0);
    double ab = 0.0, aa = 0.0, bb = 0.0;
    // Runs to the end of the longer sound. Frames the other lacks count as zeros, which add to aa
    // or bb but not to ab and so lower the result.
    for (std::size_t f = 0; f < std::max(first.size(), second.size()); ++f) {
        const std::size_t bins =
            std::max(f < first.size() ? first[f].size() : 0, f < second.size() ? second[f].size() : 0);
        for (std::size_t k = 0; k < bins; ++k) {
            const double x = f < first.size() ? first[f][k] : 0.0;
            const double y = f < second.size() ? second[f][k] : 0.0;
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
    }
    // Magnitudes are not negative, so the result lies between 0 and 1, and scaling a whole sound
    // does not change it. A silent sound gives 0, even against another silent one.
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// A file that cannot be opened gives no bytes, which ReadMelodySmf then refuses as truncated at
// byte 0.
Bytes ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers opening and
    // writing.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace midi_test
