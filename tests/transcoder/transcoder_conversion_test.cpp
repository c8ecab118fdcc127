// SPDX-License-Identifier: GPL-3.0-or-later
// Round trips through the built transcoder, checked with the independent
// ffmpeg and ffprobe tools.
#include "transcoder_harness.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace transcoder_test;

namespace {

// Spoken once by MakeSpeech in SetUpTestSuite; the other speech inputs below are derived from that
// one recording.
const QString kSentence = QStringLiteral("Please call me back tomorrow morning about the meeting in the library.");

// The conversion to AMR as the program runs it.
QStringList ToAmrArgs(const QString &in, const QString &out) {
    // The bare 8 is taken as 8 kbit/s, and the nearest mode not above it is 7.95 kbit/s, so these
    // arguments give frames of type 5. SetUpTestSuite uses the same list for the shared AMR file.
    return {"-y", "-i", in, "-ac", "1", "-ab", "8", "-ar", "8000", "-f", "amr", "-acodec", "amr_nb", out};
}

// Bytes of an AMR-NB frame, header included, by frame type; 0 for types
// that never occur in our files.
int AmrFrameBytes(int type) {
    // One header byte plus the speech bits rounded up to whole bytes: type 5 has 159 bits, so 20 +
    // 1 = 21; type 7 has 244 bits, so 31 + 1 = 32. Type 8 is comfort noise, and type 15 is a
    // header without data.
    static const int bytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};
    return bytes[type & 15];
}

// What ParseAmr found. When wellFormed is false, count and types still hold the frames before the
// bad one.
struct AmrFrames {
    bool validMagic = false;
    bool wellFormed = false;
    int count = 0;
    std::vector<int> types;
};

// Walks the file from header to header, taking each step's length from the frame type. A file with
// nothing but the magic counts as well formed with zero frames, so a caller that needs frames must
// check for them itself.
AmrFrames ParseAmr(const QByteArray &file) {
    AmrFrames frames;
    frames.validMagic = file.startsWith("#!AMR\n");
    if (!frames.validMagic)
        return frames;
    // The first frame header follows the six bytes of the magic.
    qsizetype pos = 6;
    frames.wellFormed = true;
    while (pos < file.size()) {
        // The type sits in bits 3 to 6 of the header: 0x2C >> 3 is 5, a 7.95 kbit/s frame. The
        // cast keeps bytes from 0x80 up from turning negative before the shift.
        const int type = (static_cast<unsigned char>(file[pos]) >> 3) & 15;
        const int size = AmrFrameBytes(type);
        // A size of 0 would leave pos where it is and loop forever, so an unknown type ends the
        // walk. A last frame that ends exactly at the end of the file is fine; one byte short is
        // not.
        if (size == 0 || pos + size > file.size()) {
            frames.wellFormed = false;
            break;
        }
        frames.types.push_back(type);
        ++frames.count;
        pos += size;
    }
    return frames;
}

// Holds for mono samples only: interleaved stereo would come out twice as long.
double Seconds(const std::vector<int16_t> &samples, int rate) { return static_cast<double>(samples.size()) / rate; }

// The speech and its WAV and AMR files are made once for the suite and only read by the tests;
// whatever a test writes goes to its own dir through Path.
class TranscoderConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new QTemporaryDir();
        speech8k = new std::vector<int16_t>(MakeSpeech(folder->path(), kSentence, 8000));
        speechWav = folder->path() + "/speech8k.wav";
        WriteWav(speechWav, *speech8k, 8000, 1);
        speechAmr = folder->path() + "/speech.amr";
        // The AMR input of the later tests comes from the transcoder under test, so a broken AMR
        // encoder shows up in them too.
        const ProcessResult r = RunTranscoder(ToAmrArgs(speechWav, speechAmr));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    static void TearDownTestSuite() {
        delete speech8k;
        // Deleting the folder object also removes the shared files from the disk.
        delete folder;
    }
    QString Path(const QString &name) const { return dir.path() + "/" + name; }

    static QTemporaryDir *folder;
    static std::vector<int16_t> *speech8k;
    static QString speechWav;
    static QString speechAmr;
    // A new folder for each test, since the fixture is constructed anew each time: names such as
    // call.amr can be reused, and a search for leftovers sees only this test's files.
    QTemporaryDir dir;
};
QTemporaryDir *TranscoderConversion::folder = nullptr;
std::vector<int16_t> *TranscoderConversion::speech8k = nullptr;
QString TranscoderConversion::speechWav;
QString TranscoderConversion::speechAmr;

