// MIDI through the built transcoder program with the window's command lines:
// a MIDI file to AMR (checked with the independent ffmpeg tool), an AMR
// recording to a MIDI file, and the errors for a damaged MIDI file or a
// missing SoundFont.
#include "midi_fixtures.h"
#include "transcoder_harness.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

using namespace midi_test;
using namespace transcoder_test;

namespace {

QStringList ToAmrArgs(const QString &in, const QString &out) {
    return {"-y", "-i", in, "-ac", "1", "-ab", "8", "-ar", "8000", "-f", "amr", "-acodec", "amr_nb", out};
}

std::vector<float> ToFloat(const std::vector<int16_t> &samples) {
    std::vector<float> out;
    out.reserve(samples.size());
    for (int16_t s : samples)
        out.push_back(s / 32768.0f);
    return out;
}

class MidiTranscoder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo::exists(TranscoderPath())) << "the transcoder is built with the tests";
        unsetenv("SIBRELO_SOUNDFONT");
    }
    void TearDown() override { unsetenv("SIBRELO_SOUNDFONT"); }
    QString Path(const char *name) const { return dir.path() + '/' + name; }
    QString WriteMidi(const char *name, const Bytes &bytes) const {
        WriteFileBytes(Path(name).toStdString(), bytes);
        return Path(name);
    }
    QTemporaryDir dir;
};

TEST_F(MidiTranscoder, OneNoteMidiBecomesAnAmrOfThatPitch) {
    const QString amr = Path("a4.amr");
    const ProcessResult r = RunTranscoder(ToAmrArgs(WriteMidi("a4.mid", OneNoteSmf(69, 1.0)), amr));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("fluidsynth")) << "the synthesizer's own log stays out of the progress text";

    const std::vector<float> sound = ToFloat(DecodeWithFfmpeg(amr, 8000));
    const double seconds = sound.size() / 8000.0;
    EXPECT_GT(seconds, 1.05);
    EXPECT_LT(seconds, 3.0);
    EXPECT_NEAR(StrongestFrequency(sound, 8000, 30, 3900), 440.0, 4.0);
}

TEST_F(MidiTranscoder, AmrToneRecordingBecomesItsMelody) {
    const std::vector<int> keys = {60, 64, 67}; // C4, E4, G4, half a second each
    std::vector<Tone> tones;
    for (int key : keys)
        tones.push_back({MidiKeyFrequency(key), 0.5});
    std::vector<int16_t> pcm;
    for (float x : SineTones(tones, 8000))
        pcm.push_back(static_cast<int16_t>(x * 32767.0f));
    WriteWav(Path("tones.wav"), pcm, 8000, 1);

    ProcessResult r = RunTranscoder(ToAmrArgs(Path("tones.wav"), Path("tones.amr")));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = RunTranscoder({"-y", "-i", Path("tones.amr"), Path("tones.mid")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    ReadSmf smf;
    std::string reason;
    ASSERT_TRUE(ReadMelodySmf(ReadFileBytes(Path("tones.mid").toStdString()), smf, reason)) << reason;
    EXPECT_EQ(smf.division, 480);
    EXPECT_EQ(smf.tempo, 500000u);
    ASSERT_EQ(smf.notes.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(smf.notes[i].key, keys[i]);
        EXPECT_NEAR(smf.notes[i].onset, 0.5 * i, 0.060);
    }
}

TEST_F(MidiTranscoder, DamagedMidiAndMissingSoundFontAreClearErrors) {
    Bytes truncated = OneNoteSmf(69, 1.0);
    truncated.resize(truncated.size() - 6);
    const QString good = WriteMidi("good.mid", OneNoteSmf(69, 1.0));
    struct Case {
        const char *name;
        QString input;
        const char *soundFont; // SIBRELO_SOUNDFONT, or null for the installed one
        const char *reasonPart;
    } cases[] = {
        {"truncated", WriteMidi("cut.mid", truncated), nullptr, "truncated MIDI file"},
        {"not a MIDI file", WriteMidi("text.mid", Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'}), nullptr,
         "not a MIDI file"},
        {"missing SoundFont", good, "/nonexistent/TimGM6mb.sf2", "SoundFont not found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.soundFont)
            setenv("SIBRELO_SOUNDFONT", c.soundFont, 1);
        else
            unsetenv("SIBRELO_SOUNDFONT");
        const QString out = Path("out.amr");
        const ProcessResult r = RunTranscoder(ToAmrArgs(c.input, out));
        EXPECT_FALSE(r.crashed);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains(c.reasonPart) || r.out.contains(c.reasonPart)) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out)) << "no output for a failed conversion";
        EXPECT_TRUE(HiddenFiles(dir.path()).isEmpty()) << "no temporary file left behind";
    }
}

} // namespace
