// The X server can close the program's display connection under it: xkill
// or a desktop's force-quit, the server ending. Xlib's own answer is exit()
// on whichever thread noticed, while the emulation, render and present
// threads run on; here the loss is said once, handed to the program's stop
// path, and the connection's calls return without effect until the process
// ends as a stop signal ends it.
#pragma once

#include <atomic>

struct SDL_Window;

// What the program does on the first loss (its stop request); called on the
// thread that noticed, so it must only record and wake.
void psx_display_loss_set_handler(void (*on_loss)());

// Watches the X connection the windowing library draws window on (nothing
// for another video driver). Every window the program makes goes through it.
void psx_display_loss_watch(SDL_Window* window);
// Watches a connection of the program's own (an Xlib Display).
void psx_display_loss_watch_x11(void* display);
// Xlib's handlers of the loss, process-wide, set before the program's first
// connection: a server that ends while Xlib sets that connection up (before
// it can be watched) is a lost display too, not Xlib's own exit. Between
// psx_display_loss_opening(true) and (false) such a loss counts as the
// program's (it is said and handed to the stop path).
void psx_display_loss_handlers();
void psx_display_loss_opening(bool opening);

// The door of the windowing library's display functions (sdl_display_door.cpp):
// every call of the program's own into them is refused once a watched
// connection was lost.
void psx_sdl_display_door();

// Whether a watched connection was lost.
bool psx_display_lost();

// The calling thread draws through the window's driver from now on (true)
// or no more (false). A driver that notices the loss inside one of its own
// calls goes on with what a dead connection leaves it (Xlib gives no
// window size), and its worker threads then draw outside their buffers: a
// thread that draws never returns into the driver once the loss came
// inside it. The thread that set the end path below takes it there; any
// other stops for good (parked is set first, so that whoever waits for it
// can tell).
void psx_display_loss_thread_draws(bool draws, std::atomic<bool>* parked = nullptr);
// The end the main thread takes when the loss comes inside the driver on
// it (the stop path; it does not return). Set on the main thread.
void psx_display_loss_set_end_here(void (*end_here)());

// For the length of a call that never returns once the connection is gone
// (SDL waits for a window's map event in a loop that a dead connection never
// ends; a driver sets its context up from the window's size), the calling
// thread counts as one that draws: a loss inside the call ends the program
// there (the main thread) or stops the thread.
class PsxDisplayCall {
public:
    PsxDisplayCall();
    ~PsxDisplayCall();
    PsxDisplayCall(const PsxDisplayCall&) = delete;
    PsxDisplayCall& operator=(const PsxDisplayCall&) = delete;

private:
    bool was_;
};

// A connection a process of ours held for the program was lost (the X
// server closed the one of a message box it showed): handled as the loss of
// a watched one, said once and handed to the stop path.
void psx_display_loss_report();

// Whether a window the program made is open (watched and not yet destroyed
// through psx_sdl_destroy_window or psx_sdl_quit).
bool psx_display_window_open();

// A use of the display that would open something on it (the windowing
// library's video, a window, a box) after a loss. While no window of the
// program's is open nothing else looks at the stop soon: the thread that set
// the end path (the main thread) takes it here, so the start goes no further
// than its next use of the display. Whatever the start did between the loss
// and here stands: a refusal that ends the program with its own status (a
// box that says "the program ends") ends so. Elsewhere (another thread, an
// open window, no end path set yet) this returns and the use is refused.
void psx_display_loss_refuse_opening();

// SDL's ends that talk to the display. After a loss, closing a window waits
// for an answer that never comes: windows are then left to the process's
// end, and SDL's other parts are ended as usual.
void psx_sdl_destroy_window(SDL_Window* window);
void psx_sdl_quit();
// Ends every part of SDL but its video, whose windows stay; the events
// queued so far are dropped.
void psx_sdl_quit_all_but_video();
