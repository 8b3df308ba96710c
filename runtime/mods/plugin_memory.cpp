// Guest memory as plugins reach it, with the host-output scope that keeps a
// host_output plugin of an own-view netplay plan from changing shared guest
// state; guest allocations, named commands for the debug tools, counters,
// and the HD texture pack of the running plugin.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "gpu/gpu_services.h"
#include "hd_textures/gpu_hd_textures_api.h"
#include "mods/runtime_mods.h"
#include "psx_bus.h"
#include "psx_code_integrity.h"
#include "psx_mod_arena.h"
#include "psx_mod_memory.h"
#include "psx_mod_plugin.h"

namespace KestruneV4 {

// Stands between plugins and guest memory, and keeps the command and counter tables plugins fill.
// Reads and allocations ask in_host_output_scope(), while writes ask the wider
// mod_host_output_write_blocked(); both combine this depth with the committed plan's state. Inside
// the scope reads switch to peeks, allocations return 0 and writes are dropped silently. Commands
// and counters are plain arrays searched by name. The HD texture calls resolve a folder through
// the running plugin and pass it to the GPU side.
int s_host_output_depth = 0;

namespace {

// The name is copied in, at most 63 characters and a NUL, so the registering plugin need not keep
// its string alive.
struct ModCommand {
    char name[64];
    int (*fn)(const char*, char*, uint32_t);
};
constexpr int kMaxCommands = 16;
ModCommand g_mod_commands[kMaxCommands];
int g_mod_command_count = 0;
// Guards the command table and its count, but is not held while a command runs.
std::mutex g_mod_commands_lock;

struct ModCounter {
    // Stored as a pointer, not copied: the text must stay valid and unchanged for as long as the
    // table is used, as a string literal does.
    const char* name;
    uint64_t value;
    uint64_t last_vblank;
};
constexpr uint64_t kMaxCounters = 128;
ModCounter g_mod_counters[kMaxCounters];
uint64_t g_mod_counter_count = 0;
// Sum of the amounts that found no slot, not the number of names turned away.
uint64_t g_mod_counter_overflow = 0;

bool in_host_output_scope() { return s_host_output_depth > 0 && state().own_view_plan; }

// Also covers a host_output plugin running at depth 0. Under an own-view plan such a plugin has
// its writes dropped although in_host_output_scope() is false.
bool mod_host_output_write_blocked() {
    const RuntimeMods& r = state();
    if (s_host_output_depth > 0) return r.own_view_plan;
    return r.own_view_plan && r.current_plugin && r.current_plugin->host_output;
}

// Returns the aligned word that contains address, or 0 when it cannot be peeked. Callers pick out
// their byte or half themselves.
uint32_t peeked(uint32_t address) {
    uint32_t word = 0;
    return psx_peek_word(address & ~3u, &word) ? word : 0;
}

}  // namespace
}  // namespace KestruneV4

using namespace KestruneV4;

