// The block of hot runtime state (psx_hot_state.h) and the runtime's names
// for its variables, each a symbol at its field.
#define PSX_HOT_STATE_DEFINITION
#include "psx_bus.h"
#include "psx_hot_state.h"

extern "C" {
extern uint8_t psx_ram[PSX_RAM_MAX];

alignas(64) PsxHotState psx_hot_state_v1 = {
    .cycle_count = 0,
    .next_service_cycle = 0,
    .guest_store_count = 0,
    .ram_base = psx_ram,
    .cyc_batch = 0,
    .cyc_batch_limit = 0,
    .ram_mask = 0x1FFFFF,
    .ram_size = 0x200000,
    .load_delay = -1,     // unread
    .icache_active = -1,  // unread
    .gcs_recip_q16 = 0x10000,
};
}

#define PSX_HOT_CHECK(name, field, size) \
    static_assert(sizeof(psx_hot_state_v1.field) == size, #name " has its field's size");
PSX_HOT_VARS(PSX_HOT_CHECK)

// Each name is an object symbol at its field's offset; the offsets are
// assembler constants handed over as operands.
#define PSX_HOT_ALIAS(name, field, size)                                              \
    ".globl " #name "\n.type " #name ", @object\n.size " #name ", " #size "\n.set " #name \
    ", psx_hot_state_v1 + %c[" #field "]\n"
#define PSX_HOT_OFFSET(name, field, size) [field] "i"(offsetof(PsxHotState, field)),
// Operands of a basic asm statement are allowed only inside a function; the
// directives it emits still land at file level.
__attribute__((used)) static void psx_hot_state_symbols() {
    __asm__(PSX_HOT_VARS(PSX_HOT_ALIAS)::PSX_HOT_VARS(PSX_HOT_OFFSET) "i"(0));
}
