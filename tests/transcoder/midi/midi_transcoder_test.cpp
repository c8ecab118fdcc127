// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI through the built transcoder program with the window's command lines:
// a MIDI file to AMR (checked with the independent ffmpeg tool), an AMR
// recording to a MIDI file, and the errors for a damaged MIDI file or a
// missing SoundFont.
#include "midi_fixtures.h"
#include "transcoder_harness.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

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
        out.push_back(static_cast<float>(s) / 32768.0f);
    return out;
}

// The distinct values of "name=" in the progress lines before the last.
std::set<QString> ProgressValues(const QByteArray &err, const QString &name) {
    std::set<QString> values;
    QList<QByteArray> lines = err.split('\r');
    if (!lines.isEmpty())
        lines.removeLast();
    const QRegularExpression field(name + "=\\s*(\\S+)");
    for (const QByteArray &line : lines)
        if (const QRegularExpressionMatch m = field.match(QString::fromUtf8(line)); m.hasMatch())
            values.insert(m.captured(1));
    return values;
}

// A performance of one note and then silence until seconds.
Bytes QuietMidi(double seconds) {
    Bytes track = VarLength(0);
    track.insert(track.end(), {0x90, 69, 100});
    const Bytes held = VarLength(960);
    track.insert(track.end(), held.begin(), held.end());
    track.insert(track.end(), {0x80, 69, 0});
    const Bytes rest = VarLength(static_cast<std::uint32_t>((seconds - 1.0) * 960));
    track.insert(track.end(), rest.begin(), rest.end());
    track.insert(track.end(), {0xFF, 0x2F, 0});
    return SmfOf(0, 480, {track});
}

// Tones of a short tune over and over, seconds long, as 16-bit samples.
std::vector<int16_t> TuneSamples(double seconds, int rate) {
    std::vector<Tone> tones;
    for (double t = 0.0; t < seconds; t += 1.0)
        for (int key : {60, 64, 67, 72})
            tones.push_back({MidiKeyFrequency(key), 0.25});
    std::vector<int16_t> pcm;
    pcm.reserve(static_cast<std::size_t>(seconds * rate) + 2000);
    for (float x : SineTones(tones, rate))
        pcm.push_back(static_cast<int16_t>(x * 32767.0f));
    return pcm;
}

// A short ensemble for comparing renderings: a piano line over five octaves,
// a string chord beneath it panned left, a flute high up panned right and
// drums on every eighth note, then a one-second rest; 480 ticks a quarter
// note at tempo 120 (a tick is about a millisecond). delay: ticks by which
// every note comes later; withFlute false leaves the flute's notes silent.
Bytes EnsembleMidi(std::uint32_t delay, bool withFlute) {
    struct Event {
        std::uint32_t tick;
        int order; // at the same tick: note-offs and set-up first, then note-ons, then the end
        Bytes bytes;
    };
    std::vector<Event> events{{0, 0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}},
                              {0, 0, {0xC0, 0}},
                              {0, 0, {0xC1, 48}},
                              {0, 0, {0xC2, 73}},
                              {0, 0, {0xB1, 10, 20}},
                              {0, 0, {0xB2, 10, 100}}};
    const auto note = [&](int channel, int key, int velocity, std::uint32_t on, std::uint32_t length) {
        const auto byte = [](int value) { return static_cast<std::uint8_t>(value); };
        events.push_back({delay + on, 1, {byte(0x90 | channel), byte(key), byte(velocity)}});
        events.push_back({delay + on + length, 0, {byte(0x80 | channel), byte(key), 0}});
    };
    const int melody[] = {60, 64, 67, 72, 76, 79, 84, 88, 91, 96, 84, 72, 60, 48, 36};
    for (std::uint32_t i = 0; i < std::size(melody); ++i)
        note(0, melody[i], 100, i * 240, 220);
    const int chords[][3] = {{48, 55, 64}, {53, 57, 65}, {55, 59, 67}, {48, 52, 60}};
    for (std::uint32_t j = 0; j < std::size(chords); ++j)
        for (int key : chords[j])
            note(1, key, 80, j * 960, 900);
    const int flute[] = {84, 86, 88, 89, 91, 93, 95, 96};
    for (std::uint32_t i = 0; i < std::size(flute); ++i)
        note(2, flute[i], withFlute ? 90 : 0, 1920 + i * 240, 200);
    for (std::uint32_t i = 0; i < 16; ++i) {
        note(9, i % 2 == 0 ? 36 : 38, 110, i * 240, 100);
        note(9, 42, 70, i * 240 + 120, 80);
    }
    events.push_back({delay + 16 * 240 + 960, 2, {0xFF, 0x2F, 0}});
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
        return std::tie(a.tick, a.order) < std::tie(b.tick, b.order);
    });
    Bytes track;
    std::uint32_t at = 0;
    for (const Event &e : events) {
        const Bytes delta = VarLength(e.tick - at);
        track.insert(track.end(), delta.begin(), delta.end());
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
        at = e.tick;
    }
    return SmfOf(0, 480, {track});
}

