// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI files rendered with the GM SoundFont, and damaged MIDI files or a
// missing SoundFont refused with a reason.
#include "midi.h"
#include "midi_fixtures.h"
#include "smf_length.h"
#include "soundfont_path.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace midi_test;

namespace {

// The peak of a file's first 1.5 s as libfluidsynth alone plays it, without
// any of our checks: what the synthesizer makes of it.
float BareSynthesizerPeak(const Bytes &file) {
    // A null function drops the messages of its level, so the odd files played here print nothing.
    // This holds for the whole process, not just for this synthesizer.
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
        fluid_set_log_function(level, nullptr, nullptr);
    fluid_settings_t *settings = new_fluid_settings();
    // Has to come before new_fluid_synth, which takes the rate from the settings.
    fluid_settings_setnum(settings, "synth.sample-rate", 22050);
    fluid_synth_t *synth = new_fluid_synth(settings);
    fluid_player_t *player = nullptr;
    // Stays at -1 when any step of the setup fails, which tells a failed setup from real silence
    // at 0.
    float peak = -1.0f;
    // The order matters: the player needs the synthesizer, and the file has to be added before
    // playing starts. The first failure skips the rest and leads straight to the clean-up.
    if (fluid_synth_sfload(synth, midi::FindSoundFont().c_str(), 1) != FLUID_FAILED &&
        (player = new_fluid_player(synth)) && fluid_player_add_mem(player, file.data(), file.size()) == FLUID_OK &&
        fluid_player_play(player) == FLUID_OK) {
        std::vector<float> left(512), right(512);
        peak = 0.0f;
        // 33075 / 512 is 64 whole blocks, or 32768 frames, just under 1.5 s.
        for (int block = 0; block < 22050 * 3 / 2 / 512; ++block) {
            // Rendering is also what moves the player on through the file. Left and right go to
            // separate buffers, each from offset 0 with a step of 1.
            fluid_synth_write_float(synth, 512, left.data(), 0, 1, right.data(), 0, 1);
            for (int i = 0; i < 512; ++i)
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
    }
    // Taken down in reverse order of creation, since the player uses the synthesizer and the
    // synthesizer uses the settings.
    delete_fluid_player(player);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return peak;
}

class MidiRender : public ::testing::Test {
protected:
    std::string PathOf(const char *name) const { return (dir.path() + '/' + name).toStdString(); }
    std::string WriteMidi(const char *name, const Bytes &bytes) const {
        std::string path = PathOf(name);
        WriteFileBytes(path, bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(MidiRender, OneNoteSoundsAtItsPitchForItsLengthPlusRelease) {
    const std::string path = WriteMidi("a4.mid", OneNoteSmf(69, 1.0));
    for (const int rate : {8000, 44100}) {
        SCOPED_TRACE(rate);
        std::vector<float> samples;
        ASSERT_NO_THROW(midi::RenderMidiFile(path, rate, 1, samples));
        const double seconds = static_cast<double>(samples.size()) / rate;
        EXPECT_GT(seconds, 1.05) << "the release after the note-off is part of the performance";
        EXPECT_LT(seconds, 3.0);
        // The search goes in steps of 1 Hz over the whole recording, release included, hence the
        // margin of 3 Hz.
        EXPECT_NEAR(StrongestFrequency(samples, rate, 30, 3000), 440.0, 3.0);

        float peak = 0.0f;
        for (float x : samples)
            peak = std::max(peak, std::fabs(x));
        // Loud enough to be a real note, yet within full scale, so that it would not clip when
        // turned into integer samples.
        EXPECT_GT(peak, 0.05f);
        EXPECT_LE(peak, 1.0f);
        // The note sounds from the start: the first 50 ms are not silent.
        float early = 0.0f;
        // 400 samples at 8000 Hz and 2205 at 44100 Hz; the length check above has to fail first
        // for these reads to run past the end.
        for (int i = 0; i < rate / 20; ++i)
            early = std::max(early, std::fabs(samples[i]));
        EXPECT_GT(early, 0.01f);
    }
}

TEST_F(MidiRender, StereoIsInterleavedFramesOfTheSamePerformance) {
    const std::string path = WriteMidi("a4.mid", OneNoteSmf(69, 0.5));
    std::vector<float> mono, stereo;
    ASSERT_NO_THROW(midi::RenderMidiFile(path, 22050, 1, mono));
    ASSERT_NO_THROW(midi::RenderMidiFile(path, 22050, 2, stereo));
    ASSERT_EQ(stereo.size() % 2, 0u);
    // Each take is brought to its own level and its tail ends where it fades
    // out: compare the shapes, and the lengths within a tenth of a second.
    const std::size_t stereoFrames = stereo.size() / 2;
    ASSERT_NEAR(static_cast<double>(stereoFrames), static_cast<double>(mono.size()), 2205.0);
    const std::size_t frames = std::min(mono.size(), stereoFrames);
    std::vector<float> mixed(frames);
    float monoPeak = 0.0f, mixedPeak = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        mixed[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
        monoPeak = std::max(monoPeak, std::fabs(mono[i]));
        mixedPeak = std::max(mixedPeak, std::fabs(mixed[i]));
    }
    ASSERT_GT(monoPeak, 0.5f);
    ASSERT_GT(mixedPeak, 0.5f);
    for (std::size_t i = 0; i < frames; i += 97)
        EXPECT_NEAR(mono[i] / monoPeak, mixed[i] / mixedPeak, 1e-4f);
}

// The sound waits between the measuring pass and the hand-out in an unnamed
// file in $TMPDIR, which leaves the folder as it was; where no file can be
// made there, a second pass renders the very same sound.
TEST_F(MidiRender, SoundIsTheSameWithOrWithoutATemporaryFile) {
    const std::string path = WriteMidi("scale.mid", ScaleSmf({60, 64, 67}, 0.3));
    // A null value means that the variable was unset, unlike one set to nothing; the two are put
    // back differently below.
    const QByteArray previous = qgetenv("TMPDIR");
    // Created before TMPDIR is changed, so it still lands in the usual place.
    QTemporaryDir empty;
    std::vector<float> kept, rendered;
    qputenv("TMPDIR", empty.path().toUtf8());
    ASSERT_NO_THROW(midi::RenderMidiFile(path, 22050, 2, kept));
    // Hidden entries are listed too, so a leftover with a leading dot would be noticed.
    EXPECT_TRUE(QDir(empty.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    // A folder that does not exist, so no temporary file can be made in it.
    qputenv("TMPDIR", (empty.path() + "/missing").toUtf8());
    ASSERT_NO_THROW(midi::RenderMidiFile(path, 22050, 2, rendered));
    if (previous.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);
    // The notes alone last 0.9 s, or 39690 samples in two channels. The check keeps two empty
    // results from passing as equal.
    ASSERT_GT(kept.size(), 22050u);
    // Exact equality of every sample, without a tolerance: both ways have to give identical
    // floats.
    EXPECT_EQ(kept, rendered);
}

TEST_F(MidiRender, FormatOneWithSeveralTracksRenders) {
    // Track 1 holds the tempo only, track 2 the note: the usual format 1 layout.
    const Bytes file = {'M',  'T', 'h',  'd',  0,    0,    0,   6,   0,   1,    0,    2, 0x01, 0xE0,
                        'M',  'T', 'r',  'k',  0,    0,    0,   11,  0,   0xFF, 0x51, 3, 0x07, 0xA1,
                        0x20, 0,   0xFF, 0x2F, 0,    'M',  'T', 'r', 'k', 0,    0,    0, 13,   0,
                        0x90, 69,  100,  0x83, 0x60, 0x80, 69,  0,   0,   0xFF, 0x2F, 0};
    std::vector<float> samples;
    ASSERT_NO_THROW(midi::RenderMidiFile(WriteMidi("f1.mid", file), 8000, 1, samples));
    EXPECT_NEAR(StrongestFrequency(samples, 8000, 30, 3000), 440.0, 3.0);
}

TEST_F(MidiRender, NoteWithoutNoteOffEndsWithTheFile) {
    const Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6,    0,  0,   0,    1,    0x01, 0xE0, 'M', 'T',
                        'r', 'k', 0,   0,   0, 9, 0, 0x90, 69, 100, 0x87, 0x40, 0xFF, 0x2F, 0};
    std::vector<float> samples;
    ASSERT_NO_THROW(midi::RenderMidiFile(WriteMidi("hanging.mid", file), 8000, 1, samples));
    const double seconds = static_cast<double>(samples.size()) / 8000.0;
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 3.0);
}

TEST_F(MidiRender, DamagedFilesAreRefusedWithAReason) {
    const Bytes good = OneNoteSmf(69, 1.0);
    // Overwrites bytes in a copy of the good file and keeps its size, so each case differs from a
    // playable file in one place only. The position and the new bytes have to fit within the file.
    const auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    // Header: MThd(0) length(4) format(8) tracks(10) division(12); MTrk at 14,
    // its length at 18, events from 22 (tempo meta 22..28, note on at 29).
    struct Case {
        const char *name;
        // For example, a track length of 0, 0, 1, 0 claims 256 bytes where 20 remain, 0xE7 sets
        // the top bit of the division, and four 0xFF bytes make a delta time that does not end
        // within its four-byte limit.
        Bytes bytes;
        // A part of the expected message, so that a file refused for some other reason does not
        // pass.
        const char *reasonPart;
    } cases[] = {
        {"empty", {}, "not a MIDI file"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!'}, "not a MIDI file"},
        {"format 2", with(8, {0, 2}), "format 2"},
        {"no tracks", with(10, {0, 0}), "track count"},
        {"smpte", with(12, {0xE7, 0x28}), "SMPTE"},
        {"zero division", with(12, {0, 0}), "ticks per quarter"},
        {"header length past end", with(4, {0x7F, 0, 0, 0}), "header length"},
        {"track past end", with(18, {0, 0, 1, 0}), "past the end"},
        {"binary chunk id", with(14, {0x00, 0x01, 0x02, 0x03}), "chunk header"},
        {"data byte without status", with(23, {0x40}), "without a status"},
        {"system common status", with(30, {0xF2}), "system message"},
        {"endless delta", with(22, {0xFF, 0xFF, 0xFF, 0xFF}), "delta time"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with one sample, so the check for an empty result shows that the failed call
        // cleared it.
        std::vector<float> samples{1.0f};
        const std::string error = ReasonOf<transcoder::TranscodeError>(
            [&] { midi::RenderMidiFile(WriteMidi("bad.mid", c.bytes), 8000, 1, samples); });
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
        EXPECT_TRUE(samples.empty());
    }
}

// Files whose structure is sound but that the synthesizer plays as silence
// are refused with a reason; that the synthesizer itself plays each as
// silence, while the note alone sounds, is what the refusal rests on.
TEST_F(MidiRender, FilesTheSynthesizerCannotPlayAreRefused) {
    // Shows that the SoundFont loads and that this setup makes sound. Without it, the -1 of a
    // failed setup would pass as silence below.
    ASSERT_GT(BareSynthesizerPeak(OneNoteSmf(69, 1.0)), 0.01f);
    for (const UnplayableMidi &shape : UnplayableMidiShapes()) {
        SCOPED_TRACE(shape.name);
        // Plays the bytes straight from memory, before the renderer sees them, so the two verdicts
        // are independent of each other.
        EXPECT_LT(BareSynthesizerPeak(shape.file), 1e-6f) << "silence, -120 dB at most";
        std::vector<float> samples{1.0f};
        const std::string error = ReasonOf<transcoder::TranscodeError>(
            [&] { midi::RenderMidiFile(WriteMidi("unplayable.mid", shape.file), 8000, 1, samples); });
        EXPECT_NE(error.find(shape.reasonPart), std::string::npos) << error;
        EXPECT_TRUE(samples.empty());
    }
}

// The synthesizer's player counts ticks in an int: a track longer than it
// can count is stopped early (the sum of its delta times wraps) or never ends
// (its clock wraps), so the rendering would not last what the tempo map, on
// which the length limit is judged, says. Such a file is refused before it
// is rendered; one at the bound lasts what its tempo map says.
TEST_F(MidiRender, TheRenderingLastsWhatTheTempoMapSays) {
    constexpr std::uint64_t kBound = std::uint64_t{1} << 30;
    // One A4 over the given ticks at the fastest tempo, 1 microsecond a
    // quarter note of 480 ticks (2^30 ticks last 2.24 s), the ticks spread
    // over volume changes of the longest delta time.
    const auto longTrack = [](std::uint64_t ticks) {
        Bytes track = {0, 0xFF, 0x51, 3, 0, 0, 1, 0, 0x90, 69, 100};
        for (std::uint64_t left = ticks; left > 0;) {
            const auto delta = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 0x0FFFFFFF));
            left -= delta;
            const Bytes event = left > 0 ? Bytes{0xB0, 7, 100} : Bytes{0x80, 69, 0};
            const Bytes time = VarLength(delta);
            track.insert(track.end(), time.begin(), time.end());
            track.insert(track.end(), event.begin(), event.end());
        }
        track.insert(track.end(), {0, 0xFF, 0x2F, 0});
        return track;
    };
    const Bytes tempoTrack = {0, 0xFF, 0x51, 3, 0, 0, 1, 0, 0xFF, 0x2F, 0};
    const Bytes shortTrack = {0, 0x90, 72, 100, 0x83, 0x60, 0x80, 72, 0, 0, 0xFF, 0x2F, 0};
    struct Case {
        const char *name;
        Bytes file;
        bool plays;
    } cases[] = {
        {"the most ticks a track may hold", SmfOf(0, 480, {longTrack(kBound)}), true},
        {"one tick more", SmfOf(0, 480, {longTrack(kBound + 1)}), false},
        {"the player's clock wraps on its way to the end", SmfOf(0, 480, {longTrack(0x7FFFFFF8)}), false},
        {"the player's sum of delta times wraps", SmfOf(0, 480, {longTrack(9ULL * 0x0FFFFFFF)}), false},
        {"the long track second in format 1", SmfOf(1, 480, {tempoTrack, shortTrack, longTrack(9ULL * 0x0FFFFFFF)}),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double mapSeconds = midi::SmfSeconds(c.file);
        ASSERT_GT(mapSeconds, 2.0);
        ASSERT_LT(mapSeconds, midi::kMaxPerformanceSeconds) << "not refused for its length";
        std::vector<float> samples;
        const std::string error = ReasonOf<transcoder::TranscodeError>(
            [&] { midi::RenderMidiFile(WriteMidi("long.mid", c.file), 8000, 1, samples); });
        if (c.plays) {
            EXPECT_EQ(error, "");
            const double seconds = static_cast<double>(samples.size()) / 8000;
            EXPECT_GT(seconds, mapSeconds);
            EXPECT_LT(seconds, mapSeconds + 2.0) << "the note and its release";
        } else {
            EXPECT_NE(error.find("ticks is not supported (at most 1073741824"), std::string::npos) << error;
            EXPECT_TRUE(samples.empty());
        }
    }
}

// The player applies a tempo change at its timer's next tick: a file whose
// tempo changes every few ticks plays far slower than its tempo map says.
// Its performance ends the allowance after the tempo map's end, so that it
// cannot run past the length limit, which was judged on the tempo map.
TEST_F(MidiRender, APerformanceBehindItsTempoMapEndsTheAllowanceAfterTheMapsEnd) {
    // A4 held over 2000 times 8 ticks of 480 a quarter note: 1 tick at 1 ms
    // a tick, then 7 at the fastest tempo, 2 ns a tick: 2 s in all.
    Bytes track = {0, 0x90, 69, 100};
    for (int i = 0; i < 2000; ++i)
        track.insert(track.end(), {1, 0xFF, 0x51, 3, 0, 0, 1, 7, 0xFF, 0x51, 3, 0x07, 0x53, 0x00});
    track.insert(track.end(), {0, 0x80, 69, 0, 0, 0xFF, 0x2F, 0});
    const Bytes file = SmfOf(0, 480, {track});
    const double mapSeconds = midi::SmfSeconds(file);
    ASSERT_NEAR(mapSeconds, 2.0, 0.001);
    // At 8000 Hz the timer ticks every 8 ms, so the player counts each group
    // of 8 ticks at 1 ms a tick: 16 s in all.
    std::vector<float> samples;
    ASSERT_NO_THROW(midi::RenderMidiFile(WriteMidi("behind.mid", file), 8000, 1, samples));
    const double seconds = static_cast<double>(samples.size()) / 8000;
    EXPECT_GE(seconds, mapSeconds + midi::kPerformanceOverrunSeconds);
    EXPECT_LT(seconds, mapSeconds + midi::kPerformanceOverrunSeconds + 2.0) << "only the release follows";
}

TEST_F(MidiRender, EveryTruncationIsRefused) {
    const Bytes good = OneNoteSmf(69, 1.0);
    // Runs from the empty file to one byte short of the whole. The end of track is the last thing
    // in the file, so every cut damages it at least.
    for (std::size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        std::vector<float> samples;
        EXPECT_FALSE(ReasonOf<transcoder::TranscodeError>([&] {
                         midi::RenderMidiFile(WriteMidi("cut.mid", Bytes(good.begin(), good.begin() + length)), 8000, 1,
                                              samples);
                     }).empty());
    }
}

TEST_F(MidiRender, MissingOrUnusableSoundFontIsAClearError) {
    const std::string midiPath = WriteMidi("a4.mid", OneNoteSmf(69, 0.2));
    // A readable file with the right extension but MIDI content, so the refusal has to come from
    // what it holds.
    const std::string notSoundFont = WriteMidi("fake.sf2", OneNoteSmf(60, 0.2));
    struct Case {
        std::string soundFont;
        const char *reasonPart;
    } cases[] = {
        {PathOf("missing.sf2"), "SoundFont not found"},
        {dir.path().toStdString(), "SoundFont not found"}, // a folder is not a SoundFont
        {notSoundFont, "not a SoundFont 2 file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.soundFont);
        // The last argument replaces a value that is already set, which each case after the first
        // needs.
        ASSERT_EQ(setenv("SIBRELO_SOUNDFONT", c.soundFont.c_str(), 1), 0);
        std::vector<float> samples;
        const std::string error =
            ReasonOf<transcoder::TranscodeError>([&] { midi::RenderMidiFile(midiPath, 8000, 1, samples); });
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
        // The message has to name the path as well, so a user can see which file was tried.
        EXPECT_NE(error.find(c.soundFont), std::string::npos) << error;
    }
    // The environment belongs to the whole process; left set, the last unusable path would reach
    // later tests.
    unsetenv("SIBRELO_SOUNDFONT");
}

TEST_F(MidiRender, MissingFileAndBadParametersAreErrors) {
    const std::string good = WriteMidi("a4.mid", OneNoteSmf(69, 0.2));
    struct Case {
        std::string path;
        // One fault per case: a missing file, then 3 channels, 0 channels and a rate of 1000 Hz,
        // each with a file that is good.
        int rate, channels;
    } cases[] = {{PathOf("absent.mid"), 8000, 1}, {good, 8000, 3}, {good, 8000, 0}, {good, 1000, 1}};
    for (const Case &c : cases) {
        std::vector<float> samples;
        EXPECT_FALSE(ReasonOf<transcoder::TranscodeError>([&] {
                         midi::RenderMidiFile(c.path, c.rate, c.channels, samples);
                     }).empty())
            << c.path;
    }
}

// The length that the refusal of over-long performances rests on, from the
// tempo map alone.
TEST(MidiLength, TempoMapGivesThePlayingTime) {
    // Joins the pieces of a track. Every event needs a VarLength in front of it, as note, tempo
    // and end carry no delta time of their own.
    const auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes end = {0xFF, 0x2F, 0};
    // Keeps the low 24 bits, highest byte first, so 0xFFFFFF is the slowest tempo it can express.
    const auto tempo = [](std::uint32_t micros) {
        return Bytes{0xFF,
                     0x51,
                     3,
                     static_cast<std::uint8_t>(micros >> 16),
                     static_cast<std::uint8_t>(micros >> 8),
                     static_cast<std::uint8_t>(micros)};
    };
    const Bytes note = {0x90, 69, 100};
    struct Case {
        const char *name;
        Bytes file;
        // Ticks divided by the division, times the tempo in force. In the tempo change case, 960
        // ticks at the default give 1 s and 480 ticks at 1000000 us another. In the format 1 case,
        // 96 * 8 ticks are 8 quarters of 0.25 s, or 2 s, and the shorter track does not count.
        double seconds;
    } cases[] = {
        {"default tempo 120: 960 ticks a second at 480 per quarter",
         SmfOf(0, 480, {cat({VarLength(0), note, VarLength(1920), end})}), 2.0},
        {"the end of track's own delta counts", SmfOf(0, 480, {cat({VarLength(0), note, VarLength(960), end})}), 1.0},
        {"a tempo change halfway",
         SmfOf(0, 480, {cat({VarLength(0), note, VarLength(960), tempo(1000000), VarLength(480), end})}), 2.0},
        {"the tempo track of format 1 times the longest other track",
         SmfOf(1, 96,
               {cat({VarLength(0), tempo(250000), VarLength(0), end}),
                cat({VarLength(0), note, VarLength(96 * 8), end}), cat({VarLength(0), note, VarLength(96 * 2), end})}),
         2.0},
        {"events after the end of track are ignored",
         SmfOf(0, 480, {cat({VarLength(960), end, VarLength(0), tempo(1)})}), 1.0},
        {"tempo 0 is ignored", SmfOf(0, 480, {cat({VarLength(0), tempo(0), VarLength(960), end})}), 1.0},
        {"slowest tempo and longest delta: years",
         SmfOf(0, 1, {cat({VarLength(0), tempo(0xFFFFFF), VarLength(0x0FFFFFFF), end})}),
         0x0FFFFFFF * (0xFFFFFF / 1.0e6)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance grows with the length: 2 ns for 2 s, but about 4.5 s for the last case,
        // which lasts some 143 years.
        EXPECT_NEAR(midi::SmfSeconds(c.file), c.seconds, c.seconds * 1e-9);
    }
}

} // namespace
