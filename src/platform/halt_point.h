#pragma once
// Named points of a run where a test can make the process stop dead, to prove that what an
// interrupted run leaves behind is put right at the next start. Without the variables below
// a point does nothing.
//
//   PLQ_HALT_AT=<name>[#n]    the process kills itself (SIGKILL) at that point
//   PLQ_PAUSE_AT=<name>[#n]   the process stops itself (SIGSTOP) there, to be killed or continued
//   PLQ_FAIL_AT=<name>[#n]    the step fails there (an OsError, EIO), as a failing disk would
//
// "#n" picks the n-th time the point is passed (the first without it); several points are
// separated by commas ("command,rollback").
namespace plq {

void HaltPoint(const char* name);

}  // namespace plq
