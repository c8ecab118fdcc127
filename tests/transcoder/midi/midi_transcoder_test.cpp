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

#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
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
        out.push_back(s / 32768.0f);
    return out;
}

// One run of the transcoder with its address space capped (0: no cap): its
// progress text and peak resident memory.
struct CappedRun {
    int exitCode = -1;
    QByteArray err;
    long peakRssKb = 0;
};

CappedRun RunTranscoderCapped(const QStringList &args, rlim_t addressSpaceBytes) {
    std::vector<std::string> strings{TranscoderPath().toStdString()};
    for (const QString &arg : args)
        strings.push_back(arg.toStdString());
    std::vector<char *> argv;
    for (std::string &s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    int err[2];
    CappedRun run;
    if (::pipe2(err, O_CLOEXEC) != 0)
        return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err[1], 2);
        if (addressSpaceBytes > 0) {
            const rlimit cap{addressSpaceBytes, addressSpaceBytes};
            ::setrlimit(RLIMIT_AS, &cap);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(err[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            run.err.append(buffer, n);
    ::close(err[0]);
    int status = 0;
    rusage usage{};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    run.peakRssKb = usage.ru_maxrss;
    return run;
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

// Both directions at lengths where keeping the whole recording or the whole
// rendered performance needed far more memory: the address space is capped
// below that need (with AddressSanitizer, which reserves far more address
// space than any cap, the peak resident memory of the long run is held
// against a short one instead). The progress moves while they run.
TEST_F(MidiTranscoder, LongJobsRunInFlatMemoryWithMovingProgress) {
    WriteWav(Path("tune-1min.wav"), TuneSamples(60, 8000), 8000, 1);
    WriteWav(Path("tune-20min.wav"), TuneSamples(1200, 8000), 8000, 1);
    struct Case {
        const char *name;
        QString shortInput, longInput, output;
        QStringList options; // between the input and the output
        rlim_t cap;          // bytes; keeping everything needed over 310 MB here
        const char *moving;  // the progress field that must take several values
    } cases[] = {
        {"audio to MIDI, 20 minutes", Path("tune-1min.wav"), Path("tune-20min.wav"), Path("tune.mid"), {},
         280u << 20, "size"},
        {"MIDI to AMR, 2 minutes", WriteMidi("quiet-10s.mid", QuietMidi(10)), WriteMidi("quiet-2min.mid", QuietMidi(120)),
         Path("quiet.amr"), {"-ac", "1", "-ab", "8", "-ar", "8000", "-f", "amr", "-acodec", "amr_nb"}, 300u << 20,
         "time"},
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
        EXPECT_GE(ProgressValues(longRun.err, c.moving).size(), 2u) << longRun.err.left(300).toStdString();
    }
#ifdef __SANITIZE_ADDRESS__
    qputenv("ASAN_OPTIONS", asan);
#endif
}

TEST_F(MidiTranscoder, OverLongPerformancesAreRefusedBeforeRendering) {
    const auto tempo = [](std::uint32_t micros) {
        return Bytes{0xFF, 0x51, 3, static_cast<std::uint8_t>(micros >> 16), static_cast<std::uint8_t>(micros >> 8),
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
         SmfOf(1, 480, {track({VarLength(0), tempo(500000), VarLength(0), end}),
                        track({VarLength(0), note, VarLength(0x0FFFFFFF), Bytes{0x80, 69, 0}, VarLength(0x0FFFFFFF),
                               end})})},
        {"a tempo that slows to a crawl after ten minutes",
         SmfOf(0, 480, {track({VarLength(0), note, VarLength(480 * 1200), tempo(0xFFFFFF), VarLength(480 * 200), end})})},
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
