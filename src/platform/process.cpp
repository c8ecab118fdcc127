// Not built yet.
#include "platform/process.h"
namespace platform {
bool CreatePipe(PipeHandle &, PipeHandle &) { return false; }
bool CreateProcess(const std::vector<std::string> &, PipeHandle, PipeHandle, ProcessInformation &) { return false; }
uint32_t BytesWaiting(PipeHandle) { return 0; }
long ReadPipe(PipeHandle, void *, uint32_t) { return -1; }
bool GetExitCodeProcess(ProcessHandle, uint32_t &) { return false; }
bool TerminateProcess(ProcessHandle, uint32_t) { return false; }
void ClosePipe(PipeHandle) {}
void CloseProcess(ProcessHandle) {}
} // namespace platform
