// A write into a pipe or socket whose reader has left (the program's output
// piped into `head -1`, a log viewer closed, a display connection cut under
// a request) raises SIGPIPE, whose default ends the process on the spot:
// nothing saved, nothing said. With it ignored, such a write fails with
// EPIPE and the program goes on; what it wrote there is lost, as it would be
// to a terminal nobody reads.
#pragma once

// Ignores SIGPIPE for the whole process, unless a handler of somebody else's
// is in place (that one stays). Every program calls it first thing in main,
// before it writes anything; the parts that need it for themselves (the
// display connection's watch) call it too, for programs that do not.
// Child processes start with the default again (psx::spawn_process).
void psx_ignore_broken_pipes();
