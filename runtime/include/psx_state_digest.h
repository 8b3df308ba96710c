/* CRC-32 digests of the machine, part by part, for comparing two runs (a
 * live run and its resimulation). Emulation thread only. */
#ifndef PSX_STATE_DIGEST_H
#define PSX_STATE_DIGEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

typedef struct PsxCoreDigestParts {
    uint32_t cpu, clk, tim, ram, dirty, mod, core;
} PsxCoreDigestParts;

typedef struct PsxSioDigestParts {
    uint32_t regs, pads, cards, pacing, tail;
} PsxSioDigestParts;

void netplay_core_digest_parts(const struct CPUState* cpu, PsxCoreDigestParts* parts);
uint32_t netplay_core_digest(const struct CPUState* cpu);
uint32_t netplay_av_digest(void);
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_spu_regs_digest(void);
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_aux_digest(void);
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
uint32_t netplay_sio_digest(void);
void netplay_sio_digest_parts(PsxSioDigestParts* parts);
uint32_t netplay_baseline_ext_digest(void);
uint32_t netplay_master_digest(const struct CPUState* cpu);
/* Copies the 632-byte record with its pc cleared. */
void psx_netplay_rb_cpu_for_present_digest(struct CPUState* dst, const struct CPUState* src);

#ifdef __cplusplus
}
#endif

#endif
