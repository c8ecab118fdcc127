// SPDX-License-Identifier: GPL-3.0-or-later
// A job's handles and the four fields that describe it.
#include "transcode/job_handles.h"

#include "app/amr_form.h"

void TerminateRunningChild(TAMRForm &form) {
    if (form.FProcessInfo.hProcess == 0)
        return;
    uint32_t code = 0;
    // A child that has ended between the two calls is not signalled: false
    // then means only that it is already gone.
    if (platform::GetExitCodeProcess(form.FProcessInfo.hProcess, code) && code == platform::STILL_ACTIVE)
        static_cast<void>(platform::TerminateProcess(form.FProcessInfo.hProcess, 0));
}

void ReleaseJobHandles(TAMRForm &form) {
    for (platform::PipeHandle *end : {&form.FReadPipe, &form.FWritePipe, &form.FInputRead, &form.FInputWrite}) {
        platform::ClosePipe(*end);
        *end = 0;
    }
    platform::CloseProcess(form.FProcessInfo.hProcess);
    form.FProcessInfo = platform::ProcessInformation{};
}

void TAMRForm::SetJobFields(const QString &outFile, int32_t decodeIndex, bool fromAmr, bool toAmr) {
    FOutFile = outFile;
    FDecodeIndex = decodeIndex;
    FConvertFromAMR = fromAmr;
    FConvertToAMR = toAmr;
}

void TAMRForm::ClearJobFields() { SetJobFields(QString(), -1, false, false); }
