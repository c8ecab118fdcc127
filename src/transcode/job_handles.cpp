#include "transcode/job_handles.h"

#include "app/amr_form.h"

void TerminateRunningChild(TAMRForm &form) {
    if (form.FProcessInfo.hProcess == 0)
        return;
    try {
        uint32_t code = 0;
        if (platform::GetExitCodeProcess(form.FProcessInfo.hProcess, code) && code == platform::STILL_ACTIVE)
            platform::TerminateProcess(form.FProcessInfo.hProcess, 0);
    } catch (...) {
    }
}

void ReleaseJobHandles(TAMRForm &form) {
    for (platform::PipeHandle *end : {&form.FReadPipe, &form.FWritePipe, &form.FInputRead, &form.FInputWrite}) {
        platform::ClosePipe(*end);
        *end = 0;
    }
    platform::CloseProcess(form.FProcessInfo.hProcess);
    form.FProcessInfo = platform::ProcessInformation{};
}
