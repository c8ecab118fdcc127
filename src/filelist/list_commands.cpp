// Not built yet.
#include "app/amr_form.h"
void TAMRForm::AddToolButtonClick(QObject *) {}
void TAMRForm::DelToolButtonClick(QObject *) {}
