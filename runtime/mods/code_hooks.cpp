// Guest-code hooks of the plugin interface: registration by plugin id, the
// runners the dispatcher, the interpreter and shards call, and the hook
// context that escape points save and restore. Activation fills the sorted
// tables the runners search.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exec/dirty_ram_exec.h"
#include "exec/func_override.h"
#include "mods/code_hooks.h"
#include "mods/mod_registry.h"
#include "mods/runtime_mods.h"
#include "psx_bus.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_mod_hooks.h"
#include "psx_mod_memory.h"
#include "psx_netplay.h"

extern "C" int psx_mod_local_view_scope(void);

using namespace KestruneV4;

namespace {

// Drops the top three address bits, so that 0x80010000, 0xA0010000 and 0x00010000 all find the
// hook at 0x00010000.
constexpr uint32_t kPhys = 0x1FFFFFFFu;

// True while the plan is an own-view plan and the local view scope is not active. The runners
// below then hold back plugin hooks, except host-output entry hooks, which run on a copy of the
// CPU.
bool own_view_gate_closed() {
    return state().own_view_plan && !(psx_mod_local_view_scope());
}

template <typename Table>
size_t lower(const Table& table, uint32_t phys) {
    // Index of the first entry at or above phys. The table must be sorted by address, and the
    // result may be the table's size or another address, so callers check both before using it.
    return size_t(std::lower_bound(table.begin(), table.end(), phys,
                                   [](const auto& e, uint32_t a) { return e.address < a; }) -
                  table.begin());
}

// The hook context of one plugin call; restored on every way out.
struct HookContext {
    // These three hold the outer call's values, not the current ones, so nested hook calls unwind
    // in order.
    const ModResolution::Plugin* plugin;
    CPUState* cpu;
    bool finish;
    HookContext(const ModResolution::Plugin* p, CPUState* c) {
        RuntimeMods& r = state();
        plugin = r.current_plugin;
        cpu = r.current_cpu;
        finish = r.finish_requested;
        r.current_plugin = p;
        r.current_cpu = c;
        // Each call starts without a finish request; one made by an inner plugin must not end the
        // outer plugin's function.
        r.finish_requested = false;
    }
    ~HookContext() {
        RuntimeMods& r = state();
        r.current_plugin = plugin;
        r.current_cpu = cpu;
        r.finish_requested = finish;
    }
    // A copy would put the saved values back a second time, perhaps over a newer context.
    HookContext(const HookContext&) = delete;
    HookContext& operator=(const HookContext&) = delete;
};

// Side-effect-free memory for a host-output hook's copy of the CPU: reads
// peek, writes are dropped.
uint32_t peek_lane(uint32_t address, uint32_t width) {
    uint32_t word = 0;
    // An address that cannot be peeked reads as 0.
    if (!psx_peek_word(address & ~3u, &word)) return 0;
    // Picks the byte or half out of the aligned little-endian word: with 0x11223344 at 0x1000, the
    // byte at 0x1002 is 0x22 and the half there is 0x1122.
    if (width == 1) return (word >> (8 * (address & 3u))) & 0xFFu;
    if (width == 2) return (address & 2u) ? word >> 16 : word & 0xFFFFu;
    return word;
}
uint32_t ho_read_word(uint32_t a) { return peek_lane(a, 4); }
uint32_t ho_read_half(uint32_t a) { return peek_lane(a, 2); }
uint32_t ho_read_byte(uint32_t a) { return peek_lane(a, 1); }
void ho_drop(uint32_t, uint32_t) {}

int run_game_netplay_hooks(CPUState* cpu, uint32_t pc) {
    std::vector<ActiveFunctionEntryHook>& table = game_netplay_entry_hooks();
    if (table.empty()) return 0;
    // -1 means not looked up yet. The variable is read at the first offline call with hooks
    // present and kept, so changing it later has no effect.
    static int offline_probe = -1;
    if (!psx_netplay_active()) {
        if (offline_probe < 0) {
            const char* v = std::getenv("PSX_GAME_FILTER_OFFLINE_PROBE");
            offline_probe = v && std::strcmp(v, "1") == 0 ? 1 : 0;
        }
        if (!offline_probe) return 0;
    }
    const uint32_t phys = pc & kPhys;
    for (size_t i = lower(table, phys); i < table.size() && table[i].address == phys; ++i) {
        // Taken by value: a hook may register another one, which can move or reorder the table
        // while this entry is in use.
        const ActiveFunctionEntryHook e = table[i];
        if (e.entry) e.entry(cpu, pc);
        if (e.filter && e.filter(cpu, pc)) {
            // A nonzero filter result ends the guest function: the pc goes to the return address
            // in r31, and later hooks at this address do not run.
            cpu->pc = cpu->r[31];
            return 1;
        }
    }
    return 0;
}

int function_entry_host_output(CPUState* cpu, uint32_t pc) {
    const std::vector<ActiveFunctionEntryHook>& table = active_function_entry_hooks();
    const uint32_t phys = pc & kPhys;
    for (size_t i = lower(table, phys); i < table.size() && table[i].address == phys; ++i) {
        const ActiveFunctionEntryHook e = table[i];
        if (!e.plugin || !e.plugin->host_output || !e.entry) continue;
        CPUState copy = *cpu;
        copy.read_word = ho_read_word;
        copy.read_half = ho_read_half;
        copy.read_byte = ho_read_byte;
        copy.write_word = ho_drop;
        copy.write_half = ho_drop;
        copy.write_byte = ho_drop;
        HookContext context(e.plugin, &copy);
        // Makes psx_mod_finish_function refuse. The context holds the copy as its CPU, so the
        // comparison there would otherwise accept the request.
        ++s_host_output_depth;
        e.entry(&copy, pc);
        --s_host_output_depth;
    }
    // The game's own netplay hooks still get the real CPU and may end the function.
    return run_game_netplay_hooks(cpu, pc);
}

int register_game_netplay_hook(uint32_t address, void (*entry)(CPUState*, uint32_t),
                               int (*filter)(CPUState*, uint32_t)) {
    if (address == 0 || (!entry && !filter)) return 0;
    std::vector<ActiveFunctionEntryHook>& table = game_netplay_entry_hooks();
    const uint32_t phys = address & kPhys;
    // Registering the same hook twice succeeds without a second entry, so it still runs once per
    // call.
    for (const ActiveFunctionEntryHook& e : table)
        if (e.address == phys && e.entry == entry && e.filter == filter) return 1;
    table.push_back(ActiveFunctionEntryHook{phys, entry, filter, nullptr});
    // The search needs address order; the stable sort keeps hooks at one address in the order they
    // were registered.
    std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
    update_function_entry_count();
    install_mod_hook_runners();
    return 1;
}

// Adapter for the runner pointer, whose CPU argument is not const as it is in
// psx_mod_memory_address.
uint32_t interp_memory_address(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t address) {
    return psx_mod_memory_address(cpu, pc, word, address);
}

}  // namespace

