// Function overrides: host bodies that replace guest functions by address.
#include "exec/func_override.h"
#include "exec/func_override_internal.h"

#include <cstring>

#include "exec_deps.h"
#include "psx_dispatch.h"

namespace {

// Keeps a table of host functions keyed by physical address and offers them to the dispatcher
// through one hook. Adding an entry does not activate it: func_override_install must follow, and
// it sets the hook only while the table has entries. On a call, the hook finds the entry, compares
// its guard words with guest memory and then runs the body through its wrapper.
struct FuncOverrideEntry {
    char name[64];
    uint32_t phys;
    FuncOverrideFn fn;
    FuncOverrideWrapper wrapper;
    void* wrapper_ctx;
    uint64_t hits;
    uint64_t misses;
    uint32_t guards[4];
    uint32_t guard_count;
    // Nonzero for entries that func_override_reset_package_armed removes.
    uint32_t package;
    // Guest cycles charged after a handled call; 0 and -1 charge nothing.
    int32_t cycles;
};

constexpr int kMaxEntries = 128;
FuncOverrideEntry s_entries[kMaxEntries];

}  // namespace

namespace psx_func_override {
int s_count = 0;
uint32_t s_active_phys = 0;
uint32_t s_bypass_phys = 0;
}  // namespace psx_func_override

using psx_func_override::s_active_phys;
using psx_func_override::s_bypass_phys;
using psx_func_override::s_count;

namespace {

int hook(CPUState* ctx, uint32_t phys) {
    FuncOverrideEntry* e = nullptr;
    for (int i = 0; i < s_count; ++i)
        if (s_entries[i].phys == phys) {
            e = &s_entries[i];
            break;
        }
    if (!e) return 0;
    for (uint32_t j = 0; j < e->guard_count; ++j) {
        // Guards are read through the 0x80000000 segment: for phys 0x12340, guard 2 is compared
        // with the word at 0x80012348. One mismatch means other code is loaded there, and the
        // override stands aside.
        uint32_t w = psx_peek_word_untraced((phys | 0x80000000u) + 4 * j);
        if (w != e->guards[j]) {
            ++e->misses;
            return 0;
        }
    }
    ++e->hits;
    // Saved and put back so that an override reached from inside another leaves the outer one
    // marked as active.
    const uint32_t saved = s_active_phys;
    s_active_phys = phys;
    int r = e->wrapper ? e->wrapper(ctx, e->fn, e->wrapper_ctx) : e->fn(ctx);
    s_active_phys = saved;
    // The body declined: the caller is told that nothing was handled and no cycles are charged,
    // though the hit stays counted.
    if (!r) return 0;
    if (e->cycles > 0) psx_advance_cycles(uint32_t(e->cycles));
    return 1;
}

int add(const char* name, uint32_t addr, FuncOverrideFn fn, const uint32_t* guards, uint32_t n, int32_t cycles,
        uint32_t package, FuncOverrideWrapper wrapper, void* wrapper_ctx) {
    // Segment bits are dropped, so 0x80012340 and 0xA0012340 are one address, and the second to be
    // added gets 3.
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys == 0 || !fn || cycles < -1 || n > 4 || (n > 0 && !guards)) return 2;
    for (int i = 0; i < s_count; ++i)
        if (s_entries[i].phys == phys) return 3;
    if (s_count >= kMaxEntries) return 1;
    FuncOverrideEntry& e = s_entries[s_count];
    // Clears the whole slot first, since a reset can leave an old entry's guards and counters
    // behind.
    e = FuncOverrideEntry{};
    if (name) {
        std::strncpy(e.name, name, sizeof(e.name) - 1);
        e.name[sizeof(e.name) - 1] = 0;
    }
    e.phys = phys;
    e.fn = fn;
    e.wrapper = wrapper;
    e.wrapper_ctx = wrapper_ctx;
    for (uint32_t j = 0; j < n; ++j) e.guards[j] = guards[j];
    e.guard_count = n;
    e.package = package;
    e.cycles = cycles;
    ++s_count;
    return 0;
}

}  // namespace

extern "C" {

int func_override_add_package_scoped(const char* name, uint32_t addr, FuncOverrideFn fn, const uint32_t* guards,
                                     uint32_t n, int32_t cycles, FuncOverrideWrapper wrapper, void* wrapper_ctx) {
    if (!wrapper || !wrapper_ctx) return 2;
    return add(name, addr, fn, guards, n, cycles, 1, wrapper, wrapper_ctx);
}

void func_override_install(void) { g_psx_func_override_hook = s_count > 0 ? hook : nullptr; }

// Packs the remaining entries to the front in their old order: with A, package B and C, C moves to
// slot 1 and the count becomes 2. Indices taken before the call may then name other entries.
uint32_t func_override_reset_package_armed(void) {
    int w = 0;
    uint32_t removed = 0;
    for (int i = 0; i < s_count; ++i) {
        if (s_entries[i].package) {
            ++removed;
            continue;
        }
        if (w != i) s_entries[w] = s_entries[i];
        ++w;
    }
    s_count = w;
    if (removed) {
        s_active_phys = 0;
        // Installs again so that the hook goes away if the table is now empty.
        func_override_install();
    }
    return removed;
}

int func_override_active(void) { return s_active_phys != 0; }

int func_override_count(void) { return s_count; }

// Returns 0 for an index out of range. Null outputs are skipped, and a name that does not fit is
// cut but still terminated.
int func_override_get_ex(int i, char* name, int size, uint32_t* phys, uint64_t* hits, uint64_t* misses,
                         uint32_t* guard_count, int32_t* cycles) {
    if (i < 0 || i >= s_count) return 0;
    const FuncOverrideEntry& e = s_entries[i];
    if (name && size > 0) {
        std::strncpy(name, e.name, size_t(size - 1));
        name[size - 1] = 0;
    }
    if (phys) *phys = e.phys;
    if (hits) *hits = e.hits;
    if (misses) *misses = e.misses;
    if (guard_count) *guard_count = e.guard_count;
    if (cycles) *cycles = e.cycles;
    return 1;
}

}  // extern "C"
