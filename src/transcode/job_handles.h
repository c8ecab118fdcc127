#pragma once
// The handles of a transcoder job: both ends of both pipes and the child.
class TAMRForm;

// Terminates the job's child if it still runs (exit code 259); errors are
// swallowed, the caller goes on whatever happens.
void TerminateRunningChild(TAMRForm &form);

// Closes the job's pipe ends and releases its process handle (which reaps
// the child), then zeroes them in the window's record, so a released handle
// is never used again.
void ReleaseJobHandles(TAMRForm &form);
