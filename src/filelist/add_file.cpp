// Not built yet.
#include "app/amr_form.h"
void TAMRForm::AddFile(const QString &, bool) {}
bool TAMRForm::SelectExisting(const QString &) { return false; }
QString TAMRForm::FormatFileSize(int64_t) { return {}; }
void TAMRForm::UpdateFileCount() {}
