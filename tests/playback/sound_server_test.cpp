// SPDX-License-Identifier: GPL-3.0-or-later
// Play through a real sound server: a PulseAudio server of the test's own
// (a null sink, a private socket) that SDL finds by its ordinary driver
// choice. The sink's monitor is recorded and compared with the decoded
// copy; the server is ended while a row plays and started again.
#include "audio_fixtures.h"

#include "app/amr_form.h"
#include "platform/audio_test_hooks.h"
#include "support/private_server.h"
#include "support/scripted_dialogs.h"
#include "support/temp_program_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr char kSink[] = "sibrelo_test";

// A PulseAudio server with one float null sink at the layer's rate (so what
// the sink gets is what the layer mixed, bit for bit) that never rewinds (a
// rewind would take back from its monitor what it had recorded of a stream's
// first moments), reached only through
// the socket in its private folder; nothing is loaded from the user's or the
// system's start-up script, and it never ends by itself when idle.
class SoundServer {
public:
    bool Start() {
        return server.Start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--realtime=no"),
             QStringLiteral("--high-priority=no"), QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
             QStringLiteral("module-null-sink sink_name=%1 format=float32le rate=%2 channels=2 norewinds=1")
                 .arg(QLatin1String(kSink))
                 .arg(kRate),
             QStringLiteral("-L"),
             QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(Socket())},
            QStringLiteral("native"));
    }
    void Stop() { server.Stop(); }
    QString Socket() const { return server.RuntimeDir() + QStringLiteral("/native"); }
    QString Address() const { return QStringLiteral("unix:") + Socket(); }
    QString Output() { return server.Output(); }
    QList<std::pair<QString, QString>> UserFolders() const { return server.UserFolders(); }

private:
    PrivateServer server;
};

// parec on the sink's monitor, writing raw stereo float samples.
class MonitorRecording {
public:
    MonitorRecording(const SoundServer &server, const QString &path) : file(path) {
        recorder.setStandardOutputFile(path);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[variable, folder] : server.UserFolders())
            env.insert(variable, folder);
        recorder.setProcessEnvironment(env);
        recorder.start(QStringLiteral("parec"),
                       {QStringLiteral("--server=") + server.Address(),
                        QStringLiteral("--device=%1.monitor").arg(kSink), QStringLiteral("--raw"),
                        QStringLiteral("--format=float32le"), QStringLiteral("--rate=%1").arg(kRate),
                        QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")});
    }
    ~MonitorRecording() { Stop(); }
    // True once the monitor's samples flow into the file (a null sink plays
    // silence while nothing plays).
    bool Flowing() {
        return WaitFor([this] { return QFileInfo(file).size() > 0 || recorder.state() == QProcess::NotRunning; },
                       std::chrono::seconds(5)) &&
               recorder.state() == QProcess::Running;
    }
    // Waits until the given seconds more have been recorded, however long
    // that takes on a busy machine (20 s at most), with the event loop
    // running.
    bool Recorded(double seconds) {
        const qint64 frameBytes = 2 * qint64(sizeof(float));
        const qint64 wanted = QFileInfo(file).size() + qint64(seconds * kRate) * frameBytes;
        return WaitFor([&] { return QFileInfo(file).size() >= wanted || recorder.state() == QProcess::NotRunning; }) &&
               QFileInfo(file).size() >= wanted;
    }
    // Waits (at most 5 s) until the last 0.3 s recorded are silence: what
    // was played has all come through the server.
    bool Drained() {
        return WaitFor(
            [this] {
                const qint64 tailBytes = qint64(0.3 * kRate) * 2 * qint64(sizeof(float));
                QFile recorded(file);
                if (!recorded.open(QIODevice::ReadOnly) || recorded.size() < tailBytes ||
                    !recorded.seek(recorded.size() - tailBytes))
                    return false;
                const QByteArray tail = recorded.read(tailBytes);
                return tail.size() == tailBytes && tail.count('\0') == tail.size();
            },
            std::chrono::seconds(5));
    }
    // Ends parec (by its process id) and answers the left channel recorded.
    std::vector<float> Finish() {
        Stop();
        const std::vector<float> stereo = ReadSamples(file);
        std::vector<float> left;
        for (size_t i = 0; i + 1 < stereo.size(); i += 2)
            left.push_back(stereo[i]);
        return left;
    }

private:
    void Stop() {
        if (recorder.state() == QProcess::NotRunning)
            return;
        recorder.terminate();
        if (!recorder.waitForFinished(5000)) {
            recorder.kill();
            recorder.waitForFinished();
        }
    }
    QString file;
    QProcess recorder;
};

// The decoded copy decoded again, independently (the ffmpeg tool), at the
// sink's rate: the left channel.
std::vector<float> DecodeReference(const QString &mp3, const QString &rawPath) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-i", mp3, "-f", "f32le", "-ac",
                                            "2", "-ar", QString::number(kRate), rawPath});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return {};
    const std::vector<float> stereo = ReadSamples(rawPath);
    std::vector<float> left;
    for (size_t i = 0; i + 1 < stereo.size(); i += 2)
        left.push_back(stereo[i]);
    return left;
}