double RmsDb(const std::vector<float> &x, std::size_t count) {
    double energy = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        energy += double(x[i]) * x[i];
    return 10.0 * std::log10(energy / static_cast<double>(count));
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
    const double seconds = static_cast<double>(sound.size()) / 8000.0;
    EXPECT_GT(seconds, 1.05);
    EXPECT_LT(seconds, 3.0);
    EXPECT_NEAR(StrongestFrequency(sound, 8000, 30, 3900), 440.0, 4.0);
}

// MIDI to AMR renders at a rate suited to AMR's 8 kHz, not the synthesizer's
// full 44.1 kHz stereo; a listener hears the same piece at the same level.
// The reference is the full-rate performance made without any of our MIDI
// code: the fluidsynth program renders it at 44.1 kHz stereo, sox brings its
// stereo peak to -1 dBFS (the level rule), and it is encoded to AMR like any
// WAV recording. The renderings cannot match sample for sample (the
// synthesizer times its notes to its 64-sample blocks and its chorus and
// reverb follow its rate), so their spectrograms are compared. Measured on
// this ensemble: the former full-rate MIDI to AMR scores 0.978 against the
// reference, this one 0.944; the same piece with every note 30 ms late, or
// without its flute, scores 0.86. The bound lies between.
TEST_F(MidiTranscoder, MidiToAmrSoundsLikeTheFullRateRender) {
    constexpr double kSameSound = 0.92;
    const QString soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2"; // the timgm6mb-soundfont package's
    const QString midi = WriteMidi("ensemble.mid", EnsembleMidi(0, true));
    ProcessResult r = RunProgram("fluidsynth", {"-n", "-i", "-q", "-g", "0.5", "-r", "44100", "-O", "float", "-T",
                                                "wav", "-F", Path("full.wav"), soundFont, midi});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = RunProgram("sox", {Path("full.wav"), "-b", "16", Path("full-level.wav"), "norm", "-1"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = RunTranscoder(ToAmrArgs(Path("full-level.wav"), Path("reference.amr")));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const std::vector<float> reference = ToFloat(DecodeWithFfmpeg(Path("reference.amr"), 8000));

    const auto ours = [&](const char *name, const Bytes &file) {
        const QString amr = Path(name) + ".amr";
        const ProcessResult run = RunTranscoder(ToAmrArgs(WriteMidi(name, file), amr)); // name: a .mid file
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return ToFloat(DecodeWithFfmpeg(amr, 8000));
    };
    const std::vector<float> sound = ours("ensemble.mid", EnsembleMidi(0, true));
    EXPECT_GT(SpectralCorrelation(reference, sound, 8000), kSameSound);
    const std::size_t common = std::min(reference.size(), sound.size());
    ASSERT_GT(common, 8000u);
    EXPECT_NEAR(RmsDb(sound, common), RmsDb(reference, common), 1.0) << "the same level";
    // The piece lasts 5 s; then the release tail until it has died away.
    EXPECT_GT(sound.size() / 8000.0, 5.0);
    EXPECT_LT(sound.size() / 8000.0, 6.5);

    // The comparison tells a different performance apart.
    EXPECT_LT(SpectralCorrelation(reference, ours("late.mid", EnsembleMidi(29, true)), 8000), kSameSound);
    EXPECT_LT(SpectralCorrelation(reference, ours("no-flute.mid", EnsembleMidi(0, false)), 8000), kSameSound);
}

TEST_F(MidiTranscoder, AmrToneRecordingBecomesItsMelody) {
    const std::vector<int> keys = {60, 64, 67}; // C4, E4, G4, half a second each
    std::vector<Tone> tones;
    tones.reserve(keys.size());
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

// A file the synthesizer cannot play fails with the reason as the last line
// of the progress text, and leaves no output behind.
TEST_F(MidiTranscoder, UnplayableMidiFailsWithItsReasonAndNoOutput) {
    for (const UnplayableMidi &shape : UnplayableMidiShapes()) {
        SCOPED_TRACE(shape.name);
        const QString out = Path("out.amr");
        const ProcessResult r = RunTranscoder(ToAmrArgs(WriteMidi("unplayable.mid", shape.file), out));
        EXPECT_FALSE(r.crashed);
        EXPECT_NE(r.exitCode, 0);
        const QByteArray lastLine = r.err.trimmed().split('\n').last();
        EXPECT_TRUE(lastLine.contains(shape.reasonPart)) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_TRUE(HiddenFiles(dir.path()).isEmpty()) << "no temporary file left behind";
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

// Both directions at lengths where keeping the whole recording or the whole
// rendered performance needed far more memory: the address space is capped
// below that need (with AddressSanitizer, which reserves far more address
// space than any cap, the peak resident memory of the long run is held
// against a short one instead). The progress moves while they run: seen on
// a job held to a test pace, whose stages last a known time on any machine.
TEST_F(MidiTranscoder, LongJobsRunInFlatMemoryWithMovingProgress) {
    // The tune is one second long.
    const std::vector<int16_t> tune = TuneSamples(1, 8000);
    const auto repeated = [&](int times) {
        std::vector<int16_t> pcm;
        pcm.reserve(tune.size() * static_cast<std::size_t>(times));
        for (int i = 0; i < times; ++i)
            pcm.insert(pcm.end(), tune.begin(), tune.end());
        return pcm;
    };
    WriteWav(Path("tune-1min.wav"), repeated(60), 8000, 1);
    WriteWav(Path("tune-60min.wav"), repeated(3600), 8000, 1);
    struct Case {
        const char *name;
        QString shortInput, longInput, output;
        QStringList options; // between the input and the output
        rlim_t cap;          // bytes; a short job needs about 240 MB of address space, so a
                             // long one may grow by 40 MB at most
        // The short input at a test pace: seconds of audio per second, the
        // stages' seconds, and the progress field that must take several
        // values while it runs.
        double pace;
        std::vector<double> stages;
        const char *moving;
        std::size_t movingValues;
    } cases[] = {
        // The melody's notes are written while they are found: the size
        // grows past 1 kB a few seconds in.
        {"audio to MIDI, 60 minutes",
         Path("tune-1min.wav"),
         Path("tune-60min.wav"),
         Path("tune.mid"),
         {},
         280u << 20,
         8.0,
         {7.5},
         "size",
         2},
        // The longest performance taken; rendered, then converted, each
        // stage in 5.5 s at the pace.
        {"MIDI to AMR, 30 minutes",
         WriteMidi("quiet-11s.mid", QuietMidi(11)),
         WriteMidi("quiet-30min.mid", QuietMidi(1800)),
         Path("quiet.amr"),
         {"-ac", "1", "-ab", "8", "-ar", "8000", "-f", "amr", "-acodec", "amr_nb"},
         280u << 20,
         kTestPace,
         {5.5, 5.5},
         "time",
         10},
    };
#ifdef __SANITIZE_ADDRESS__
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    // Freed memory waits in the quarantine, which would grow with the length.
    qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "quarantine_size_mb=4");
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&](const QString &input, rlim_t cap) {
            return RunTranscoderCapped(QStringList{"-y", "-i", input} + c.options + QStringList{c.output}, cap);
        };
        // The progress, on the short input held to the pace.
        {
            const ScopedTestPace pace(c.pace);
            const CappedRun pacedRun = run(c.shortInput, 0);
            ASSERT_EQ(pacedRun.exitCode, 0) << pacedRun.err.right(300).toStdString();
            // A line each 400 ms while more than 2.5 s of a stage look left; a
            // printer that wakes late on a loaded machine may miss a few.
            int lines = 0;
            for (const double seconds : c.stages)
                lines += static_cast<int>((seconds - 2.5) / 0.4);
            EXPECT_GE(pacedRun.err.count('\r'), lines - 4) << pacedRun.err.toStdString();
            EXPECT_LE(pacedRun.err.count('\r'), lines + static_cast<int>(c.stages.size()))
                << pacedRun.err.toStdString();
            EXPECT_GE(ProgressValues(pacedRun.err, c.moving).size(), c.movingValues) << pacedRun.err.toStdString();
        }
#ifdef __SANITIZE_ADDRESS__
        const CappedRun shortRun = run(c.shortInput, 0);
        ASSERT_EQ(shortRun.exitCode, 0) << shortRun.err.toStdString();
        const CappedRun longRun = run(c.longInput, 0);
        ASSERT_EQ(longRun.exitCode, 0) << longRun.err.toStdString();
        EXPECT_LT(longRun.peakRssKb - shortRun.peakRssKb, 32 * 1024);
#else
        const CappedRun longRun = run(c.longInput, c.cap);
        ASSERT_EQ(longRun.exitCode, 0) << longRun.err.right(300).toStdString();
#endif
        EXPECT_GT(QFileInfo(c.output).size(), 0);
    }
#ifdef __SANITIZE_ADDRESS__
    qputenv("ASAN_OPTIONS", asan);
#endif
}

// The synthesizer's OpenMP pool is held to the calling thread, so neither
// the machine's core count nor a user's OMP_NUM_THREADS changes what a MIDI
// job costs: a pool of 64 threads, each with its stack and malloc arena, would
// need gigabytes of address space, far over a short job's cap, and the
// rendering is the same sample for sample whatever the pool.
TEST_F(MidiTranscoder, TheOpenMpPoolSizeChangesNeitherTheCostNorTheSound) {
    const QString midi = WriteMidi("ensemble.mid", EnsembleMidi(0, true));
    struct RestorePool {
        const QByteArray before = qgetenv("OMP_NUM_THREADS");
        ~RestorePool() { before.isNull() ? qunsetenv("OMP_NUM_THREADS") : qputenv("OMP_NUM_THREADS", before); }
    } restore;
    QByteArray firstOutput;
    for (const char *pool : {"1", "64"}) {
        SCOPED_TRACE(pool);
        qputenv("OMP_NUM_THREADS", pool);
        const QString out = Path("ensemble.amr");
#ifdef __SANITIZE_ADDRESS__
        const rlim_t cap = 0; // AddressSanitizer reserves terabytes of address space
#else
        const rlim_t cap = 280u << 20; // a short job needs about 240 MB
#endif
        const CappedRun r = RunTranscoderCapped(
            {"-y", "-i", midi, "-ac", "1", "-ab", "8", "-ar", "8000", "-f", "amr", "-acodec", "amr_nb", out}, cap);
        ASSERT_EQ(r.exitCode, 0) << r.err.right(300).toStdString();
        const QByteArray output = ReadAll(out);
        ASSERT_GT(output.size(), 6);
        if (firstOutput.isEmpty())
            firstOutput = output;
        else
            EXPECT_TRUE(output == firstOutput) << "the same AMR bytes whatever the pool";
    }
}

TEST_F(MidiTranscoder, OverLongPerformancesAreRefusedBeforeRendering) {
    const auto tempo = [](std::uint32_t micros) {
        return Bytes{0xFF,
                     0x51,
                     3,
                     static_cast<std::uint8_t>(micros >> 16),
                     static_cast<std::uint8_t>(micros >> 8),
                     static_cast<std::uint8_t>(micros)};
    };
    const auto track = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes note = {0x90, 69, 100}, end = {0xFF, 0x2F, 0};
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {
        {"31 minutes at tempo 120", QuietMidi(31 * 60)},
        {"slowest tempo, longest delta",
         SmfOf(0, 1, {track({VarLength(0), tempo(0xFFFFFF), VarLength(0), note, VarLength(0x0FFFFFFF), end})})},
        {"huge delta times in the second track",
         SmfOf(1, 480,
               {track({VarLength(0), tempo(500000), VarLength(0), end}),
                track({VarLength(0), note, VarLength(0x0FFFFFFF), Bytes{0x80, 69, 0}, VarLength(0x0FFFFFFF), end})})},
        {"a tempo that slows to a crawl after ten minutes",
         SmfOf(0, 480,
               {track({VarLength(0), note, VarLength(480 * 1200), tempo(0xFFFFFF), VarLength(480 * 200), end})})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = Path("long.amr");
        const ProcessResult r = RunTranscoder(ToAmrArgs(WriteMidi("long.mid", c.file), out));
        EXPECT_NE(r.exitCode, 0);
        // The length from the tempo map is the reason, not a render that ran too long.
        EXPECT_TRUE(r.err.contains("longer than 30 minutes (its tempo map makes it")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("time=00:0")) << "nothing was rendered";
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_TRUE(HiddenFiles(dir.path()).isEmpty()) << "no temporary file left behind";
    }
}

} // namespace
