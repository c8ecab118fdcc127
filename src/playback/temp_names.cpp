// Not built yet.
#include "app/amr_form.h"
QString TAMRForm::GetTempDirectory() const { return {}; }
QString TAMRForm::MakeUniqueFileName(const QString &name) const { return name; }
