/* The guest R3000A register record. Generated code, overlay shards and BIOS
 * modules are compiled against this layout outside the program, so field
 * order, widths and offsets are a binary interface (632 bytes). */
#ifndef PSX_CPU_STATE_H
#define PSX_CPU_STATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* COP0 register numbers used by the core. */
#define PSX_COP0_BADVADDR 8
#define PSX_COP0_SR 12
#define PSX_COP0_CAUSE 13
#define PSX_COP0_EPC 14

/* "No register" for the load-delay bytes. */
#define PSX_LD_NONE 32

typedef struct CPUState {
    uint32_t r[32];
    uint32_t pc;       /* hand-over pc: 0 = start at entry / no successor */
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[32];
    uint32_t cop2d[32];
    uint32_t cop2c[32];
    uint32_t _align0;
    uint32_t (*read_word)(uint32_t address);
    void (*write_word)(uint32_t address, uint32_t value);
    uint32_t (*read_half)(uint32_t address);
    void (*write_half)(uint32_t address, uint32_t value);
    uint32_t (*read_byte)(uint32_t address);
    void (*write_byte)(uint32_t address, uint32_t value);
    uint64_t muldiv_ready; /* cycle at which HI/LO are ready */
    uint64_t gte_ready;    /* cycle at which the last GTE command completes */
    uint8_t ld_shadow[33]; /* index 32 is the sink for "no register" */
    uint8_t ld_absorb;
    uint8_t ld_last;
    uint8_t ld_pending;
    uint32_t ld_pending_len;
} CPUState;

#ifdef __cplusplus
#define PSX_CPU_STATIC_ASSERT static_assert
#else
#define PSX_CPU_STATIC_ASSERT _Static_assert
#endif

PSX_CPU_STATIC_ASSERT(sizeof(void (*)(void)) == 8, "CPUState layout assumes 64-bit pointers");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, r) == 0, "r");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, pc) == 128, "pc");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, hi) == 132, "hi");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, lo) == 136, "lo");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, cop0) == 140, "cop0");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, cop2d) == 268, "cop2d");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, cop2c) == 396, "cop2c");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, read_word) == 528, "read_word");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, write_word) == 536, "write_word");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, read_half) == 544, "read_half");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, write_half) == 552, "write_half");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, read_byte) == 560, "read_byte");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, write_byte) == 568, "write_byte");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, muldiv_ready) == 576, "muldiv_ready");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, gte_ready) == 584, "gte_ready");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, ld_shadow) == 592, "ld_shadow");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, ld_absorb) == 625, "ld_absorb");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, ld_last) == 626, "ld_last");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, ld_pending) == 627, "ld_pending");
PSX_CPU_STATIC_ASSERT(offsetof(CPUState, ld_pending_len) == 628, "ld_pending_len");
PSX_CPU_STATIC_ASSERT(sizeof(CPUState) == 632, "CPUState is 632 bytes");

/* Set-up in the documented order: zero, ld_pending = none, instruction-cache
 * reset, bus callbacks, reset vector 0xBFC00000 with SR.BEV. */
void psx_cpu_state_init(CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
