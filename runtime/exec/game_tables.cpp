// Lookups in the game executable's dispatch tables.
#include <cstring>

#include "exec/game_rows.h"
#include "exec/vsync_shortcut.h"
#include "exec_deps.h"
#include "psx_game_dispatch.h"
#include "psx_game_module.h"

namespace {
// Finds the compiled row for a guest pc in the installed tables and runs it if its guest code is
// unchanged. Lookups go from the address to an index word, from there to a row, and from the row
// to the code ranges checked against RAM. There is always a table set installed, an empty one if
// need be, so lookups need no null test.
const PsxGameCodeRange kNoRanges[1] = {{0, 0}};
// Its zero spans make every window and text test fail before the null index or rows could be read.
const PsxGameTables kEmptyTables = {nullptr, 0, kNoRanges, nullptr, 0, 0, 0, 0, 0, 0};
const PsxGameTables* s_tables = &kEmptyTables;

// The lookup itself, for this file's callers: an exported function is not
// inlined into its neighbours (it could be interposed), and the run loop's
// check of a row makes it at every dispatch.
inline const PsxGameDispatchRow* find_row(uint32_t pc) {
    const PsxGameTables* t = s_tables;
    // Unsigned on purpose: an address below the window wraps to a huge offset and fails the span
    // test, so one comparison covers both ends.
    const uint32_t off = (pc & 0x1FFFFFFFu) - t->window_base;
    if ((pc & 3) != 0 || off >= t->window_span) return nullptr;
    const uint32_t w = off >> 2;
    if (w >= t->index_count) return nullptr;
    const uint32_t i = t->index[w];
    // Index words are row numbers counted from 1; 0 means no row starts there.
    if (i == 0 || i > t->row_count) return nullptr;
    const PsxGameDispatchRow* row = &t->rows[i - 1];
    // The index ignores segment bits, so the full pc is compared here: a row for 0x80012340 is not
    // returned for 0xA0012340.
    return row->guest_pc == pc ? row : nullptr;
}
}  // namespace

extern "C" {

void psx_game_tables_install(const PsxGameTables* t) {
    s_tables = t ? t : &kEmptyTables;
    dirty_ram_text_set_code_ranges(t ? t->ranges : nullptr);
}
const PsxGameTables* psx_game_tables_current(void) { return s_tables; }

int psx_game_address_in_text(uint32_t pc) {
    const PsxGameTables* t = s_tables;
    return ((pc & t->text_page_mask) - t->text_page_first) < t->text_page_span;
}

const PsxGameDispatchRow* psx_game_find_row(uint32_t pc) { return find_row(pc); }

// Finds the first address from "from" up to, but not including, "limit" that has an index word
// set, or returns limit. It reads the index alone, so the row's own guest_pc is not compared.
uint32_t psx_game_next_row_pc(uint32_t from, uint32_t limit) {
    const PsxGameTables* t = s_tables;
    if (!t->index || limit <= from) return limit;
    // Index words of [from, limit) that lie in the window.
    const uint32_t seg = from & 0xE0000000u;
    // 64-bit sums, so that an end near the top of the address range does not wrap.
    const uint64_t lo = uint64_t(from & 0x1FFFFFFFu), hi = lo + (limit - from);
    const uint64_t wlo = t->window_base, whi = wlo + uint64_t(t->index_count) * 4;
    const uint64_t a = lo > wlo ? lo : wlo, b = hi < whi ? hi : whi;
    if (a >= b) return limit;
    // Both bounds round up to words. With the window at 0x10000, from 0x80010002 to 0x80010009
    // gives i = 1 and end = 3, so 0x80010004 and 0x80010008 are looked at.
    uint64_t i = (((a + 3) & ~uint64_t(3)) - wlo) >> 2;
    const uint64_t end = (b - wlo + 3) >> 2;
    // Sixteen index entries at a time, then four: most words of a run have
    // no row.
    for (; i + 16 <= end; i += 16) {
        uint64_t q[4];
        std::memcpy(q, t->index + i, sizeof q);
        // Something is set in this block; i stays at its start and the finer loops below locate
        // the word.
        if (q[0] | q[1] | q[2] | q[3]) break;
    }
    for (; i + 4 <= end; i += 4) {
        uint64_t four;
        std::memcpy(&four, t->index + i, sizeof four);
        if (four) break;
    }
    for (; i < end; ++i)
        if (t->index[i]) return seg | uint32_t(wlo + 4 * i);
    return limit;
}

int psx_game_is_function_entry(uint32_t pc) { return psx_game_find_row(pc) != nullptr; }

const PsxGameDispatchRow* psx_game_native_row(uint32_t pc) {
    const PsxGameDispatchRow* row = find_row(pc);
    // A row without ranges has nothing to be checked against, so it never counts as unchanged.
    if (!row || row->range_count == 0) return nullptr;
    return dirty_ram_text_native_ok_ranges_from(&s_tables->ranges[row->first_range], row->range_count) ? row
                                                                                                       : nullptr;
}

int psx_game_text_native_ok(uint32_t pc) { return psx_game_native_row(pc) != nullptr; }

int psx_game_text_native_ok_full(uint32_t pc) {
    const PsxGameDispatchRow* row = psx_game_find_row(pc);
    if (!row || row->range_count == 0) return 0;
    return dirty_ram_text_native_ok_ranges(
        &s_tables->ranges[row->first_range], row->range_count);
}

// Counts rows whose function was called; those answered by the vsync shortcut are left out.
uint64_t g_psx_game_compiled_entries = 0;

int psx_dispatch_game_compiled(CPUState* ctx, uint32_t pc) {
    const PsxGameDispatchRow* row = psx_game_native_row(pc);
    if (!row) return 0;
    psx_dispatch_game_row(ctx, pc, row);
    return 1;
}

void psx_dispatch_game_row(CPUState* ctx, uint32_t pc, const PsxGameDispatchRow* row) {
    // Comes before ctx->pc is set, so the row's resume_pc is in place when the shortcut or the
    // function runs, whatever the check did to it.
    psx_check_interrupts_dispatch_entry(ctx, pc);
    ctx->pc = row->resume_pc;
    if (psx_vsync_query_hle_try(ctx, pc)) return;
    ++g_psx_game_compiled_entries;
    row->fn(ctx);
}

}  // extern "C"
