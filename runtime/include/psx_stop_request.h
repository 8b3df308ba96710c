/* Ending the program on SIGINT, SIGTERM or SIGHUP. The signal handler only
 * records the signal; the emulation thread ends the session at its next safe
 * point (a frame, a turn of a pause loop, an interrupt-check poll), where it
 * flushes what it holds and exits normally. Signals that arrive together
 * (within a quarter of a second, as one time-out sends two) are one request;
 * a signal after the program has said that it is stopping is the second,
 * which ends the process at once. */
#ifndef PSX_STOP_REQUEST_H
#define PSX_STOP_REQUEST_H

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the handlers of the three signals and the thread that ends a
 * process whose emulation thread never reaches a safe point. 0 on success. */
int psx_stop_install(void);
/* The signal that asked the program to end (PSX_STOP_DISPLAY_LOST for a lost
 * display); 0 while none did. */
int psx_stop_pending(void);
/* The exit origin of the pending stop ("signal_sigint", "signal_sigterm",
 * "signal_soft", "display_lost"); null while none is pending. */
const char* psx_stop_origin(void);
/* The display's connection was closed under the program: it ends as on a
 * stop signal (a signal after it is the second one). Safe on any thread. */
#define PSX_STOP_DISPLAY_LOST 0x10000
void psx_stop_display_lost(void);
/* What a safe point does with a pending stop in a running session: ends it
 * (never returns). Without one, a safe point calls exit(0). */
typedef void (*PsxStopHandler)(const char* origin);
void psx_stop_set_handler(PsxStopHandler handler);
/* Asked at a safe point before a pending stop ends the session: nonzero
 * while something the player asked for just before the signal is still to
 * happen (a save not yet taken), and the stop waits for it, at most 3 s. */
typedef int (*PsxStopDefer)(void);
void psx_stop_set_defer(PsxStopDefer defer);
/* A safe point: when a stop is pending, records its exit origin and ends
 * the session (once; a poll from inside the ending returns). */
void psx_stop_poll(void);
/* A pending stop taken where the program ends by a path of its own (the
 * launcher closes as its window's close button closes it): its exit origin
 * recorded and the stop said, once, on the terminal and in the log. Returns
 * the origin; null, doing nothing, while no stop is pending. */
const char* psx_stop_take(void);

#ifdef __cplusplus
}
#endif

#endif
