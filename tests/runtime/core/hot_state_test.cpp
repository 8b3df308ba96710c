// The runtime's names of the hot variables are the fields of the block that
// separately built libraries read: a store under one name shows under the
// other.
#include <gtest/gtest.h>

#include "machine.h"
#include "psx_hot_state.h"

// Two names for one object have one address, so each row pairs the address and size of a runtime
// name with those of its block field. The size is compared as well because a field of another
// width could start at the same address and pass the first check. A variable without a row here
// goes unchecked.
TEST(HotState, RuntimeNamesAreTheBlocksFields) {
    Machine m;
    const struct {
        const char* name;
        const void* named;
        const void* field;
        size_t size, field_size;
    } vars[] = {
#define V(name, field) {#name, &name, &psx_hot_state.field, sizeof name, sizeof psx_hot_state.field}
        V(psx_cycle_count, cycle_count),
        V(psx_next_service_cycle, next_service_cycle),
        V(g_guest_store_count, guest_store_count),
        V(g_psx_ram_base, ram_base),
        V(g_psx_cyc_batch, cyc_batch),
        V(g_psx_cyc_batch_limit, cyc_batch_limit),
        V(g_psx_ram_mask, ram_mask),
        V(g_psx_ram_size, ram_size),
        V(g_debug_last_store_pc, debug_last_store_pc),
        V(g_guest_last_store_addr, guest_last_store_addr),
        V(g_guest_last_store_val, guest_last_store_val),
        V(i_stat, i_stat),
        V(i_mask, i_mask),
        V(g_psx_track_last_store, track_last_store),
        V(psx_in_device_service, in_device_service),
        V(g_event_step_conservative, event_step_conservative),
        V(g_ls_replay_active, ls_replay_active),
        V(g_ls_mode, ls_mode),
        V(g_ds_recording, ds_recording),
        V(g_psx_render_pass_active, render_pass_active),
        V(g_psx_load_delay, load_delay),
        V(g_psx_icache_active, icache_active),
        V(in_exception, in_exception),
        V(g_psx_ld_linger, ld_linger),
        V(g_psx_icache_tv, icache_tv),
#undef V
    };
    for (const auto& v : vars) {
        EXPECT_EQ(v.named, v.field) << v.name;
        EXPECT_EQ(v.size, v.field_size) << v.name;
    }
    // Through the bus and the clock as the runtime uses them.
    psx_write_word(0x80001000u, 1);
    // Now the values are compared after real use: the store just made went in through the bus, and
    // both names must show the same result.
    EXPECT_EQ(psx_hot_state.debug_last_store_pc, g_debug_last_store_pc);
    EXPECT_EQ(psx_hot_state.ram_base, memory_get_ram_ptr());
    // The mask is the size less one, so 2 MiB (0x200000) gives 0x1FFFFF.
    EXPECT_EQ(psx_hot_state.ram_mask, memory_get_ram_bytes() - 1);
    // Taken from the block while the advance goes through the runtime's function, so the 12 cycles
    // must cross from one name to the other.
    const uint64_t c0 = psx_hot_state.cycle_count;
    psx_advance_cycles(12);
    EXPECT_EQ(psx_hot_state.cycle_count, c0 + 12);
}
