// The windowed half of session bring-up (SDL video, player devices, audio,
// the window with its icon and mode, the present path) and its teardown.
#pragma once

struct HostSession;
struct CPUState;

// 0 on success, else main's exit code (1) after the message was printed.
int host_open_window(HostSession& s);
// A headless run with --headless-opengl: the OpenGL renderer on a hidden
// window (no audio, no controllers); 0, or 1 after the message (it never
// falls back to the software renderer).
int host_open_hidden_gl_window();
// The session values the frame loop reads (fast forward, smoothing, the
// settings file) and the CPU state the quit path writes its trace from.
void host_frame_loop_configure(HostSession& s);
// Releases the render thread, the OpenGL context, the present resources
// and the windows, in that order; host_window_shutdown then ends SDL too.
// Safe when none was created.
void host_window_close();
void host_window_shutdown();
// The teardown of a session that returns to the launcher: as
// host_window_close, but the game window stays on the screen with what it
// showed last ("Returning to the launcher...") until the launcher's window
// has drawn its first frame, so the player never faces an empty screen
// meanwhile. SDL's other parts end (its video stays for the window).
void host_window_part_for_launcher();
// Closes the window kept by host_window_part_for_launcher (none: nothing).
void host_window_parting_end();
