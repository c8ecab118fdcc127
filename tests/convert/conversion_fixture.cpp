// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion_fixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>
#include <cmath>
#include <numbers>

// Has ffprobe print the first audio stream's properties as key=value lines and picks out four of
// them; the length comes from DecodedSeconds. When ffprobe does not start, times out or fails, the
// Probe comes back as constructed.
Probe ProbeFile(const QString &path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                              "format=format_name:stream=codec_name,sample_rate,channels", "-of",
                                              "default=noprint_wrappers=1", path});
    Probe probe;
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitStatus() != QProcess::NormalExit || ffprobe.exitCode() != 0)
        return probe;
    for (const QString &line : QString::fromUtf8(ffprobe.readAllStandardOutput()).split(u'\n')) {
        // Splits at the first equals sign, so sample_rate=8000 gives the key sample_rate and the
        // value 8000, and a value may itself contain an equals sign. The empty piece after the
        // last newline matches no key.
        const QString key = line.section(u'=', 0, 0);
        const QString value = line.section(u'=', 1).trimmed();
        if (key == u"format_name")
            probe.format = value;
        else if (key == u"codec_name")
            probe.codec = value;
        else if (key == u"sample_rate")
            probe.sampleRate = value.toInt();
        else if (key == u"channels")
            probe.channels = value.toInt();
    }
    probe.seconds = DecodedSeconds(path);
    return probe;
}

// Decodes the whole file to raw samples and works out the length from their number. Returns 0 on
// failure, so a file that cannot be decoded looks the same as one without sound.
double DecodedSeconds(const QString &path) {
    // Decoding, not the container's header: some containers (RealMedia)
    // carry no duration at all.
    QProcess ffmpeg;
    // The output format is fixed to 16-bit mono at 8000 Hz whatever the source is, which makes the
    // byte count a measure of time. The option -nostdin keeps ffmpeg from waiting for input.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-nostdin", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "8000", "-"});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return 0;
    // One second is 8000 samples of 2 bytes, so 24000 bytes mean 1.5 seconds.
    return static_cast<double>(ffmpeg.readAllStandardOutput().size()) / (8000 * 2);
}

// Builds a complete WAV file in memory: a 44-byte header, then a voice-like tone that varies in
// pitch and loudness. For 16000 Hz and 1.5 seconds that is 24000 frames and 48000 data bytes.
QByteArray MakeToneWav(int sampleRate, double seconds) {
    const auto frames = static_cast<uint32_t>(sampleRate * seconds);
    const uint32_t dataBytes = frames * 2;
    QByteArray wav;
    // WAV numbers are little-endian, so both helpers convert explicitly and the bytes do not
    // depend on the machine.
    auto put32 = [&wav](uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto put16 = [&wav](uint16_t v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 36 header bytes that follow it plus
    // the data, 48036 in the example.
    put32(36 + dataBytes);
    wav.append("WAVEfmt ");
    // Length of the format chunk's body, which is the fields from the PCM tag to the bits per
    // sample.
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(static_cast<uint32_t>(sampleRate));
    // Bytes per second: the rate times 2 bytes per mono frame. The next two fields, 2 bytes per
    // frame and 16 bits per sample, must agree with it.
    put32(static_cast<uint32_t>(sampleRate) * 2);
    put16(2);
    put16(16);
    wav.append("data");
    put32(dataBytes);
    double phase = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // The pitch swings between 120 and 240 Hz, one and a half times a second.
        const double pitch = 180 + 60 * std::sin(2 * std::numbers::pi * 1.5 * t);
        // The phase is summed sample by sample because the pitch changes; multiplying the current
        // pitch by the time would bend the tone and give other frequencies.
        phase += 2 * std::numbers::pi * pitch / sampleRate;
        const double syllables = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 4 * t);
        const double sample = syllables * (0.6 * std::sin(phase) + 0.25 * std::sin(3 * phase));
        // The loudness factor is at most 1 and the two sines at most 0.85 together, so the peak
        // stays within 10200 and fits 16 bits. The cast through int16_t keeps the sign bits of
        // negative samples.
        put16(static_cast<uint16_t>(static_cast<int16_t>(sample * 12000)));
    }
    return wav;
}

