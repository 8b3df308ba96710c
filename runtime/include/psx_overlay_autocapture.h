/* Autocapture: keeps the overlay autocompile fed. The frame loop calls the
 * tick once per displayed frame; when enough new guest code was interpreted
 * since the last sample (at most every 120 frames or 2 s), the capture is
 * copied and written by a writer thread into the capture folder, then the
 * autocompile is asked for a run. A request that would repeat the last
 * accepted one with no new valid candidate since is skipped and doubles the
 * back-off (300 frames / 5 s times 1, 2, ... 64). */
#ifndef PSX_OVERLAY_AUTOCAPTURE_H
#define PSX_OVERLAY_AUTOCAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Whether a disc load is under way (no sample is taken then); wired by the
 * machine's start-up to the CD-ROM drive's answer. */
extern int (*g_overlay_disc_busy)(void);

void overlay_autocapture_set_enabled(int on);
void overlay_autocapture_tick(void);
void autocap_provider_request_try(uint64_t frame);
int autocap_write_start(void);
/* Waits for a running writer; back to the state before the first tick. */
void overlay_autocapture_shutdown(void);
/* "none", "write-join", "write-retry", "provider-pending", "disabled",
 * "write-busy" or "interval": what held the last tick back. */
const char* overlay_autocapture_gate_name(void);
void overlay_autocapture_get_status(int32_t* enabled, int32_t* triggers, uint64_t* last_dispatch_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t* backoff, int32_t* futile);
uint64_t overlay_autocapture_ms_since_sample(void);
/* What holds the capture and its hand-over, through the pointers not null:
 * whether the capture is active (the game's code has come in), the writer
 * (0 idle, 1 running, 2 finished, not joined yet), whether a snapshot is
 * being written or waits for a retry and its failed writes, and whether a
 * written snapshot waits for the autocompile and how often it refused it. */
void overlay_autocapture_get_gates(int32_t* capture_active, int32_t* write_state, int32_t* write_job_pending,
                                   uint32_t* write_job_attempts, int32_t* provider_pending, uint32_t* provider_attempts);

#ifdef __cplusplus
}
#endif

#endif
