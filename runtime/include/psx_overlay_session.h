/* The overlay loader in a session: the host starts the start-up task on a
 * worker thread while it goes on with its own start-up, joins it before the
 * guest runs, calls the per-VBlank work once per frame on the emulation
 * thread and the shutdown when the session ends. */
#ifndef PSX_OVERLAY_SESSION_H
#define PSX_OVERLAY_SESSION_H

#include <string>

#include "psx_overlay_startup.h"

/* Starts the task (once per process); false when it ran already. */
bool overlay_session_start(const OverlayStartupInputs& in);
/* Waits for the task; false with the text of the exception that ended it. */
bool overlay_session_join(std::string* error);
/* The task's result after a successful join (null before or after a failure). */
const OverlayStartupResult* overlay_session_result(void);
/* Once per VBlank: the autocapture's tick, then the autocompile's poll. */
void overlay_session_vblank(void);
/* Ends the autocompile and the autocapture, writes out preserved captures
 * and the capture gathered since the last sample. */
void overlay_session_shutdown(void);

#endif
