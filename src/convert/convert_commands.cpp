// Not built yet.
#include "app/amr_form.h"
void TAMRForm::ConvertFromAMR(const QString &, const QString &) {}
void TAMRForm::ConvertToAMR(const QString &, const QString &) {}