// How a recording lines up with the decoded sound.
struct LineUp {
    long start = -1;     // where in the decoded sound the recording's first sound lies
    long end = -1;       // and where its last placed sound ends
    long skipped = 0;    // decoded samples missing between the placed pieces
    double placed = 0;   // the share of the recording's pieces found, sample for sample, in the decoded sound
    bool inOrder = true; // no piece lies before the one heard earlier
};

// The recording is placed in pieces of 50 ms.
constexpr long kPiece = kRate / 20;
// A silence this long is a pause, or a gap where the server ran dry; a
// rising tone never holds so many exact zeros.
constexpr size_t kGap = 64;

// Normalised correlation of a with b from offset on; 0 where they share nothing.
double Correlation(const float *a, size_t n, const std::vector<float> &b, long offset) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n && offset + long(i) < long(b.size()); ++i) {
        if (offset + long(i) < 0)
            continue;
        const float y = b[size_t(offset) + i];
        ab += double(a[i]) * y;
        aa += double(a[i]) * a[i];
        bb += double(y) * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The recording with every run of digital silence longer than kGap samples
// taken out.
std::vector<float> WithoutSilences(const std::vector<float> &recorded) {
    std::vector<float> heard;
    size_t zeros = 0;
    for (float sample : recorded) {
        zeros = sample == 0.0f ? zeros + 1 : 0;
        heard.push_back(sample);
        if (zeros == kGap)
            heard.resize(heard.size() - kGap);
        else if (zeros > kGap)
            heard.pop_back();
    }
    return heard;
}

// Where in [from, to] of decoded a piece correlates best, above 0.999; -1
// where nowhere.
long BestPlace(const float *sound, const std::vector<float> &decoded, long from, long to) {
    long at = -1;
    double best = 0.999;
    for (long candidate = from; candidate <= to; ++candidate) {
        const double c = Correlation(sound, size_t(kPiece), decoded, candidate);
        if (c > best) {
            best = c;
            at = candidate;
        }
    }
    return at;
}

// The recording without its silences, cut into pieces, each placed where it
// matches the decoded sound (correlation above 0.999): right after the piece
// before when it goes on from there, else searched for in the quarter second
// after it (the first piece between from and to). A piece the server broke
// (what came late on a loaded machine is dropped) is left unplaced.
LineUp LineUpWith(const std::vector<float> &recorded, const std::vector<float> &decoded, long from, long to) {
    const std::vector<float> heard = WithoutSilences(recorded);
    LineUp result;
    const size_t pieces = heard.size() / size_t(kPiece);
    size_t placed = 0, unplaced = 0;
    for (size_t piece = 0; piece < pieces; ++piece) {
        const float *sound = heard.data() + piece * size_t(kPiece);
        const bool goesOn = result.end >= 0 && Correlation(sound, size_t(kPiece), decoded, result.end) > 0.999;
        const long at = goesOn ? result.end : BestPlace(sound, decoded, from, to);
        if (at < 0) {
            if (++unplaced > pieces / 10)
                break;    // too many already: no need to search on
            to += kPiece; // the next piece lies after this one
            continue;
        }
        ++placed;
        if (result.start < 0) {
            result.start = at;
        } else {
            result.inOrder = result.inOrder && at >= result.end;
            result.skipped += std::max(0L, at - result.end);
        }
        result.end = at + kPiece;
        from = result.end - 16;
        to = result.end + kRate / 4;
    }
    result.placed = pieces > 0 ? double(placed) / double(pieces) : 0.0;
    return result;
}

// The longest run of digital silence between the first and the last sound.
size_t LongestInnerSilence(const std::vector<float> &samples) {
    size_t first = 0, last = samples.size();
    while (first < last && samples[first] == 0.0f)
        ++first;
    while (last > first && samples[last - 1] == 0.0f)
        --last;
    size_t longest = 0, run = 0;
    for (size_t i = first; i < last; ++i) {
        run = samples[i] == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Where the decoded sound starts and ends (its first and past its last
// sample that is not zero).
std::pair<long, long> SoundSpan(const std::vector<float> &samples) {
    long first = 0, last = long(samples.size());
    while (first < last && samples[size_t(first)] == 0.0f)
        ++first;
    while (last > first && samples[size_t(last) - 1] == 0.0f)
        --last;
    return {first, last};
}

// Environment variables set for a test, put back as they were after it.
class SavedEnvironment {
public:
    void Set(const QString &variable, const QString &value) {
        Save(variable);
        qputenv(variable.toLocal8Bit().constData(), QFile::encodeName(value));
    }
    void Unset(const QString &variable) {
        Save(variable);
        qunsetenv(variable.toLocal8Bit().constData());
    }
    void Restore() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
        saved.clear();
    }

private:
    void Save(const QString &variable) {
        const QByteArray name = variable.toLocal8Bit();
        saved.emplace_back(name, qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData()))
                                                                             : std::nullopt);
    }
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved;
};

bool SoundCardPresent() {
    QFile cards(QStringLiteral("/proc/asound/cards"));
    return cards.open(QIODevice::ReadOnly) && !cards.readAll().contains("no soundcards");
}

class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start()) << server.Output().toStdString();
        // SDL chooses its driver as it does on a desktop: PulseAudio first
        // (a PipeWire desktop answers it through pipewire-pulse), then ALSA,
        // sndio and PipeWire. It finds a sound server in the
        // runtime folder (the test's own) or at PULSE_SERVER; its client
        // keeps its cookie in the server's folders too.
        for (const auto &[variable, folder] : server.UserFolders())
            environment.Set(variable, folder);
        environment.Set(QStringLiteral("PULSE_SERVER"), server.Address());
        environment.Unset(QStringLiteral("SDL_AUDIODRIVER"));
        environment.Set(QStringLiteral("TMPDIR"), tmp.path());
        audio_test::CloseDevice(); // the window's start opens the output afresh
        amr = files.path() + QStringLiteral("/voice.amr");
        ASSERT_TRUE(MakeChirpAmr(amr, 3.0));
    }
    void TearDown() override {
        AMRForm = nullptr;
        form.reset();
        audio_test::CloseDevice();
        environment.Restore();
    }

    // Starts the window (once the server and the environment are set), with
    // the real transcoder beside it, and plays the row's first second: the
    // transcoder decodes it, the copy plays. Answers the stream.
    HSTREAM StartAndPlayFirstSecond() {
        programDir.emplace();
        programDir->LinkRealTranscoder();
        form.emplace();
        AMRForm = &*form;
        form->AddFile(amr, true);
        form->PlayToolButtonClick(nullptr);
        if (!WaitFor([] { return PlayStream != 0; }))
            return 0;
        const HSTREAM stream = PlayStream;
        if (!WaitFor([&] { return audio_test::StreamPosition(stream) >= kRate; }, std::chrono::seconds(5)))
            return 0;
        return stream;
    }
    std::vector<float> Reference() const {
        return DecodeReference(FileListView::Detail(form->ListView->Item(0), FileListView::DecodedFileDetail),
                               files.path() + QStringLiteral("/reference.raw"));
    }

    SoundServer server;
    QTemporaryDir tmp, files;
    SavedEnvironment environment;
    QString amr;
    ScriptedDialogs dialogs;
    std::optional<TempProgramDir> programDir;
    std::optional<TAMRForm> form;
};

} // namespace