namespace KestruneV4 {

// Sets the four global runner pointers to fixed functions, so calling it again changes nothing.
void install_mod_hook_runners() {
    g_psx_mod_function_entry = psx_mod_function_entry;
    g_psx_mod_dispatch_guest_function = psx_mod_dispatch_guest_function;
    g_psx_mod_instruction_fn = psx_mod_instruction;
    g_psx_mod_memory_address_fn = interp_memory_address;
}

}  // namespace KestruneV4

extern "C" {

int psx_mod_register_function_entry_plugin(const char* plugin_id, uint32_t address,
                                           void (*hook)(CPUState*, uint32_t)) {
    if (!plugin_id || !hook || address == 0) return 0;
    return mod_register_function_entry_plugin(plugin_id, address, hook) ? 1 : 0;
}

int psx_mod_register_function_filter_plugin(const char* plugin_id, uint32_t address,
                                            int (*filter)(CPUState*, uint32_t)) {
    if (!plugin_id || !filter || address == 0) return 0;
    return mod_register_function_filter_plugin(plugin_id, address, filter) ? 1 : 0;
}

int psx_mod_register_guest_function_plugin(const char* plugin_id, uint32_t address, void (*fn)(CPUState*, uint32_t)) {
    return plugin_id && mod_register_guest_function_plugin(plugin_id, address, fn) ? 1 : 0;
}

int psx_mod_register_instruction_plugin(const char* plugin_id, uint32_t address, uint32_t expected_word,
                                        void (*hook)(CPUState*, uint32_t)) {
    return plugin_id && mod_register_instruction_plugin(plugin_id, address, expected_word, hook) ? 1 : 0;
}

int psx_mod_register_memory_address_plugin(const char* plugin_id, uint32_t address, uint32_t expected_word,
                                           uint32_t (*remap)(const CPUState*, uint32_t, uint32_t, uint32_t)) {
    return plugin_id && mod_register_memory_address_plugin(plugin_id, address, expected_word, remap) ? 1 : 0;
}

// The name is "plugin" or "plugin:label", and the part before the first colon is the plugin id.
// "a:b" belongs to plugin a; ":b" and "a:" are refused. The address must be word-aligned and not
// physical 0, with at most four expected words. The same name at the same address is refused as
// well, unlike a repeated netplay hook.
int psx_mod_register_function_override(const char* name, uint32_t address, int (*fn)(CPUState*),
                                       const uint32_t* expected_words, uint32_t expected_count, int32_t cycles) {
    if (!name || !name[0] || (address & kPhys) == 0 || (address & 3u) || !fn || expected_count > 4 ||
        (expected_count && !expected_words) || cycles < -1)
        return 0;
    const std::string full = name;
    const size_t colon = full.find(':');
    const std::string plugin_id = full.substr(0, colon);
    if (plugin_id.empty() || (colon != std::string::npos && colon + 1 == full.size())) return 0;
    std::vector<FunctionOverridePlugin>& list = function_override_plugins();
    for (const FunctionOverridePlugin& o : list)
        if (o.name == full && o.guest_address == address) return 0;
    FunctionOverridePlugin o;
    o.name = full;
    o.plugin_id = plugin_id;
    o.guest_address = address;
    o.fn = fn;
    // The expected words are copied, so the caller's array need not outlive the call.
    for (uint32_t i = 0; i < expected_count; ++i) o.args[i] = expected_words[i];
    o.arg_count = expected_count;
    o.extra = cycles;
    list.push_back(std::move(o));
    mod_register_function_override_marker(plugin_id);
    return 1;
}

int psx_game_register_netplay_function_entry(uint32_t address, void (*hook)(CPUState*, uint32_t)) {
    return hook ? register_game_netplay_hook(address, hook, nullptr) : 0;
}

int psx_game_register_netplay_function_filter(uint32_t address, int (*filter)(CPUState*, uint32_t)) {
    return filter ? register_game_netplay_hook(address, nullptr, filter) : 0;
}

// Only notes the request; the entry runner acts on it once the hook returns. The CPU must be the
// one handed to the running hook. Instruction and memory hooks run with a null CPU in their
// context, so they cannot finish a function.
int psx_mod_finish_function(CPUState* cpu) {
    RuntimeMods& r = state();
    if (s_host_output_depth > 0 && r.own_view_plan) return 0;
    if (!cpu || cpu != r.current_cpu || !r.current_plugin) return 0;
    r.finish_requested = true;
    return 1;
}

// Runs the hooks at pc in table order, then the game's netplay hooks. Returns 1 when a hook ended
// the function, with the pc already at the return address; the netplay hooks are then skipped.
int psx_mod_function_entry(CPUState* cpu, uint32_t pc) {
    // A zero count leaves before any search, and the netplay hooks are not reached either.
    if (!cpu || g_psx_mod_function_entry_hooks == 0) return 0;
    if (own_view_gate_closed()) return function_entry_host_output(cpu, pc);
    RuntimeMods& r = state();
    const std::vector<ActiveFunctionEntryHook>& table = active_function_entry_hooks();
    const uint32_t phys = pc & kPhys;
    for (size_t i = lower(table, phys); i < table.size() && table[i].address == phys; ++i) {
        const ActiveFunctionEntryHook e = table[i];
        HookContext context(e.plugin, cpu);
        ++function_entry_depth;
        bool finish = false;
        if (e.entry) {
            e.entry(cpu, pc);
            finish = r.finish_requested;
        }
        // The filter runs only if the entry hook has not asked to finish, and its own return value
        // decides.
        if (!finish && e.filter) finish = e.filter(cpu, pc) != 0;
        --function_entry_depth;
        if (finish) {
            cpu->pc = cpu->r[31];
            return 1;
        }
    }
    return run_game_netplay_hooks(cpu, pc);
}

int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t pc) {
    // Addresses from 0xC0000000 up are kept out because the mask would fold them onto RAM:
    // 0xC0010000 would match a hook at 0x00010000.
    if (pc > 0xBFFFFFFFu || !cpu || g_psx_mod_guest_functions == 0 || own_view_gate_closed()) return 0;
    const std::vector<ActiveFunctionEntryHook>& table = active_guest_functions();
    const uint32_t phys = pc & kPhys;
    const size_t i = lower(table, phys);
    // Only the first entry at the address runs, since it stands in for the whole function.
    if (i >= table.size() || table[i].address != phys) return 0;
    const ActiveFunctionEntryHook e = table[i];
    HookContext context(e.plugin, cpu);
    e.entry(cpu, pc);
    // Set after the call, so a pc written by the replacement does not last.
    cpu->pc = cpu->r[31];
    return 1;
}

