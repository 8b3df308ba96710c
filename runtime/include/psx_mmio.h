/* I/O window routing (physical 0x1F801000-0x1F803FFF). Devices are reached
 * through one table: each device fills its own row; a row left empty answers
 * reads with 0, ignores writes and reports no deadline. The memory-control
 * registers, the RAM-size register and the interrupt controller registers are
 * held by the core itself. */
#ifndef PSX_MMIO_H
#define PSX_MMIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Device rows, in device-service order (the first four are stepped by the
 * service loop in this order). */
typedef enum PsxDeviceId {
    PSX_DEV_SIO = 0,  /* serial port 0: 0x1F801040-0x1F80105F */
    PSX_DEV_CDROM,    /* 0x1F801800-0x1F801803 */
    PSX_DEV_DMA,      /* 0x1F801080-0x1F8010FF */
    PSX_DEV_TIMERS,   /* 0x1F801100-0x1F80112F */
    PSX_DEV_GPU,      /* 0x1F801810 (GP0 / GPUREAD), 0x1F801814 (GP1 / GPUSTAT) */
    PSX_DEV_MDEC,     /* 0x1F801820, 0x1F801824 */
    PSX_DEV_SPU,      /* 0x1F801C00-0x1F801FFF */
    PSX_DEV_COUNT
} PsxDeviceId;

#define PSX_NO_DEADLINE 0xFFFFFFFFu

/* A word read in expansion region 2: the low 32 bits of the system clock
 * (guest cycles since power-on, the console's time at every guest cycle
 * scale). The console has no such register; our BIOS times its waits for the
 * drive with it, since every root counter is the program's to stop, reset
 * or slow. Writes are dropped. */
#define PSX_SYSTEM_CLOCK_WORD 0x1F802090u

/* Every field may be null. Widths are resolved by the routing: read/write see
 * the register address as routed (16-bit SPU, serial and timer accesses pass
 * their own address; DMA and MDEC lanes are cut out of 32-bit registers). */
typedef struct PsxDeviceRow {
    const char* name;
    uint32_t (*read)(uint32_t phys);
    void (*write)(uint32_t phys, uint32_t value);
    /* Lane write into a 32-bit register (DMA); without it the routing
     * reads, merges and writes. */
    void (*write_masked)(uint32_t phys, uint32_t value, uint32_t lane_mask);
    /* Brings the device forward by n guest cycles (service loop). */
    void (*advance)(uint32_t cycles);
    /* Cycles to the device's next event that can raise an interrupt in
     * irq_mask (service passes 0xFFFFFFFF); PSX_NO_DEADLINE for none. */
    uint32_t (*cycles_to_event)(uint32_t irq_mask);
    /* Idle skip: cycles to the next event that would actually deliver an
     * interrupt in irq_mask (a completion whose interrupt the device itself
     * has disabled cannot end a wait); null = cycles_to_event. */
    uint32_t (*cycles_to_idle_event)(uint32_t irq_mask);
    /* Serial port only: I_STAT reads let pad and card transfers progress;
     * the progress counter and open card transaction hold back VBlanks;
     * I_MASK changes are reported. */
    void (*poll)(void);
    uint32_t (*progress_seq)(void);
    int (*transaction_active)(void);
    void (*on_imask)(uint32_t old_mask, uint32_t new_mask);
    /* Called at every VBlank (the GPU's frame work). */
    void (*vblank)(void);
} PsxDeviceRow;

/* Fills a device's row (a copy is kept); null empties it. */
void psx_mmio_set_device(PsxDeviceId id, const PsxDeviceRow* row);
const PsxDeviceRow* psx_mmio_device(PsxDeviceId id);
/* Guest address a GP0 word came from; valid during the GPU row's write to
 * 0x1F801810. */
extern uint32_t g_psx_gp0_source;

uint32_t mmio_read32(uint32_t phys);
uint32_t mmio_read16(uint32_t phys);
uint32_t mmio_read8(uint32_t phys);
void mmio_write32(uint32_t phys, uint32_t value);
void mmio_write16(uint32_t phys, uint32_t value);
void mmio_write8(uint32_t phys, uint32_t value);

void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint8_t width);

/* I_MASK trace record (debug server). */
typedef struct PsxImaskTraceRec {
    uint32_t old_mask;
    uint32_t new_mask;
    uint32_t func;
    uint32_t store_pc;
    uint8_t width;
    uint8_t bit7_set;
    uint8_t bit7_clear;
    uint8_t in_exception;
} PsxImaskTraceRec;
const PsxImaskTraceRec* memory_get_imask_trace(uint32_t* index, uint32_t* count);
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);

extern uint64_t g_mmio_access_count;
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;
extern uint64_t g_vblank_ack_count;
extern uint64_t g_shadow_mmio_hits;
extern uint64_t g_shadow_mmio_watch;
/* The debugger's CPU pointer (set by main); enables the BIOS shell's GP0
 * packet tagging. */
struct CPUState;
extern struct CPUState* g_psx_debug_cpu;
/* The dispatcher's current function address, for the I_MASK trace. */
extern uint32_t g_psx_current_func;

#ifdef __cplusplus
}
#endif

#endif
