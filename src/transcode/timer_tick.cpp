// Not built yet.
#include "app/amr_form.h"
void TAMRForm::TimerTimer(QObject *) {}
