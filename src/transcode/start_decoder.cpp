// Not built yet.
#include "app/amr_form.h"
void TAMRForm::StartDecoder(const QStringList &) {}
