// Not built yet.
#include "app/amr_form.h"
#include "transcode/transcoder_command.h"
QStringList PlainDecodeCommand(const QString &, const QString &, const QString &) { return {}; }
QStringList ToAmrCommand(const QString &, const QString &, const QString &) { return {}; }
bool TAMRForm::DecoderFilesExist() const { return false; }