TEST_F(TranscoderConversion, WavToAmrWithTheProgramsCommandLine) {
    const QString out = Path("call.amr");
    const ProcessResult r = RunTranscoder(ToAmrArgs(speechWav, out));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // 7.95 kbit/s frames (type 5), one per 20 ms of the source, the last padded.
    const AmrFrames frames = ParseAmr(ReadAll(out));
    ASSERT_TRUE(frames.validMagic);
    ASSERT_TRUE(frames.wellFormed);
    // 160 samples are 20 ms at 8000 Hz, and the division rounds up: 8000 samples give 50 frames,
    // 8001 give 51.
    EXPECT_EQ(frames.count, static_cast<int>((speech8k->size() + 159) / 160));
    EXPECT_TRUE(std::all_of(frames.types.begin(), frames.types.end(), [](int t) { return t == 5; }));

    const ProbeInfo probe = Probe(out);
    EXPECT_EQ(probe.formatName, "amr");
    EXPECT_EQ(probe.codecName, "amr_nb");
    EXPECT_EQ(probe.sampleRate, 8000);
    EXPECT_EQ(probe.channels, 1);

    // An independent decoder hears the same speech.
    const std::vector<int16_t> decoded = DecodeWithFfmpeg(out, 8000);
    // Each frame decodes to 160 samples, the padding of the last one included, so this can exceed
    // the source's length by up to 159.
    EXPECT_EQ(decoded.size(), static_cast<size_t>(frames.count) * 160);
    EXPECT_GT(BestCorrelation(*speech8k, decoded, 200), 0.75);
}

TEST_F(TranscoderConversion, AmrBitrateIsTheNearestModeNotAboveTheAskedOne) {
    struct Case {
        QString bitRate; // empty: no -ab
        int frameType;
    };
    // Small numbers are read as kbit/s and large ones as bit/s. 7949 just misses the 7950 mode and
    // drops to 7.40 kbit/s, type 4; 5 lies below 5.15 and gives 4.75, type 0. Below the lowest
    // mode the lowest is used (4), above the highest the highest (64k), which is also the choice
    // without -ab.
    const Case cases[] = {{"", 7},      {"8", 5},     {"8k", 5}, {"7950", 5}, {"7949", 4}, {"12.2", 7},
                          {"10200", 6}, {"5.15k", 1}, {"5", 0},  {"4", 0},    {"64k", 7}};
    for (const Case &c : cases) {
        const QString out = Path("mode.amr");
        QStringList args{"-y", "-i", speechWav};
        if (!c.bitRate.isEmpty())
            args << "-ab" << c.bitRate;
        // No -f or -acodec here: the format follows from the file name's extension. The same file
        // is overwritten for each case, which -y allows.
        args << out;
        const ProcessResult r = RunTranscoder(args);
        ASSERT_EQ(r.exitCode, 0) << c.bitRate.toStdString() << ": " << r.err.toStdString();
        const AmrFrames frames = ParseAmr(ReadAll(out));
        ASSERT_TRUE(frames.wellFormed) << c.bitRate.toStdString();
        // all_of is true for an empty list, so a file without frames would otherwise pass.
        ASSERT_FALSE(frames.types.empty());
        EXPECT_TRUE(std::all_of(frames.types.begin(), frames.types.end(), [&](int t) { return t == c.frameType; }))
            << "-ab " << c.bitRate.toStdString() << " gave frame type " << frames.types.front();
    }
}

TEST_F(TranscoderConversion, AmrToEveryOutputFormat) {
    struct Case {
        QString extension;
        QString formatName;
        QString codecName;
        double minCorrelation; // against the AMR file as ffmpeg decodes it
    };
    // The floor follows the codec's loss: PCM adds practically none, the low-rate RealAudio speech
    // codec the most.
    const Case cases[] = {
        {"mp3", "mp3", "mp3", 0.95},    {"wav", "wav", "pcm_s16le", 0.99}, {"wma", "asf", "wmav2", 0.95},
        {"ogg", "ogg", "vorbis", 0.95}, {"rm", "rm", "ra_144", 0.85},
    };
    // Comparing with the decoded AMR rather than the original speech leaves the loss of the first
    // AMR encoding out of the measurement.
    const std::vector<int16_t> reference = DecodeWithFfmpeg(speechAmr, 8000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extension.toStdString());
        const QString out = Path("call." + c.extension);
        const ProcessResult r = RunTranscoder({"-y", "-i", speechAmr, out});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const ProbeInfo probe = Probe(out);
        EXPECT_EQ(probe.formatName, c.formatName);
        EXPECT_EQ(probe.codecName, c.codecName);
        EXPECT_EQ(probe.sampleRate, 8000); // an 8 kHz recording stays 8 kHz
        EXPECT_EQ(probe.channels, 1);
        const std::vector<int16_t> decoded = DecodeWithFfmpeg(out, 8000);
        EXPECT_NEAR(Seconds(decoded, 8000), Seconds(reference, 8000), 0.1);
        EXPECT_GT(BestCorrelation(reference, decoded, 1200), c.minCorrelation);
        if (c.extension == "mp3") { // far above the AMR's 7.95 kbit/s, not FFmpeg's 8 kbit/s default
            EXPECT_GE(probe.bitRate, 32000);
        }
    }
}

