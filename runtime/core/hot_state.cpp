// The block of hot runtime state (psx_hot_state.h) and the runtime's names
// for its variables, each a symbol at its field.
#include "psx_bus.h"
#include "psx_hot_state.h"

extern "C" {
extern uint8_t psx_ram[PSX_RAM_MAX];

alignas(64) PsxHotState psx_hot_state = {
    .cycle_count = 0,
    .next_service_cycle = 0,
    .guest_store_count = 0,
    .ram_base = psx_ram,
    .cyc_batch = 0,
    .cyc_batch_limit = 0,
    .ram_mask = 0x1FFFFF,
    .ram_size = 0x200000,
    .load_delay = -1,      // unread
    .icache_active = -1,   // unread
};
}

// name, field, size in bytes
#define PSX_HOT_VARS(X)                                          \
    X(psx_cycle_count, cycle_count, 8)                           \
    X(psx_next_service_cycle, next_service_cycle, 8)             \
    X(g_guest_store_count, guest_store_count, 8)                 \
    X(g_psx_ram_base, ram_base, 8)                               \
    X(g_psx_cyc_batch, cyc_batch, 4)                             \
    X(g_psx_cyc_batch_limit, cyc_batch_limit, 4)                 \
    X(g_psx_ram_mask, ram_mask, 4)                               \
    X(g_psx_ram_size, ram_size, 4)                               \
    X(g_debug_last_store_pc, debug_last_store_pc, 4)             \
    X(g_guest_last_store_addr, guest_last_store_addr, 4)         \
    X(g_guest_last_store_val, guest_last_store_val, 4)           \
    X(i_stat, i_stat, 4)                                         \
    X(i_mask, i_mask, 4)                                         \
    X(g_psx_track_last_store, track_last_store, 4)               \
    X(psx_in_device_service, in_device_service, 4)              \
    X(g_event_step_conservative, event_step_conservative, 4)     \
    X(g_ls_replay_active, ls_replay_active, 4)                   \
    X(g_ls_mode, ls_mode, 4)                                     \
    X(g_ds_recording, ds_recording, 4)                           \
    X(g_psx_render_pass_active, render_pass_active, 4)           \
    X(g_psx_load_delay, load_delay, 4)                           \
    X(g_psx_icache_active, icache_active, 4)                     \
    X(in_exception, in_exception, 1)                             \
    X(g_psx_ld_linger, ld_linger, 1)                             \
    X(g_psx_icache_tv, icache_tv, 4096)

#define PSX_HOT_CHECK(name, field, size) \
    static_assert(sizeof(psx_hot_state.field) == size, #name " has its field's size");
PSX_HOT_VARS(PSX_HOT_CHECK)

// Each name is an object symbol at its field's offset; the offsets are
// assembler constants handed over as operands.
#define PSX_HOT_ALIAS(name, field, size)                                              \
    ".globl " #name "\n.type " #name ", @object\n.size " #name ", " #size "\n.set " #name \
    ", psx_hot_state + %c[" #field "]\n"
#define PSX_HOT_OFFSET(name, field, size) [field] "i"(offsetof(PsxHotState, field)),
// Operands of a basic asm statement are allowed only inside a function; the
// directives it emits still land at file level.
__attribute__((used)) static void psx_hot_state_symbols() {
    __asm__(PSX_HOT_VARS(PSX_HOT_ALIAS)::PSX_HOT_VARS(PSX_HOT_OFFSET) "i"(0));
}
