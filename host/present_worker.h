// The presenting thread of the SDL software path: the finished picture goes
// to the window (texture upload, draw, on-screen display, swap) while the
// emulation thread runs and draws the next frame. One present is in flight
// at most. The emulation thread joins it before it touches the SDL renderer
// or pumps window events again, so the renderer and its GL context always
// have one owner at a time.
#pragma once

// Hands fn(arg) to the presenting thread, after joining the present before
// it and giving up the calling thread's GL context. Runs fn(arg) on the
// calling thread instead when the thread cannot be started.
void present_worker_run(void (*fn)(void*), void* arg);
// Waits for the present in flight, if any; cheap when none is.
void present_worker_join();
// Joins and ends the presenting thread (shut-down; a later run starts it
// again).
void present_worker_stop();
