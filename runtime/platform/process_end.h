// The program's own work at its end (the cards, the settings, the run
// report) and the one way every end of the process goes. Normally that is
// exit(); after the display was lost, the windowing and OpenGL libraries
// still hold threads of their own under a connection that is gone, and
// their destructors must not tear those down: the program's own work runs,
// then the process ends without the libraries' destructors.
#pragma once

// Registers fn to run once at the end of the process, after those
// registered after it (as atexit orders them).
void psx_at_end(void (*fn)());

// Ends the process with status: the program's own end work, then exit(),
// or _exit() once the display was lost. Never returns.
[[noreturn]] void psx_end_process(int status);