void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t word) {
    if (pc > 0xBFFFFFFFu || !cpu || g_psx_mod_instruction_hooks == 0 || own_view_gate_closed()) return;
    const std::vector<ActiveInstructionHook>& table = active_instruction_hooks();
    const uint32_t phys = pc & kPhys;
    for (size_t i = lower(table, phys); i < table.size() && table[i].address == phys; ++i) {
        const ActiveInstructionHook e = table[i];
        // Only while the expected instruction is really there: code loaded
        // later at the same address does not fire the hook.
        if (!e.instruction || e.word != word || psx_mod_read_word(pc) != word) continue;
        HookContext context(e.plugin, nullptr);
        // The caller goes on with the instruction at this pc, so a hook may change registers but
        // not the flow; a changed pc stops the program.
        const uint32_t before = cpu->pc;
        e.instruction(cpu, pc);
        if (cpu->pc != before) {
            std::fprintf(stderr, "kestrune: instruction hook at 0x%08X changed the pc; stopping\n", pc);
            std::abort();
        }
        // Register 0 always reads as zero on MIPS, so a value the hook left there is wiped.
        cpu->r[0] = 0;
    }
}

// Passes a load or store address through the matching remap hooks in turn; each gets the address
// the one before it left. Without a match the address comes back unchanged.
uint32_t psx_mod_memory_address(const CPUState* cpu, uint32_t pc, uint32_t word, uint32_t address) {
    if (pc > 0xBFFFFFFFu || !cpu || g_psx_mod_instruction_hooks == 0 || own_view_gate_closed()) return address;
    const std::vector<ActiveInstructionHook>& table = active_instruction_hooks();
    const uint32_t phys = pc & kPhys;
    for (size_t i = lower(table, phys); i < table.size() && table[i].address == phys; ++i) {
        const ActiveInstructionHook e = table[i];
        if (!e.memory || e.word != word || psx_mod_read_word(pc) != word) continue;
        HookContext context(e.plugin, nullptr);
        const uint32_t moved = e.memory(cpu, pc, word, address);
        // A remap must keep the low two bits, so the access stays aligned as it was: 0x1001 to
        // 0x2001 is taken, while 0x1001 to 0x2002 is counted and ignored.
        if ((moved ^ address) & 3u) psx_mod_counter_add("mod.memory_address.bad_alignment", 1);
        else address = moved;
    }
    return address;
}

// Also true while a function override is active, not only inside an entry hook.
int psx_mod_function_entry_active(void) { return function_entry_depth != 0 || func_override_active() ? 1 : 0; }

// Copies the depth and the context so they can be put back later, and returns the finish flag. The
// pointers are borrowed, so the plugin and the CPU must still exist at the restore.
int mod_runtime_function_entry_context_save(ModRuntimeEntryContext* out) {
    const RuntimeMods& r = state();
    out->depth = function_entry_depth;
    out->current_plugin = r.current_plugin;
    out->current_cpu = r.current_cpu;
    out->finish_requested = r.finish_requested ? 1 : 0;
    return out->finish_requested;
}

// Expects a record filled by the save function; the plugin pointer is cast back to the type it was
// stored from.
void mod_runtime_function_entry_context_restore(const ModRuntimeEntryContext* in) {
    RuntimeMods& r = state();
    function_entry_depth = in->depth;
    r.current_plugin = static_cast<const ModResolution::Plugin*>(in->current_plugin);
    r.current_cpu = in->current_cpu;
    r.finish_requested = in->finish_requested != 0;
}

}  // extern "C"
