// Not built yet.
#include "app/amr_form.h"
void TAMRForm::ReadPipeText(platform::PipeHandle, QString &text) { text.clear(); }
int32_t TAMRForm::PosFrom(const QString &, const QString &, int32_t) { return 0; }
int64_t TAMRForm::FileSizeOf(const QString &) { return 0; }