TEST_F(SoundServerTest, TheSinkGetsTheDecodedSoundAndPauseSilencesIt) {
    MonitorRecording recording(server, files.path() + QStringLiteral("/monitor.raw"));
    ASSERT_TRUE(recording.Flowing());
    const HSTREAM stream = StartAndPlayFirstSecond();
    ASSERT_NE(stream, 0u) << dialogs.Texts().join(u'\n').toStdString();
    ASSERT_GE(audio_test::StreamPosition(stream), uint64_t(kRate));

    // Paused while the sink's monitor records 0.8 s.
    form->PauseToolButtonClick(nullptr);
    const uint64_t pausedAt = audio_test::StreamPosition(stream);
    ASSERT_TRUE(recording.Recorded(0.8));
    EXPECT_EQ(audio_test::StreamPosition(stream), pausedAt);
    form->PlayToolButtonClick(nullptr);
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamState(stream) == audio_test::ChannelState::Stopped; },
                        std::chrono::seconds(10)));
    EXPECT_TRUE(recording.Drained());
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.Texts().join(u'\n').toStdString();
    const std::vector<float> recorded = recording.Finish();
    const std::vector<float> decoded = Reference();
    const auto [first, last] = SoundSpan(decoded);
    ASSERT_GT(last - first, long(2.5 * kRate));

    // The pause is a gap of silence in the recording (the device plays
    // silence while it stays open), and the stretches around it are the
    // decoded sound, sample for sample, resumed where it paused: from its
    // start to its end, in order, with nothing missing but what a loaded
    // machine's server dropped.
    EXPECT_GT(LongestInnerSilence(recorded), size_t(0.6 * kRate));
    const LineUp heard = LineUpWith(recorded, decoded, first - kRate / 10, first + kRate / 10);
    EXPECT_GT(heard.placed, 0.9);
    EXPECT_TRUE(heard.inOrder);
    // (The two decoders part in their first frames, so the first pieces may
    // be left unplaced.)
    EXPECT_NEAR(double(heard.start), double(first), 0.2 * kRate);
    EXPECT_NEAR(double(heard.end), double(last), double(kPiece));
    EXPECT_LT(heard.skipped, kRate / 10);
}