// Runs the built program with the arguments passed as a list, so no shell splits or unquotes them.
// True means that it ended normally with code 0 within 60 seconds.
bool RunBuiltTranscoder(const QStringList &arguments, QString *output) {
    QProcess transcoder;
    transcoder.setProcessChannelMode(QProcess::MergedChannels);
    transcoder.start(BuiltProgramDir() + QStringLiteral("Sibrelo.dll"), arguments);
    const bool finished = transcoder.waitForFinished(60000);
    // The output is handed over on failure too, so that callers can report it; a null pointer
    // means that it is not wanted.
    if (output)
        *output = QString::fromUtf8(transcoder.readAll());
    return finished && transcoder.exitStatus() == QProcess::NormalExit && transcoder.exitCode() == 0;
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray ReadAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Takes a snapshot of the form's four job fields; ApplyTo writes such a set back in the same
// order.
JobFields JobFields::Of(const TAMRForm &form) {
    return {form.FOutFile, form.FDecodeIndex, form.FConvertFromAMR, form.FConvertToAMR};
}

void JobFields::ApplyTo(TAMRForm &form) const { form.SetJobFields(outFile, decodeIndex, fromAmr, toAmr); }

// Lets GoogleTest print the fields readably when a comparison fails.
std::ostream &operator<<(std::ostream &out, const JobFields &f) {
    return out << "{outFile=\"" << f.outFile.toStdString() << "\", decodeIndex=" << f.decodeIndex
               << ", fromAmr=" << f.fromAmr << ", toAmr=" << f.toAmr << '}';
}

// Recognisable values for a job that came before: a path that should not exist, an index of 7 and
// both directions set at once. Fields that a command leaves alone can be told from those it sets.
JobFields EarlierJobFields() { return {QStringLiteral("/nonexistent/earlier job.mp3"), 7, true, true}; }

// Lists the 16 conversion commands, eight from AMR and eight to AMR; MP3 and WAV appear twice per
// direction, as button and as menu item. The flag is true for conversions from AMR, and the
// extension and filter are those of the other format.
const std::vector<ConvertCommand> &AllConvertCommands() {
    const QString mp3 = QStringLiteral("MP3 Files (*.mp3)|*.mp3");
    const QString wav = QStringLiteral("WAV Files (*.wav)|*.wav");
    const QString wma = QStringLiteral("WMA Files (*.wma)|*.wma");
    const QString ogg = QStringLiteral("OGG Files (*.ogg)|*.ogg");
    const QString rm = QStringLiteral("RM Files (*.rm)|*.rm");
    const QString mid = QStringLiteral("MIDI Files (*.mid)|*.mid");
    // Built on the first call and kept, so the returned reference stays valid. The lambdas take
    // the form as an argument and capture nothing, so one table serves the new form of each test.
    static const std::vector<ConvertCommand> commands = {
        {"AMRtoMP3ToolButton", [](TAMRForm &f) { f.AMRtoMP3ToolButton->click(); }, true, ".mp3", mp3},
        {"AMRtoMP31", [](TAMRForm &f) { f.AMRtoMP31->trigger(); }, true, ".mp3", mp3},
        {"AMRtoWAVToolButton", [](TAMRForm &f) { f.AMRtoWAVToolButton->click(); }, true, ".wav", wav},
        {"AMRtoWAV1", [](TAMRForm &f) { f.AMRtoWAV1->trigger(); }, true, ".wav", wav},
        {"AMRtoWMA1", [](TAMRForm &f) { f.AMRtoWMA1->trigger(); }, true, ".wma", wma},
        {"AMRtoOGG1", [](TAMRForm &f) { f.AMRtoOGG1->trigger(); }, true, ".ogg", ogg},
        {"AMRtoRM1", [](TAMRForm &f) { f.AMRtoRM1->trigger(); }, true, ".rm", rm},
        {"AMRtoMIDI1", [](TAMRForm &f) { f.AMRtoMIDI1->trigger(); }, true, ".mid", mid},
        {"MP3toAMRToolButton", [](TAMRForm &f) { f.MP3toAMRToolButton->click(); }, false, ".mp3", mp3},
        {"MP3toAMR1", [](TAMRForm &f) { f.MP3toAMR1->trigger(); }, false, ".mp3", mp3},
        {"WAVtoAMRToolButton", [](TAMRForm &f) { f.WAVtoAMRToolButton->click(); }, false, ".wav", wav},
        {"WAVtoAMR1", [](TAMRForm &f) { f.WAVtoAMR1->trigger(); }, false, ".wav", wav},
        {"WMAtoAMR1", [](TAMRForm &f) { f.WMAtoAMR1->trigger(); }, false, ".wma", wma},
        {"OGGtoAMR1", [](TAMRForm &f) { f.OGGtoAMR1->trigger(); }, false, ".ogg", ogg},
        {"RMtoAMR1", [](TAMRForm &f) { f.RMtoAMR1->trigger(); }, false, ".rm", rm},
        {"MIDItoAMR1", [](TAMRForm &f) { f.MIDItoAMR1->trigger(); }, false, ".mid", mid},
    };
    return commands;
}

// The wording must match the program's question exactly. The path goes in as it is, even when it
// contains quotes itself.
QString OverwriteQuestion(const QString &target) {
    return QStringLiteral("The AMR file \"") + target + QStringLiteral("\" exists, do you want to overwrite it?");
}

QString NotExists(const QString &source) { return QStringLiteral("Not exists \"") + source + u'"'; }

// Shared by the tests of the suite: made once in SetUpTestSuite and used as sources for copies.
QTemporaryDir *ConversionTest::media = nullptr;
QString ConversionTest::fixtureWav;
QString ConversionTest::fixtureAmr;
QString ConversionTest::fixtureMp3;
QString ConversionTest::fixtureError;

// Writes the WAV, then has the built transcoder make the AMR and MP3 from it. A failure is stored
// in fixtureError, and SetUp then fails each test with that text.
void ConversionTest::SetUpTestSuite() {
    media = new QTemporaryDir;
    fixtureWav = media->filePath(QStringLiteral("voice.wav"));
    fixtureAmr = media->filePath(QStringLiteral("voice.amr"));
    fixtureMp3 = media->filePath(QStringLiteral("voice.mp3"));
    QFile wav(fixtureWav);
    if (!wav.open(QIODevice::WriteOnly) || wav.write(MakeToneWav(16000, 1.5)) < 0) {
        fixtureError = QStringLiteral("cannot write ") + fixtureWav;
        return;
    }
    // Closing flushes the data, so the transcoder reads a complete file.
    wav.close();
    QString output;
    // The second run is skipped when the first fails, so output holds the messages of the run that
    // went wrong.
    if (!RunBuiltTranscoder({"-y", "-i", fixtureWav, "-ac", "1", "-ab", "8", "-ar", "8000", "-f", "amr", "-acodec",
                             "amr_nb", fixtureAmr},
                            &output) ||
        !RunBuiltTranscoder({"-y", "-i", fixtureWav, fixtureMp3}, &output))
        fixtureError = QStringLiteral("the built transcoder did not make the fixtures: ") + output;
}

void ConversionTest::TearDownTestSuite() {
    // Deleting the QTemporaryDir also removes the fixture files in it.
    delete media;
    media = nullptr;
}

void ConversionTest::SetUp() {
    ASSERT_TRUE(fixtureError.isEmpty()) << fixtureError.toStdString();
    ASSERT_TRUE(work.isValid());
    // Quotes, spaces and a dash in the folder name: every path must reach
    // the transcoder whole.
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("-my \"voice\" notes")));
    ASSERT_NO_THROW(program.LinkRealTranscoder());
    form = std::make_unique<TAMRForm>();
    AMRForm = form.get();
    // Start-up may report that no sound device opened; that is not ours.
    dialogs.messages.clear();
}

