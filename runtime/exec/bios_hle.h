// BIOS high-level emulation: the boot skip and the kernel event calls.
#ifndef PSX_EXEC_BIOS_HLE_H
#define PSX_EXEC_BIOS_HLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

typedef struct PsxBiosHlePlanIn {
    int call_hle_wanted;
    int keep_intro;
    int fast_boot_wanted;
    int call_anchor_present;
    int shell_anchor_present;
    int game_start_known;
} PsxBiosHlePlanIn;

typedef struct PsxBiosHlePlanOut {
    int call_hle;
    int boot_skip;
    int call_hle_unavailable;
    int boot_skip_unavailable;
} PsxBiosHlePlanOut;

typedef struct PsxHleRecord {
    uint64_t seq;
    uint64_t first_cycle;
    uint64_t last_cycle;
    uint32_t vector;
    uint32_t function;
    uint32_t a0, a1, a2, a3;
    uint32_t ra;
    uint32_t result;
    uint32_t repeat;
    uint32_t thread_word;
    uint8_t outcome; /* 0 passed to the BIOS, 1 performed here, 2 shell skipped */
    uint8_t in_exception;
} PsxHleRecord;

void psx_bios_hle_configure(int call_hle, int boot_skip);
PsxBiosHlePlanOut* psx_bios_hle_plan(PsxBiosHlePlanOut* out, const PsxBiosHlePlanIn* in);
int bios_hle_dispatch(struct CPUState* ctx, uint32_t phys);
/* A state was loaded: the shell skip follows the loaded boot. */
void psx_bios_hle_after_state_load(void);
int psx_bios_hle_boot_skip_enabled(void);
int psx_bios_hle_boot_turbo_active(void);
const char* psx_bios_hle_backend_name(void);
uint64_t psx_hle_ring_seq(void);
const PsxHleRecord* psx_hle_ring_entry(uint64_t seq);
/* Raised while a kernel-call emulation runs a guest callback. */
extern int g_psx_hle_phase;

#ifdef __cplusplus
}
#endif

#endif
