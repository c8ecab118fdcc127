// Program entry: the application object, the main window, the event loop.
#include "app/amr_form.h"
#include "app/sibrelo_application.h"
#include "app/termination_signals.h"

#include <memory>

int main(int argc, char **argv) {
    SibreloApplication app(argc, argv);
    auto form = std::make_unique<TAMRForm>();
    AMRForm = form.get();
    CloseOnTerminationSignals(form.get());
    form->show();
    const int code = app.exec();
    // Destroying the window runs the shutdown.
    form.reset();
    AMRForm = nullptr;
    return code;
}