extern "C" {

uint8_t psx_mod_read_byte(uint32_t address) {
    // Guest memory is little-endian, so address 0x80010002 takes the word at 0x80010000 shifted
    // right by 16.
    if (in_host_output_scope()) return uint8_t(peeked(address) >> (8 * (address & 3)));
    return uint8_t(psx_read_byte(address));
}

uint16_t psx_mod_read_half(uint32_t address) {
    // Bit 1 picks the upper or lower half; bit 0 is ignored on this path.
    if (in_host_output_scope()) return uint16_t(peeked(address) >> ((address & 2) ? 16 : 0));
    return uint16_t(psx_read_half(address));
}

uint32_t psx_mod_read_word(uint32_t address) {
    if (in_host_output_scope()) return peeked(address);
    return psx_read_word(address);
}

void psx_mod_write_byte(uint32_t address, uint8_t value) {
    if (!mod_host_output_write_blocked()) psx_host_write_byte(address, value);
}

void psx_mod_write_half(uint32_t address, uint16_t value) {
    if (!mod_host_output_write_blocked()) psx_host_write_half(address, value);
}

void psx_mod_write_word(uint32_t address, uint32_t value) {
    if (!mod_host_output_write_blocked()) psx_host_write_word(address, value);
}

// For patching instructions: after the write, the word's physical range is marked as changed
// executable memory. psx_mod_write_word leaves that mark out, so code written through it is not
// announced here.
void psx_mod_write_code_word(uint32_t address, uint32_t word) {
    if (mod_host_output_write_blocked()) return;
    psx_host_write_word(address, word);
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

int psx_mod_host_output_scope(void) { return in_host_output_scope() ? 1 : 0; }

uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment) {
    return in_host_output_scope() ? 0 : psx_mod_memory_alloc(size, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment) {
    return in_host_output_scope() ? 0 : psx_mod_gpu_dma_memory_alloc(size, alignment);
}

int psx_mod_register_command(const char* name, int (*fn)(const char*, char*, uint32_t)) {
    if (!name || !name[0] || !fn) return 0;
    const size_t len = strnlen(name, 64);
    if (len >= 64) return 0;
    std::lock_guard<std::mutex> lock(g_mod_commands_lock);
    // The search comes before the capacity check, so a known name can get a new callback even when
    // all 16 slots are taken.
    for (int i = 0; i < g_mod_command_count; ++i)
        if (std::strcmp(g_mod_commands[i].name, name) == 0) {
            g_mod_commands[i].fn = fn;
            return 1;
        }
    if (g_mod_command_count >= kMaxCommands) return 0;
    ModCommand& c = g_mod_commands[g_mod_command_count++];
    std::memset(c.name, 0, sizeof c.name);
    std::memcpy(c.name, name, len);
    c.fn = fn;
    return 1;
}

// Returns the command's own result, or -1 when the buffer is unusable or the name is unknown. A
// command that itself returns -1 looks the same to the caller.
int psx_mod_run_command(const char* name, const char* args, char* out, int out_size) {
    if (!out || out_size <= 0) return -1;
    out[0] = 0;
    if (!name) return -1;
    int (*fn)(const char*, char*, uint32_t) = nullptr;
    {
        // The callback is only looked up under the lock and is called after its release. A command
        // may therefore register another one without locking the same mutex twice.
        std::lock_guard<std::mutex> lock(g_mod_commands_lock);
        for (int i = 0; i < g_mod_command_count; ++i)
            if (std::strcmp(g_mod_commands[i].name, name) == 0) fn = g_mod_commands[i].fn;
    }
    if (!fn) return -1;
    const int result = fn(args ? args : "", out, uint32_t(out_size));
    // Ends the text inside the buffer even if the command filled it to the last byte.
    out[out_size - 1] = 0;
    return result;
}

// The GPU core counts its projective draws here once the runtime is linked.
[[maybe_unused]] static const bool s_gpu_counter_installed = (g_psx_mod_counter_add = psx_mod_counter_add, true);

void psx_mod_counter_add(const char* name, uint32_t amount) {
    if (!name || !name[0]) return;
    for (uint64_t i = 0; i < g_mod_counter_count; ++i) {
        ModCounter& c = g_mod_counters[i];
        // The pointer comparison settles the usual repeat call cheaply; strcmp joins equal names
        // stored at different addresses.
        if (c.name == name || std::strcmp(c.name, name) == 0) {
            c.value += amount;
            c.last_vblank = g_mod_vblanks;
            return;
        }
    }
    // Reached only for a new name, so counters already in the table keep counting when it is full.
    if (g_mod_counter_count >= kMaxCounters) {
        g_mod_counter_overflow += amount;
        return;
    }
    g_mod_counters[g_mod_counter_count++] = ModCounter{name, amount, g_mod_vblanks};
}

// Copies up to capacity counters into whichever arrays are given, but returns how many exist. With
// 10 counters and a capacity of 4, four entries are filled and 10 comes back, so the caller can
// see it needs more room.
int psx_mod_counters_snapshot(const char** names, uint64_t* values, uint64_t* last_vblanks, int capacity,
                              uint64_t* overflow) {
    const uint64_t n = capacity > 0 ? std::min<uint64_t>(g_mod_counter_count, uint64_t(capacity)) : 0;
    for (uint64_t i = 0; i < n; ++i) {
        if (names) names[i] = g_mod_counters[i].name;
        if (values) values[i] = g_mod_counters[i].value;
        if (last_vblanks) last_vblanks[i] = g_mod_counters[i].last_vblank;
    }
    if (overflow) *overflow = g_mod_counter_overflow;
    return int(g_mod_counter_count);
}

int psx_mod_set_hd_texture_pack(const char* resource_id, int replacements, int dumping) {
    char folder[4096];
    // Looked up among the running plugin's own resources, so this fails when no plugin is current.
    if (!psx_mod_current_resource_path(resource_id, folder, sizeof folder)) {
        std::fprintf(stderr, "kestrune: HD textures require a selected pack folder\n");
        return 0;
    }
    char why[512] = "";
    if (!gpu_hd_textures_configure(folder, replacements, dumping, why, sizeof why)) {
        std::fprintf(stderr, "kestrune: HD textures: %s\n", why);
        return 0;
    }
    std::printf("kestrune: HD textures: %s (replacements %s, dumping %s)\n", folder, replacements ? "on" : "off",
                dumping ? "on" : "off");
    return 1;
}

int psx_mod_set_hd_texture_dump(int on) {
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    // Without a configured root folder there is nowhere to dump, so the switch is refused.
    if (!diag.root || !diag.root[0]) return 0;
    gpu_hd_textures_set_dump_enabled(on);
    return 1;
}

int psx_mod_reload_hd_texture_pack(void) {
    char why[512] = "";
    const int result = gpu_hd_textures_reload(why, sizeof why);
    if (result) return result;
    std::fprintf(stderr, "kestrune: HD textures: %s\n", why);
    return 0;
}

}  // extern "C"