// However short, an MP3 we write is identified by its content alone, as a
// copy without its extension shows: libavformat's probe rates it above the
// score of a chance match in another format (ffprobe warns of a low score
// otherwise, and a tie leaves the file unidentified), and it decodes to the
// length of its source, the frames that lengthen a short one being declared
// as padding.
TEST_F(TranscoderConversion, ShortMp3IsIdentifiedByItsContent) {
    struct Case {
        bool fromAmr; // else from the WAV itself
        int rate;
        double seconds;
    };
    // At the MPEG-1 rates (1152 samples a frame) the shortest clips need
    // more silent frames than the LAME tag's padding field can declare.
    const Case cases[] = {{true, 8000, 0.02},   {true, 8000, 0.16},   {true, 8000, 0.5},    {true, 8000, 3.0},
                          {false, 8000, 0.02},  {false, 8000, 0.16},  {false, 8000, 0.5},   {false, 8000, 3.0},
                          {false, 22050, 0.02}, {false, 22050, 0.16}, {false, 16000, 0.05}, {false, 32000, 0.02},
                          {false, 44100, 0.02}, {false, 44100, 0.05}, {false, 48000, 0.02}, {false, 48000, 0.08}};
    for (const Case &c : cases) {
        SCOPED_TRACE((c.fromAmr ? "AMR " : "WAV ") + std::to_string(c.rate) + " Hz, " + std::to_string(c.seconds) +
                     " s");
        const QString wav = Path("clip.wav");
        WriteWav(wav, SynthesizeVoice(c.rate, c.seconds), c.rate, 1);
        QString source = wav;
        if (c.fromAmr) {
            source = Path("clip.amr");
            const ProcessResult r = RunTranscoder(ToAmrArgs(wav, source));
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        }
        const int rate = c.fromAmr ? 8000 : c.rate;
        const std::vector<int16_t> expected = DecodeWithFfmpeg(source, rate);
        ASSERT_FALSE(expected.empty());

        const QString mp3 = Path("clip.mp3");
        const ProcessResult r = RunTranscoder({"-y", "-i", source, mp3});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString bare = Path("clip");
        QFile::remove(bare);
        ASSERT_TRUE(QFile::copy(mp3, bare));

        const ProcessResult probe = RunProgram(
            "ffprobe", {"-v", "warning", "-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", bare});
        ASSERT_EQ(probe.exitCode, 0) << probe.err.toStdString();
        EXPECT_EQ(probe.out.trimmed(), QByteArray("mp3"));
        EXPECT_FALSE(probe.err.contains("low score")) << probe.err.toStdString();
        EXPECT_EQ(Probe(bare).sampleRate, rate);
        const std::vector<int16_t> decoded = DecodeWithFfmpeg(bare, rate);
        EXPECT_NEAR(static_cast<double>(decoded.size()), static_cast<double>(expected.size()), rate / 1000.0)
            << "samples decoded against the source's";
    }
}

