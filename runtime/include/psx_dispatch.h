/* The dispatcher and the BIOS backends: how a guest pc becomes a host call.
 * Plain C: generated BIOS units and BIOS modules compile against it. */
#ifndef PSX_DISPATCH_H
#define PSX_DISPATCH_H

#include <stdint.h>

#include "psx_code_integrity.h" /* PsxBiosKernelBody, PsxBiosPatchRange */

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

typedef void (*PsxHostFn)(struct CPUState*);

/* One row of a BIOS dispatch table: an entry or a resume label. */
typedef struct PsxBiosDispatchRow {
    uint32_t key;
    uint32_t reserved;
    PsxHostFn fn;
} PsxBiosDispatchRow;

typedef struct PsxBiosImage {
    uint32_t kbless_ram_lo;
    uint32_t kbless_ram_hi;
    uint32_t kbless_rom_off;
    uint32_t shell_entry_phys;
    uint32_t deliver_event_ret;
    uint32_t size;
    uint32_t crc32;
    uint32_t image_wordsum;
    const char* sha256;
    const char* image_id;
    uint32_t bundled;
    uint32_t _pad;
} PsxBiosImage;

typedef struct PsxBiosBackend {
    const PsxBiosImage* image;
    void (*dispatch)(struct CPUState*, uint32_t pc);
    void (*dispatch_call)(struct CPUState*, uint32_t pc, uint32_t ret);
    const PsxBiosKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
    uint32_t _pad0;
    const PsxBiosPatchRange* patch_ranges;
    uint32_t patch_range_count;
    uint32_t _pad1;
} PsxBiosBackend;

/* What the one dispatch loop needs from a backend: its sorted table and the
 * places its BIOS runs from. Windows with size 0 are absent. */
typedef struct PsxBiosDispatchTable {
    const PsxBiosDispatchRow* rows;
    uint32_t row_count;
    uint32_t kernel_ram_lo;   /* kernel RAM window [lo, hi) */
    uint32_t kernel_ram_hi;
    uint32_t kernel_rom_phys; /* physical ROM address of the kernel's copy */
    uint32_t shell_ram_phys;  /* where the shell runs in RAM */
    uint32_t shell_rom_phys;  /* where its image lies in ROM */
    uint32_t shell_size;
} PsxBiosDispatchTable;

/* The dispatch loop, shared by every backend (each backend's two entries
 * forward here with its own table). */
void psx_dispatch_run(const PsxBiosDispatchTable* table, struct CPUState* ctx, uint32_t pc, uint32_t ret);
/* Binary search of a table: the row's function, null when the key is absent. */
PsxHostFn psx_dispatch_table_find(const PsxBiosDispatchTable* table, uint32_t key);

/* Defines <prefix>_psx_dispatch and <prefix>_psx_dispatch_call for a table. */
#define PSX_DEFINE_BIOS_DISPATCH(prefix, table)                                              \
    void prefix##_psx_dispatch(struct CPUState* ctx, uint32_t pc) {                          \
        psx_dispatch_run(&(table), ctx, pc, 0);                                              \
    }                                                                                        \
    void prefix##_psx_dispatch_call(struct CPUState* ctx, uint32_t pc, uint32_t ret) {       \
        psx_dispatch_run(&(table), ctx, pc, ret);                                            \
    }

/* Through the active backend; nothing happens without one. */
void psx_dispatch(struct CPUState* ctx, uint32_t pc);
void psx_dispatch_call(struct CPUState* ctx, uint32_t pc, uint32_t ret);

extern int g_psx_dispatch_depth;
extern int g_psx_call_bail;
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_flattened;
extern uint64_t g_dispatch_static_hits;
extern uint32_t g_debug_current_func_addr;

/* Hooks asked before the table lookup; nonzero = handled. */
typedef int (*PsxDispatchHook)(struct CPUState*, uint32_t phys);
extern PsxDispatchHook g_psx_bios_hle_hook;
extern PsxDispatchHook g_psx_func_override_hook;
/* Mod guest-function replacements (set by the mod runtime). */
extern int g_psx_mod_guest_functions;
extern int (*g_psx_mod_dispatch_guest_function)(struct CPUState*, uint32_t pc);

/* Registry of backends. */
extern const PsxBiosBackend* const psx_bios_builtin_registry[];
extern const uint32_t psx_bios_builtin_registry_count;
extern const PsxBiosBackend* psx_bios_active;
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxBiosPatchRange* psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;

int psx_bios_register(const PsxBiosBackend* backend);
const PsxBiosBackend* psx_bios_find(const char* image_id);
const PsxBiosBackend* psx_bios_bundled(void);
int psx_bios_has_selectable(void);
uint32_t psx_bios_registry_seeded_count(void);
/* Backend i of the registry in registration order; null past the end. */
const PsxBiosBackend* psx_bios_registry_get(uint32_t index);
int psx_bios_activate(const PsxBiosBackend* backend);

/* Set to 1 by the start-up constructor of each generated dispatch unit. */
extern int g_psx_cps_mode;

#ifdef __cplusplus
}
#endif

#endif
