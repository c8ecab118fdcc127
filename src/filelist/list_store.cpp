// Not built yet.
#include "app/amr_form.h"
void TAMRForm::LoadListStore() {}
void TAMRForm::SaveListStore() {}
