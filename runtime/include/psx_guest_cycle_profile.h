/* The guest cycle profile: the device service samples where the guest is at
 * a fixed cycle period, so diagnostics can attribute time to guest code.
 * The freeze watchdog and the debug server read it. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GCP_CAPACITY 524288u

typedef struct GcpSample {
    uint64_t cycle;
    uint32_t frame;  /* low 32 bits of the frame counter */
    uint32_t block;  /* last block entered */
    uint32_t fn;     /* last generated function entered */
    uint32_t ra;     /* guest r31 */
    uint32_t native; /* overlay-shard call in progress, 0 when none */
    uint32_t disp;   /* function being dispatched */
    uint32_t weight; /* sampling periods the sample stands for */
    uint8_t phase;
    uint8_t flags;   /* 1 inside an exception handler */
} GcpSample;

/* PSX_GCP_PERIOD (base prefix allowed; unset or empty: 4,096; 0: off) sets
 * the period; answers it. */
uint32_t guest_cycle_profile_install(void);
void gcp_record(uint64_t cycle, uint32_t weight);
uint32_t guest_cycle_profile_period(void);
uint64_t guest_cycle_profile_total(void);
uint32_t guest_cycle_profile_capacity(void);
uint64_t guest_cycle_profile_oldest(void);
int guest_cycle_profile_get(uint64_t index, GcpSample* out);
/* Samples whose frame lies in [lowest, highest], oldest first, into the
 * file path names below the diagnostics folder (a relative name without
 * ".."); 1 on success, 0 when the file cannot be created. */
int guest_cycle_profile_write_csv(const char* path, uint32_t lowest, uint32_t highest, uint64_t* out_count,
                                  uint64_t* out_weight);
/* Guest register 31 of the CPU record handed to the debug server, 0 when
 * none is set. */
uint32_t debug_guest_ra(void);

#ifdef __cplusplus
}
#endif