void ConversionTest::TearDown() {
    EXPECT_FALSE(dialogs.unexpectedDialog) << "a dialog came that the test did not expect";
    // The form is destroyed while AMRForm still points to it; the pointer is cleared right after,
    // so that it does not outlive the form.
    form.reset();
    AMRForm = nullptr;
}

QString ConversionTest::WorkPath(const QString &name) const {
    return work.path() + QStringLiteral("/-my \"voice\" notes/") + name;
}

QString ConversionTest::CopyFixture(const QString &fixture, const QString &name) const {
    QString path = WorkPath(name);
    // QFile::copy does not overwrite, so an earlier file of this name has to go first.
    QFile::remove(path);
    if (!QFile::copy(fixture, path))
        ADD_FAILURE() << "cannot copy " << fixture.toStdString();
    return path;
}

QString ConversionTest::WriteWork(const QString &name, const QByteArray &content) const {
    QString path = WorkPath(name);
    QFile file(path);
    // A short write counts as a failure too. The failure is not fatal, and the path is returned in
    // either case.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// The progress panel serves as the sign of a running job. isHidden reads the panel's own state, so
// this works although the fixture does not show the form.
bool ConversionTest::Busy() const { return !form->LogPanel->isHidden(); }

// Returns true at once when no job is running, and false when one is still running after 30
// seconds.
bool ConversionTest::WaitForJobEnd() {
    QElapsedTimer clock;
    clock.start();
    while (Busy()) {
        if (clock.elapsed() > 30000)
            return false;
        // The job's signals and timer events are delivered here; without this call the wait would
        // block them and run into its limit.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Ticking by hand only makes the one-second timer come sooner; the
        // tick's own guard keeps it from running twice at once.
        if (form->Timer->isActive())
            form->TimerTimer(form->Timer);
        // Gives the job time to work instead of spinning, since processEvents returns early when
        // nothing is pending.
        QThread::msleep(20);
    }
    return true;
}

// Without a selected row the result is an empty string.
QString ConversionTest::SelectedPath() const {
    const QTreeWidgetItem *item = form->ListView->Selected();
    return item ? FileListView::FullPath(item) : QString();
}
