// SPDX-License-Identifier: GPL-3.0-or-later
// The sixteen conversion handlers: each runs one body with its format's
// default extension and dialog filter.
#include "app/amr_form.h"

namespace {
// Feeds two shared conversion bodies from constant pairs, so a format is described once and serves
// both directions. The handlers keep no state and ignore their sender. ConvertFromAMR puts the
// pair into its save dialog, ConvertToAMR into its open dialog. Since decoding lets the target's
// extension select the output format, ext matters beyond what the dialog displays.
struct Format {
    QLatin1String ext;
    QLatin1String filter;
};
// Latin-1 views let these be compile-time constants; each call converts them to the QString
// arguments.
constexpr Format kMP3{QLatin1String(".mp3"), QLatin1String("MP3 Files (*.mp3)|*.mp3")};
constexpr Format kWAV{QLatin1String(".wav"), QLatin1String("WAV Files (*.wav)|*.wav")};
constexpr Format kWMA{QLatin1String(".wma"), QLatin1String("WMA Files (*.wma)|*.wma")};
constexpr Format kOGG{QLatin1String(".ogg"), QLatin1String("OGG Files (*.ogg)|*.ogg")};
constexpr Format kRM{QLatin1String(".rm"), QLatin1String("RM Files (*.rm)|*.rm")};
constexpr Format kMIDI{QLatin1String(".mid"), QLatin1String("MIDI Files (*.mid)|*.mid")};
} // namespace

// MP3 and WAV have two handlers in each direction; both make the same call, so a change to one
// belongs in the other.
void TAMRForm::AMRtoMP3ToolButtonClick(QObject *) { ConvertFromAMR(kMP3.ext, kMP3.filter); }
void TAMRForm::AMRtoMP31Click(QObject *) { ConvertFromAMR(kMP3.ext, kMP3.filter); }
void TAMRForm::AMRtoWAVToolButtonClick(QObject *) { ConvertFromAMR(kWAV.ext, kWAV.filter); }
void TAMRForm::AMRtoWAV1Click(QObject *) { ConvertFromAMR(kWAV.ext, kWAV.filter); }
void TAMRForm::AMRtoWMA1Click(QObject *) { ConvertFromAMR(kWMA.ext, kWMA.filter); }
void TAMRForm::AMRtoOGG1Click(QObject *) { ConvertFromAMR(kOGG.ext, kOGG.filter); }
void TAMRForm::AMRtoRM1Click(QObject *) { ConvertFromAMR(kRM.ext, kRM.filter); }
void TAMRForm::AMRtoMIDI1Click(QObject *) { ConvertFromAMR(kMIDI.ext, kMIDI.filter); }
void TAMRForm::MP3toAMRToolButtonClick(QObject *) { ConvertToAMR(kMP3.ext, kMP3.filter); }
void TAMRForm::MP3toAMR1Click(QObject *) { ConvertToAMR(kMP3.ext, kMP3.filter); }
void TAMRForm::WAVtoAMRToolButtonClick(QObject *) { ConvertToAMR(kWAV.ext, kWAV.filter); }
void TAMRForm::WAVtoAMR1Click(QObject *) { ConvertToAMR(kWAV.ext, kWAV.filter); }
void TAMRForm::WMAtoAMR1Click(QObject *) { ConvertToAMR(kWMA.ext, kWMA.filter); }
void TAMRForm::OGGtoAMR1Click(QObject *) { ConvertToAMR(kOGG.ext, kOGG.filter); }
void TAMRForm::RMtoAMR1Click(QObject *) { ConvertToAMR(kRM.ext, kRM.filter); }
void TAMRForm::MIDItoAMR1Click(QObject *) { ConvertToAMR(kMIDI.ext, kMIDI.filter); }
