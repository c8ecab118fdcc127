// SPDX-License-Identifier: GPL-3.0-or-later
// The melody of a recording written as a format 0 MIDI file.
#include "midi.h"
#include "midi_fixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <numbers>
#include <random>

using namespace midi_test;

namespace {

// Turns synthesized or rendered sound into a melody file and checks the notes read back from it.
// The tests pass their samples to MelodyOf, which writes the file into the fixture's temporary
// folder, parses it strictly and checks the header fields that any melody file must have. The
// tests then compare keys, onsets, durations or velocities, with onsets allowed to be 60 ms off.
// The last test instead writes to a path that cannot be opened and looks at the error.
class MidiMelody : public ::testing::Test {
protected:
    // Writes the melody of mono and reads the file back.
    ReadSmf MelodyOf(const std::vector<float> &mono, int rate) {
        const std::string path = (dir.path() + "/melody.mid").toStdString();
        // The EXPECT forms are needed because the ASSERT ones do not compile in a function that
        // returns a value. After a failure the caller still gets whatever smf holds.
        EXPECT_NO_THROW(midi::WriteMelodyMidi(mono, rate, path));
        ReadSmf smf;
        std::string reason;
        // The reader also refuses a key struck again while it sounds and notes left without an
        // end, so each test checks those too.
        EXPECT_TRUE(ReadMelodySmf(ReadFileBytes(path), smf, reason)) << reason;
        EXPECT_EQ(smf.format, 0);
        EXPECT_EQ(smf.tracks, 1);
        EXPECT_EQ(smf.division, 480);
        EXPECT_EQ(smf.tempo, 500000u) << "tempo 120";
        EXPECT_TRUE(smf.endOfTrack);
        return smf;
    }
    QTemporaryDir dir;
};

TEST_F(MidiMelody, TonesBecomeTheirNotesInOrderAtTheirOnsets) {
    const std::vector<int> keys = {60, 64, 67}; // C4, E4, G4
    std::vector<Tone> tones;
    tones.reserve(keys.size());
    for (int key : keys)
        tones.push_back({MidiKeyFrequency(key), 0.5});
    for (const int rate : {8000, 44100}) {
        SCOPED_TRACE(rate);
        const ReadSmf smf = MelodyOf(SineTones(tones, rate), rate);
        // This must stop the test on a mismatch, because the loop indexes the notes by the number
        // of keys.
        ASSERT_EQ(smf.notes.size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(smf.notes[i].key, keys[i]);
            EXPECT_NEAR(smf.notes[i].onset, 0.5 * i, 0.060);
            // The tones last 0.5 s; the bounds leave room for an end found early in the fade or
            // somewhat late.
            EXPECT_GT(smf.notes[i].duration, 0.25);
            EXPECT_LT(smf.notes[i].duration, 0.65);
        }
    }
}

// The breath is a tone of 0 Hz. The 440 Hz tone before it ends after 176 whole cycles, so the
// phase held through the breath gives samples near zero.
TEST_F(MidiMelody, RepeatedNoteIsTwoNotesAndVibratoIsOne) {
    // The same pitch struck twice with a short breath between.
    const ReadSmf repeated = MelodyOf(SineTones({{440, 0.4}, {0, 0.05}, {440, 0.4}}, 8000), 8000);
    ASSERT_EQ(repeated.notes.size(), 2u);
    EXPECT_EQ(repeated.notes[0].key, 69);
    EXPECT_EQ(repeated.notes[1].key, 69);
    // The second strike starts after 0.4 s of tone and 0.05 s of breath.
    EXPECT_NEAR(repeated.notes[1].onset, 0.45, 0.060);

    // One sung A4 with a vibrato of 0.4 semitones at 5.5 Hz.
    std::vector<float> vibrato;
    double phase = 0.0;
    for (int i = 0; i < 8000; ++i) {
        // The changing frequency is summed into the phase, so the pitch swings just as far as
        // meant: between about 430 and 450 Hz, less than half a semitone from A4, which keeps 69
        // the nearest key throughout.
        phase += 2.0 * std::numbers::pi * 440.0 *
                 std::pow(2.0, 0.4 * std::sin(2.0 * std::numbers::pi * 5.5 * i / 8000) / 12.0) / 8000;
        vibrato.push_back(static_cast<float>(0.4 * std::sin(phase)));
    }
    const ReadSmf sung = MelodyOf(vibrato, 8000);
    ASSERT_EQ(sung.notes.size(), 1u);
    EXPECT_EQ(sung.notes[0].key, 69);
    EXPECT_GT(sung.notes[0].duration, 0.9);
}

TEST_F(MidiMelody, RenderedMidiScaleComesBackAsItsNotes) {
    // Both directions together: a piano scale rendered, then transcribed.
    const std::vector<int> keys = {60, 62, 64, 65, 67, 69};
    const std::string scalePath = (dir.path() + "/scale.mid").toStdString();
    WriteFileBytes(scalePath, ScaleSmf(keys, 0.5));
    std::vector<float> rendered;
    // Rate and channel count must match what MelodyOf is given next: mono at 8000 Hz.
    ASSERT_NO_THROW(midi::RenderMidiFile(scalePath, 8000, 1, rendered));
    const ReadSmf smf = MelodyOf(rendered, 8000);
    ASSERT_EQ(smf.notes.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(smf.notes[i].key, keys[i]);
        EXPECT_NEAR(smf.notes[i].onset, 0.5 * i, 0.060);
    }
}

TEST_F(MidiMelody, LouderNotesGetHigherVelocities) {
    std::vector<float> mono = SineTones({{MidiKeyFrequency(69), 0.5}, {0, 0.3}, {MidiKeyFrequency(69), 0.5}}, 8000);
    // 4000 samples at 8 kHz are the whole first tone of 0.5 s.
    for (std::size_t i = 0; i < 4000; ++i)
        mono[i] *= 0.05f; // the first note 26 dB quieter
    const ReadSmf smf = MelodyOf(mono, 8000);
    ASSERT_EQ(smf.notes.size(), 2u);
    EXPECT_LT(smf.notes[0].velocity + 10, smf.notes[1].velocity);
}

TEST_F(MidiMelody, QuietNotesBeforeALoudOneAreLeftOut) {
    // Residue (hum, reverb) 54 dB below the tune, heard before the tune
    // itself: written at first, it must come out again when the tune starts.
    std::vector<float> mono = SineTones({{MidiKeyFrequency(57), 0.5},
                                         {0, 0.2},
                                         {MidiKeyFrequency(59), 0.5},
                                         {0, 0.3},
                                         {MidiKeyFrequency(72), 0.5},
                                         {MidiKeyFrequency(76), 0.5}},
                                        8000);
    // 9600 samples at 8 kHz are 1.2 s: the first two tones and the gap between them.
    for (std::size_t i = 0; i < 9600; ++i)
        mono[i] *= 0.002f;
    const ReadSmf smf = MelodyOf(mono, 8000);
    ASSERT_EQ(smf.notes.size(), 2u);
    EXPECT_EQ(smf.notes[0].key, 72);
    EXPECT_EQ(smf.notes[1].key, 76);
    // The tune starts after 1.2 s of residue and a gap of 0.3 s. Leaving out the early notes must
    // not move the later ones forward.
    EXPECT_NEAR(smf.notes[0].onset, 1.5, 0.060);
}

TEST_F(MidiMelody, NothingTonalGivesAValidFileWithoutNotes) {
    std::vector<float> noise(16000);
    // The fixed seed gives the same noise on each run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1e-4f, 1e-4f);
    for (float &x : noise)
        x = uniform(random);
    // No samples at all, two seconds of zeros and two seconds of faint noise; MelodyOf still
    // demands a full header, tempo and end of track for each.
    for (const auto &mono : {std::vector<float>{}, std::vector<float>(16000, 0.0f), noise}) {
        const ReadSmf smf = MelodyOf(mono, 8000);
        EXPECT_TRUE(smf.notes.empty());
    }
}

TEST_F(MidiMelody, UnwritableOutputIsAnError) {
    const std::string error = ReasonOf<transcoder::TranscodeError>([&] {
        midi::WriteMelodyMidi(std::vector<float>(800, 0.0f), 8000,
                              (dir.path() + "/no/such/folder/out.mid").toStdString());
    });
    // The message must name the output file. An exception of another type would pass through
    // ReasonOf and fail the test.
    EXPECT_NE(error.find("out.mid"), std::string::npos) << error;
}

} // namespace
