// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The handles of a transcoder job: both ends of both pipes and the child.
class TAMRForm;

// Terminates the job's child if it still runs (exit code 259); a child that
// cannot be read or signalled is left to ReleaseJobHandles, which reaps it.
void TerminateRunningChild(TAMRForm &form);

// Closes the job's pipe ends and releases its process handle (which reaps
// the child), then zeroes them in the window's record, so a released handle
// is never used again.
void ReleaseJobHandles(TAMRForm &form);
