// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real main window in a temporary program directory with the built
// transcoder, a scripted user, and small audio files made for each run.

#include "app/amr_form.h"
#include "support/scripted_dialogs.h"
#include "support/temp_program_dir.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// What ffprobe reads from a file: its container and its first audio stream.
struct Probe {
    QString format;
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    double seconds = 0; // of audio decoded by ffmpeg
};
// An empty format means ffprobe could not read the file.
Probe ProbeFile(const QString &path);
// Seconds of audio that ffmpeg decodes from a file; 0 when it cannot.
double DecodedSeconds(const QString &path);

// 16-bit mono PCM WAV of a tone that glides and pulses like speech.
QByteArray MakeToneWav(int sampleRate, double seconds);

// Runs the built transcoder directly; true when it exited with 0.
bool RunBuiltTranscoder(const QStringList &arguments, QString *output = nullptr);

QByteArray ReadAll(const QString &path);

// The four fields that describe a job.
struct JobFields {
    QString outFile;
    int32_t decodeIndex = -1;
    bool fromAmr = false;
    bool toAmr = false;

    static JobFields Of(const TAMRForm &form);
    void ApplyTo(TAMRForm &form) const;
    bool operator==(const JobFields &) const = default;
};
std::ostream &operator<<(std::ostream &out, const JobFields &fields);

// Values no command would write, to show that a command left them alone.
JobFields EarlierJobFields();

// One conversion command as the user reaches it: through its control.
struct ConvertCommand {
    const char *name;
    std::function<void(TAMRForm &)> invoke;
    bool fromAmr;
    QString ext;
    QString filter;
};
// All sixteen, in the order of the Convert menu's two halves.
const std::vector<ConvertCommand> &AllConvertCommands();

class ConversionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A path in this test's own folder, whose name holds spaces and quotes.
    QString WorkPath(const QString &name) const;
    // Copies one of the made files into the work folder.
    QString CopyFixture(const QString &fixture, const QString &name) const;
    // Writes bytes into the work folder.
    QString WriteWork(const QString &name, const QByteArray &content) const;

    bool Busy() const;
    // Drives the running job to its end: pumps events and ticks the timer
    // until the progress panel hides. False after 30 s.
    [[nodiscard]] bool WaitForJobEnd();
    // The full path of the selected row, empty when none.
    QString SelectedPath() const;

    static QString fixtureWav; // 1.5 s
    static QString fixtureAmr; // made from fixtureWav by the transcoder
    static QString fixtureMp3; // the same
    static QString fixtureError;

    TempProgramDir program;
    ScriptedDialogs dialogs;
    QTemporaryDir work;
    std::unique_ptr<TAMRForm> form;

private:
    static QTemporaryDir *media;
};

inline const QString kAmrFilter = QStringLiteral("AMR Files (*.amr)|*.amr");
inline const QString kMissingDecoder = QStringLiteral("Deocder files missed, software need re-install.");
inline const QString kCantDecode = QStringLiteral("Can't decode file.");
QString OverwriteQuestion(const QString &target);
QString NotExists(const QString &source);
