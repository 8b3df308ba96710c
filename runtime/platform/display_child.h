// A process of the program's that shows something on its display: a box, a
// file dialog, the renderer's probe. It is the only kind of child that
// reaches the display (spawn_process gives no other child of a program that
// holds its display any), and waiting for one watches the program's own
// connection: once the display's server ends, the display's number can go to
// the next X server of the machine, which the child reaches as well (a box
// tried again, a dialog, a probe that opens its window there) and which
// never ends it. The wait ends when the display goes, not when that child
// does.
#pragma once

#include <string>
#include <vector>

#include "platform/child_process.h"

// Starts argv with the display in its environment.
bool psx_display_child_spawn(const std::vector<std::string>& argv, psx::SpawnOptions opts, psx::ChildProcess& child,
                             std::string* error);

enum class PsxDisplayChildEnd {
    Ended,        // the child ended on the program's display (*code is its status)
    DisplayWent,  // the display went first, or while it ran: the loss is said and handed on
    Stopped,      // stop() answered true
    TimedOut,
};

// Waits up to timeout_ms (negative: for ever) for child to end, reading its
// captured streams meanwhile (into *out and *err; either may be null, its
// stream then read and dropped). stop (may be null) is asked every 50 ms.
// The child's process group is ended with the wait (what the child started
// may outlive it).
PsxDisplayChildEnd psx_display_child_wait(psx::ChildProcess& child, int timeout_ms, int (*stop)(), std::string* out,
                                          std::string* err, int* code);

// Runs argv (a file dialog) to its end on the display: its exit status with
// its standard output in *out (what it says on its standard error goes),
// or -1 when it could not start or the display went first.
int psx_display_child_run(const std::vector<std::string>& argv, std::string* out);