// A RealMedia output states its length in its headers and dates its packets,
// so players show the length and can seek (ffprobe reads both).
TEST_F(TranscoderConversion, RmOutputStatesItsLengthAndTimesItsPackets) {
    const QString out = Path("call.rm");
    const ProcessResult r = RunTranscoder({"-y", "-i", speechAmr, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const double input = Seconds(DecodeWithFfmpeg(speechAmr, 8000), 8000);
    const ProcessResult probe =
        RunProgram("ffprobe", {"-v", "error", "-show_entries", "format=duration:stream=duration:packet=pts_time", "-of",
                               "default=noprint_wrappers=1", out});
    ASSERT_EQ(probe.exitCode, 0) << probe.err.toStdString();
    std::vector<double> durations, times;
    // Lines read key=value; the empty one at the end has no pair and is skipped. Only two keys
    // were asked for, so what is not a duration is a packet time. A value that is no number
    // becomes 0 and fails the checks below.
    for (const QByteArray &line : probe.out.split('\n')) {
        const QList<QByteArray> pair = line.trimmed().split('=');
        if (pair.size() == 2)
            (pair[0] == "duration" ? durations : times).push_back(pair[1].toDouble());
    }
    constexpr double kFrame = 0.020; // one RealAudio 14.4 frame
    ASSERT_EQ(durations.size(), 2u) << "the file's and the stream's duration";
    // The last frame is padded to its full 20 ms, so the stated length may differ from the input's
    // by up to one frame.
    for (double duration : durations)
        EXPECT_NEAR(duration, input, kFrame + 0.001);
    // More than 100 packets are over 2 s of sound, so the spacing check below cannot pass on a
    // nearly empty list.
    ASSERT_GT(times.size(), 100u);
    for (std::size_t i = 1; i < times.size(); ++i)
        ASSERT_NEAR(times[i] - times[i - 1], kFrame, 0.0015) << "packet " << i;
    // A packet's time is its start, so the last one must end where the file does: a start at 3.980
    // s means a length of 4.000 s.
    EXPECT_NEAR(times.back() + kFrame, durations[0], 0.0015);
}

// Inputs of many kinds, made by the ffmpeg tool from the speech, become AMR.
TEST_F(TranscoderConversion, EveryReadableInputBecomesAmr) {
    struct Case {
        QString name;
        QStringList ffmpegArgs; // between the input and the output file
    };
    // The test picture runs without end, so the video cases need -shortest to stop with the
    // speech. 128x96 is one of the few picture sizes H.263 allows.
    const QStringList video{"-f", "lavfi", "-i", "testsrc=size=128x96:rate=5"};
    const Case cases[] = {
        {"stereo44.mp3", {"-ar", "44100", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k"}},
        {"vorbis.ogg", {"-ar", "22050", "-c:a", "libvorbis"}},
        {"flac.ogg", {"-c:a", "flac"}},
        {"speex.ogg", {"-ar", "16000", "-c:a", "libspeex"}},
        {"voice.wma", {"-ar", "16000", "-c:a", "wmav2", "-b:a", "32k"}},
        {"voice.rm", {"-c:a", "real_144"}},
        {"voice.flac", {"-ar", "48000", "-ac", "2"}},
        {"clip.m4a", {"-c:a", "aac", "-ar", "16000"}},
        {"clip.mp4", {"-c:v", "mpeg4", "-c:a", "aac", "-ar", "16000", "-shortest"}},
        {"clip.3gp", {"-c:v", "h263", "-c:a", "aac", "-ar", "16000", "-shortest"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString source = Path(c.name);
        QStringList args{"-v", "error", "-y", "-i", speechWav};
        // Rebuilt rather than extended, because the picture source is an input of its own with its
        // options before it.
        if (c.name.endsWith(".mp4") || c.name.endsWith(".3gp"))
            args = QStringList{"-v", "error", "-y"} + video + QStringList{"-i", speechWav};
        args << c.ffmpegArgs << source;
        const ProcessResult made = RunProgram("ffmpeg", args);
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();

        const QString out = Path(c.name + ".amr");
        const ProcessResult r = RunTranscoder(ToAmrArgs(source, out));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const ProbeInfo probe = Probe(out);
        EXPECT_EQ(probe.codecName, "amr_nb");
        EXPECT_EQ(probe.sampleRate, 8000);
        EXPECT_EQ(probe.channels, 1);
        const std::vector<int16_t> decoded = DecodeWithFfmpeg(out, 8000);
        EXPECT_NEAR(Seconds(decoded, 8000), Seconds(*speech8k, 8000), 0.15);
        // Lower than for a direct conversion: most of these inputs have already been through one
        // lossy codec before the AMR encoder.
        EXPECT_GT(BestCorrelation(*speech8k, decoded, 1200), 0.6);
    }
}

// AMR-WB has no encoder in the ffmpeg tool; this file is built by hand:
// "#!AMR-WB\n" and 6.60 kbit/s frames whose bits are pseudo-random.
TEST_F(TranscoderConversion, AmrWideBandInputIsRead) {
    QByteArray file("#!AMR-WB\n");
    // A fixed seed makes the same file on every run; the unsigned arithmetic wraps by definition.
    uint32_t seed = 12345;
    const int frames = 150; // 3 s
    for (int f = 0; f < frames; ++f) {
        file.append(char(0x04)); // frame type 0, quality bit set
        // A 6.60 kbit/s frame has 132 bits, which fill 17 bytes after the header.
        for (int i = 0; i < 17; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            file.append(static_cast<char>(seed >> 24));
        }
    }
    const QString source = Path("wide.awb");
    {
        // The enclosing block closes the file, and so flushes it, before the transcoder reads it.
        QFile out(source);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    const QString out = Path("wide.amr");
    const ProcessResult r = RunTranscoder(ToAmrArgs(source, out));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const AmrFrames amr = ParseAmr(ReadAll(out));
    ASSERT_TRUE(amr.wellFormed);
    // Both codecs use 20 ms frames, so the count carries over; resampling from 16 to 8 kHz may
    // shift the end by one frame.
    EXPECT_NEAR(amr.count, frames, 1);
}

// Format 0, 96 ticks a quarter note at 120 bpm: C4 and E4, one second each.
bool WriteTwoNoteTune(const QString &path) {
    // Every event starts with its delay in ticks, seven bits a byte: 81 40 is 128 + 64 = 192
    // ticks, two quarter notes, one second. No tempo event is written, so the MIDI default of 120
    // bpm applies.
    const QByteArray track = QByteArray::fromHex("00903c64"           // note on C4
                                                 "8140803c00"         // +192: note off
                                                 "009040648140804000" // E4 on, +192 off
                                                 "00ff2f00");         // end of track
    // The file header (format 0, one track, 0x60 = 96 ticks) and the track's tag, which the track
    // length must follow.
    QByteArray smf = QByteArray::fromHex("4d546864000000060000000100604d54726b");
    const int length = static_cast<int>(track.size());
    // Big-endian, as MIDI files require: the 22 bytes of this track become 00 00 00 16.
    smf.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    smf.append(track);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(smf) == smf.size();
}

// MIDI on both sides goes through the same pipeline: a MIDI file is rendered
// and encoded, and a recording's melody is written as a MIDI file.
TEST_F(TranscoderConversion, MidiInAndOut) {
    const QString midiIn = Path("tune.mid");
    ASSERT_TRUE(WriteTwoNoteTune(midiIn));
    const QString rendered = Path("tune.amr");
    ProcessResult r = RunTranscoder(ToAmrArgs(midiIn, rendered));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const std::vector<int16_t> sound = DecodeWithFfmpeg(rendered, 8000);
    // Only a lower bound: the two notes last 2 s, and their sound may ring on after the last note
    // off.
    EXPECT_GE(Seconds(sound, 8000), 1.9);
    double energy = 0;
    for (int16_t s : sound)
        energy += double(s) * s;
    // The root mean square of the samples, so silence of the right length fails. The max avoids a
    // division by zero when nothing was decoded; the result is then 0 and fails as well.
    EXPECT_GT(std::sqrt(energy / std::max<size_t>(sound.size(), 1)), 100.0) << "the notes are heard";

    const QString melody = Path("melody.midi");
    r = RunTranscoder({"-y", "-i", speechAmr, melody});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(ReadAll(melody).startsWith("MThd"));
    // Neither job may leave a hidden partial file beside its output.
    EXPECT_TRUE(HiddenFiles(dir.path()).isEmpty());
}

// The MIDI libraries (and all they bring) are loaded by the MIDI jobs
// alone, each by the job that uses it, as the dynamic loader reports.
TEST_F(TranscoderConversion, OnlyMidiJobsLoadTheMidiLibraries) {
    const QString tune = Path("tune.mid");
    ASSERT_TRUE(WriteTwoNoteTune(tune));
    struct Case {
        const char *name;
        QStringList args;
        bool synthesizer, detector;
    } cases[] = {
        {"AMR to MP3", {"-y", "-i", speechAmr, Path("speech.mp3")}, false, false},
        {"WAV to AMR", ToAmrArgs(speechWav, Path("speech.amr")), false, false},
        {"AMR to MIDI", {"-y", "-i", speechAmr, Path("melody.mid")}, false, true},
        {"MIDI to AMR", ToAmrArgs(tune, Path("tune.amr")), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Makes the glibc loader write each library it loads to standard error, where r.err
        // collects it. Only the child process gets the variable.
        environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        process.setProcessEnvironment(environment);
        process.start(TranscoderPath(), c.args);
        ASSERT_TRUE(process.waitForStarted());
        const ProcessResult r = FinishProcess(process);
        // The loader's report makes standard error long, so only its end, where a failure's reason
        // stands, is shown.
        ASSERT_EQ(r.exitCode, 0) << r.err.right(500).toStdString();
        // Without this, a loader that reports nothing would satisfy every case that expects a
        // library to be absent.
        ASSERT_TRUE(r.err.contains("file=libavcodec")) << "the loader reports what it loads";
        EXPECT_EQ(r.err.contains("file=libfluidsynth"), c.synthesizer);
        EXPECT_EQ(r.err.contains("file=libaubio"), c.detector);
    }
}

} // namespace