TEST_F(SoundServerTest, PlayResumesWhereTheOutputWentAwayOnceItComesBack) {
    const HSTREAM stream = StartAndPlayFirstSecond();
    ASSERT_NE(stream, 0u) << dialogs.Texts().join(u'\n').toStdString();

    // The server ends mid-play: the layer notices on its own, closes the
    // output and keeps the stream paused where the sound stopped, not
    // playing on into the dead output.
    const uint64_t beforeStop = audio_test::StreamPosition(stream);
    QElapsedTimer sinceStop;
    sinceStop.start();
    server.Stop();
    EXPECT_TRUE(WaitFor([] { return !audio_test::OutputOpen(); }, std::chrono::seconds(3)));
    const qint64 noticedMs = sinceStop.elapsed();
    EXPECT_EQ(audio_test::StreamState(stream), audio_test::ChannelState::Paused);
    const uint64_t lostAt = audio_test::StreamPosition(stream);
    EXPECT_LE(lostAt, beforeStop + FramesPlayableIn(noticedMs));

    // Play with no server says so and leaves the stream as it was (with a
    // sound card, SDL would fall back to it and play there instead).
    if (!SoundCardPresent()) {
        form->PlayToolButtonClick(nullptr);
        EXPECT_EQ(dialogs.Texts().join(u'\n').toStdString(), "Can't open the sound output.");
        EXPECT_EQ(audio_test::StreamState(stream), audio_test::ChannelState::Paused);
        EXPECT_EQ(audio_test::StreamPosition(stream), lostAt);
        dialogs.messages.clear();
    }

    // The server is back: the next Play resumes from where the sound stopped.
    ASSERT_TRUE(server.Start()) << server.Output().toStdString();
    MonitorRecording recording(server, files.path() + QStringLiteral("/monitor.raw"));
    ASSERT_TRUE(recording.Flowing());
    form->PlayToolButtonClick(nullptr);
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.Texts().join(u'\n').toStdString();
    EXPECT_EQ(audio_test::StreamState(stream), audio_test::ChannelState::Playing);
    ASSERT_TRUE(WaitFor([&] { return audio_test::StreamState(stream) == audio_test::ChannelState::Stopped; },
                        std::chrono::seconds(10)));
    EXPECT_TRUE(recording.Drained());
    const std::vector<float> recorded = recording.Finish();
    const std::vector<float> decoded = Reference();

    // What the sink got after the restart is the decoded sound from where
    // the output went away to its end.
    const LineUp heard = LineUpWith(recorded, decoded, long(lostAt) - kRate / 2, long(lostAt) + kRate / 2);
    EXPECT_GT(heard.placed, 0.9);
    EXPECT_TRUE(heard.inOrder);
    // (The two decoders' first samples differ by a few hundred.)
    EXPECT_NEAR(double(heard.start), double(lostAt), 0.02 * kRate) << "resumed elsewhere";
    EXPECT_NEAR(double(heard.end), double(SoundSpan(decoded).second), double(kPiece));
    EXPECT_LT(heard.skipped, kRate / 10);
}
