// Not built yet.
#include "app/amr_form.h"
void TAMRForm::PlayToolButtonClick(QObject *) {}
void TAMRForm::PauseToolButtonClick(QObject *) {}
