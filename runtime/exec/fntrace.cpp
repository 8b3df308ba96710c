// Segment misses and the function-entry trace.
#include "exec/fntrace.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exec_deps.h"
#include "psx_dispatch.h"
#include "psx_game_dispatch.h"

namespace {

// Segment misses.
PsxSegmentMiss s_ring[4096];
// Counts the misses recorded since the last reset; its low 12 bits pick the ring slot, so the ring
// holds the newest 4096.
uint64_t s_seq = 0;
struct UniqueMiss {
    uint32_t pc, home, kind;
    uint64_t count;
};
// Open-addressed table keyed by pc, where a pc of 0 marks a free slot. Entries are never removed
// singly, so a probe may stop at the first free slot.
UniqueMiss s_unique[1024];
uint32_t s_unique_count = 0;

// Looks for the same physical address under another segment: unsegmented first, then 0x80000000,
// then 0xA0000000, leaving out the form pc already has. For 0x80012340 it asks about 0x00012340,
// then 0xA0012340. 0 means no alias is an entry.
uint32_t home_search(uint32_t pc, PsxIsEntryFn is_entry) {
    if (!is_entry) return 0;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if ((pc & 0xE0000000u) != 0 && is_entry(phys)) return phys;
    const uint32_t k0 = phys | 0x80000000u;
    if (k0 != pc && is_entry(k0)) return k0;
    const uint32_t k1 = phys + 0xA0000000u;
    if (k1 != pc && is_entry(k1)) return k1;
    return 0;
}

// Function-entry trace.
using SpdomRecord = PsxSpdomRecord;
uint32_t s_spdom_prev_sp = 0;
// Must stay a power of two, because sequence numbers are masked with kFnRing - 1. At nine words an
// entry the ring takes 144 MiB, hence the allocation on demand.
constexpr uint64_t kFnRing = 4194304;
uint32_t (*g_fntrace_ring)[9] = nullptr;  // allocated on first traced entry
// Full addresses, segment bits included: a target of 0x00012340 does not match a dispatch of
// 0x80012340.
uint32_t s_arm_targets[32];
uint32_t s_arm_count = 0;
uint8_t s_arm_record_all = 0;
uint32_t s_game_entry_phys = 0;
int32_t s_game_started = 0;
uint64_t s_last_flat = 0;
PsxBootExe s_boot_exe = {};

// The BIOS routine that runs a loaded program: a0 is the header record its
// executable loader filled (word 0 the entry pc, 8 the text address, 12 the
// text size). Its dispatch comes before the one of the entry.
constexpr uint32_t kBiosRunProgram = 0x1FC06634u;

bool in_ram(uint32_t address) { return (address & 0x1FFFFFFFu) < g_psx_ram_size; }

// The boot executable as the BIOS enters it becomes the game's entry: a
// game configuration without its entry, or with the load address for it,
// names a pc the game never dispatches.
void note_boot_exe(CPUState* ctx) {
    const uint32_t record = ctx->r[4];
    // The words read below lie at offsets 0, 8 and 12, so byte 15 is the last one that has to be
    // in RAM.
    if ((record & 3) != 0 || !in_ram(record) || !in_ram(record + 15)) return;
    const uint32_t entry = ctx->read_word(record);
    if (entry == 0 || (entry & 3) != 0 || !in_ram(entry)) return;
    // Stored before the comparison with the known entry, so fntrace_boot_exe answers even when the
    // configuration was right.
    s_boot_exe = PsxBootExe{entry, ctx->read_word(record + 8), ctx->read_word(record + 12)};
    if ((entry & 0x1FFFFFFFu) == s_game_entry_phys) return;
    std::printf("kestrune: the BIOS enters the boot executable at 0x%08X (text 0x%08X, %u bytes)\n", entry,
                s_boot_exe.text_address, s_boot_exe.text_size);
    s_game_entry_phys = entry & 0x1FFFFFFFu;
}

// PSX_FNTRACE_ALL, read on the first match (-1 before).
int s_boot_all = -1;

bool armed_match(uint32_t pc) {
    // While this is still -1, arming_possible answers true, which sends the first dispatch through
    // record_full and so to this read of the environment. Later dispatches use the stored 0 or 1.
    if (s_boot_all < 0) {
        const char* v = std::getenv("PSX_FNTRACE_ALL");
        s_boot_all = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    if (s_boot_all || s_arm_record_all) return true;
    for (uint32_t i = 0; i < s_arm_count; ++i)
        if (s_arm_targets[i] == pc) return true;
    return false;
}

// False only when no pc can match: then a dispatch records nothing in the
// function ring.
inline bool arming_possible() { return (s_boot_all | s_arm_record_all | s_arm_count) != 0; }

}  // namespace

extern "C" {

PsxDispTail g_disp_tail[128];
PsxSpdomRecord g_spdom_ring[512];
uint64_t g_disp_tail_seq = 0;
uint64_t g_fntrace_seq = 0;
uint64_t g_spdom_seq = 0;
int32_t g_insn_log_frozen = 0;
uint32_t g_psx_exec_frame = 0;
void (*g_psx_game_started_hooks[4])(CPUState* ctx) = {};
void (*g_psx_mod_on_dispatch)(uint32_t pc) = nullptr;
void (*g_psx_text_xlate_on_dispatch)(CPUState* ctx, uint32_t pc) = nullptr;
void (*g_psx_parity_on_dispatch)(CPUState* ctx, uint32_t pc) = nullptr;
void (*g_psx_parity_on_thread_switch)(CPUState* ctx, uint32_t target_tcb) = nullptr;

// Writes each miss to the ring, then counts it by pc in the unique table. A pc of 0 goes to the
// ring only, as it would look like a free slot there.
void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind) {
    PsxSegmentMiss& r = s_ring[s_seq & 0xFFF];
    r = PsxSegmentMiss{s_seq, pc, home, ra, sp, frame, kind};
    ++s_seq;
    if (pc == 0) return;
    // Probing goes in pairs of slots: 512 steps of two visit all 1024 slots once, from an odd
    // start too. If the table is full and the pc is new, the miss stays in the ring and the total
    // alone.
    uint32_t slot = (pc >> 2) & 0x3FF;
    for (int step = 0; step < 512; ++step, slot = (slot + 2) & 0x3FF) {
        for (uint32_t k = 0; k < 2; ++k) {
            UniqueMiss& u = s_unique[(slot + k) & 0x3FF];
            if (u.pc == pc) {
                ++u.count;
                return;
            }
            if (u.pc == 0) {
                // Home and kind are those of the first miss at this pc; later ones only raise the
                // count.
                u = UniqueMiss{pc, home, kind, 1};
                ++s_unique_count;
                return;
            }
        }
    }
}

uint32_t psx_segment_miss_note(uint32_t pc, PsxIsEntryFn is_entry, uint32_t ra, uint32_t sp, uint32_t frame) {
    // A pc that is itself an entry is no segment miss, so nothing is recorded for it.
    if (!is_entry || is_entry(pc)) return 0;
    const uint32_t home = home_search(pc, is_entry);
    if (home == 0) return 0;
    psx_segment_miss_record_kind(pc, home, ra, sp, frame, 0);
    return home;
}

void psx_segment_miss_reset(void) {
    std::memset(s_ring, 0, sizeof(s_ring));
    std::memset(s_unique, 0, sizeof(s_unique));
    s_seq = 0;
    s_unique_count = 0;
}

uint64_t psx_segment_miss_total(void) { return s_seq; }
uint32_t psx_segment_miss_unique(void) { return s_unique_count; }
// The index is a ring slot, not an age: once the ring has wrapped, slot 0 no longer holds the
// oldest miss. Slots not yet written read as zeros.
void psx_segment_miss_get(PsxSegmentMiss* out, uint32_t i) {
    if (out) *out = s_ring[i & 0xFFF];
}
const char* psx_segment_miss_kind_name(uint32_t kind) { return kind == 1 ? "bios" : "game"; }

// Picks the rows by repeated scans, without sorting or changing the table. Counts of 5 at
// 0x80010000, 5 at 0x80020000 and 9 at 0x80030000 come out as 0x80030000, 0x80010000, 0x80020000.
// Each output array may be null; the result is the number of rows written, at most n.
uint32_t psx_segment_miss_summary(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds, uint32_t n) {
    // Order: descending count, then ascending pc; each pick comes after the previous.
    uint32_t written = 0;
    bool have_prev = false;
    uint64_t prev_count = 0;
    uint32_t prev_pc = 0;
    while (written < n) {
        int best = -1;
        for (int i = 0; i < 1024; ++i) {
            const UniqueMiss& u = s_unique[i];
            if (u.pc == 0) continue;
            // Skips what was already written. A pc occurs once in the table, so count and pc
            // together give a strict order and no row comes twice.
            if (have_prev && !(u.count < prev_count || (u.count == prev_count && u.pc > prev_pc))) continue;
            if (best < 0 || u.count > s_unique[best].count ||
                (u.count == s_unique[best].count && u.pc < s_unique[best].pc))
                best = i;
        }
        if (best < 0) break;
        const UniqueMiss& u = s_unique[best];
        if (pcs) pcs[written] = u.pc;
        if (homes) homes[written] = u.home;
        if (counts) counts[written] = u.count;
        if (kinds) kinds[written] = u.kind;
        ++written;
        have_prev = true;
        prev_count = u.count;
        prev_pc = u.pc;
    }
    return written;
}

namespace {

inline void note_tail(CPUState* ctx, uint32_t pc) {
    PsxDispTail& t = g_disp_tail[g_disp_tail_seq & 127];
    t.cycle = psx_cycle_count + g_psx_cyc_batch;  // psx_get_cycle_count()
    t.pc = pc;
    t.r31 = ctx->r[31];
    t.r29 = ctx->r[29];
    ++g_disp_tail_seq;
}

__attribute__((noinline)) void append_stack_domain(CPUState* ctx, uint32_t pc, uint32_t sp) {
    SpdomRecord& r = g_spdom_ring[g_spdom_seq & 511];
    // The word at 0x108 points to the block whose first word is stored as thread_word; with a null
    // pointer 0 is stored instead.
    const uint32_t pcb = psx_read_word(0x108);
    r = SpdomRecord{g_spdom_seq, psx_get_cycle_count(), s_spdom_prev_sp, sp, pc, ctx->r[31],
                    pcb ? psx_read_word(pcb) : 0, g_psx_exec_frame};
    ++g_spdom_seq;
}

inline void note_stack_domain(CPUState* ctx, uint32_t pc) {
    const uint32_t sp = ctx->r[29];
    // The XOR exceeds 0xFFFF when the upper halves differ. From 0x801FFF00 to 0x801FFEE0 it is
    // 0x1E0 and nothing is noted; from 0x801FFF00 to 0x80200010 it is 0x3FFF10 and a record is
    // made. A previous value of 0 means there is nothing to compare with yet.
    if (__builtin_expect((sp ^ s_spdom_prev_sp) > 0xFFFF && s_spdom_prev_sp != 0, 0)) append_stack_domain(ctx, pc, sp);
    // Updated after the append, which still needs the old value for prev_sp.
    s_spdom_prev_sp = sp;
}

// Every step that can call out or record in the big ring, in order.
__attribute__((noinline)) void record_full(CPUState* ctx, uint32_t pc) {
    // Has to precede the game-start check below, which relies on the entry this may set.
    if (!s_game_started && (pc & 0x1FFFFFFFu) == kBiosRunProgram) note_boot_exe(ctx);
    if (g_psx_mod_on_dispatch) g_psx_mod_on_dispatch(pc);
    note_tail(ctx, pc);

    note_stack_domain(ctx, pc);
    if (g_psx_text_xlate_on_dispatch) g_psx_text_xlate_on_dispatch(ctx, pc);
    if (g_psx_parity_on_dispatch) g_psx_parity_on_dispatch(ctx, pc);

    // Compares a running counter with its last seen value, so several bails between two dispatches
    // give one record.
    if (g_psx_bail_flattened != s_last_flat) {
        s_last_flat = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, ctx->r[29], pc, ctx->r[31]);
    }
    if (!s_game_started && s_game_entry_phys) fntrace_maybe_mark_game_started(ctx, pc);

    // Sampled before the next line can set the flag: the dispatch below 0x40 that freezes the log
    // is itself still recorded, and the ones after it are not. The tail and stack rings go on
    // regardless.
    const bool frozen = g_insn_log_frozen != 0;
    if ((pc & 0x1FFFFFFFu) < 0x40) g_insn_log_frozen = 1;
    if (!armed_match(pc) || frozen) return;
    if (!g_fntrace_ring) {
        g_fntrace_ring = static_cast<uint32_t(*)[9]>(std::calloc(kFnRing, sizeof(uint32_t[9])));
        // The sequence number has not moved, so a failed allocation loses this entry only and the
        // next match tries again.
        if (!g_fntrace_ring) return;
    }
    uint32_t* e = g_fntrace_ring[g_fntrace_seq & (kFnRing - 1)];
    e[0] = g_psx_exec_frame;
    e[1] = pc;
    e[2] = ctx->r[31];
    e[3] = ctx->r[4];
    e[4] = ctx->r[5];
    e[5] = ctx->r[6];
    e[6] = ctx->r[7];
    e[7] = ctx->r[19];
    e[8] = ctx->r[29];
    ++g_fntrace_seq;
}

}  // namespace

// Most dispatches only fill the tail slot and follow the stack: no hook,
// the game started (or no boot program at pc), no bail to note and nothing
// armed. Those make no call.
void fntrace_record(CPUState* ctx, uint32_t pc) {
    // With an entry known, every dispatch takes the full path until the game starts. With none,
    // only the BIOS routine that can supply one does.
    const bool boot_pending = !s_game_started && (s_game_entry_phys || (pc & 0x1FFFFFFFu) == kBiosRunProgram);
    const bool hooked = g_psx_mod_on_dispatch || g_psx_text_xlate_on_dispatch || g_psx_parity_on_dispatch;
    if (__builtin_expect(boot_pending || hooked || g_psx_bail_flattened != s_last_flat || arming_possible(), 0)) {
        record_full(ctx, pc);
        return;
    }
    note_tail(ctx, pc);
    note_stack_domain(ctx, pc);
    // The fast path must set the freeze too, as targets may be armed later.
    if ((pc & 0x1FFFFFFFu) < 0x40) g_insn_log_frozen = 1;
}

const uint32_t* fntrace_ring_entry(uint64_t seq) {
    // Valid are the newest kFnRing numbers. With g_fntrace_seq at 4194305, entry 0 has been
    // overwritten and gives null, while entry 1 is still there.
    if (!g_fntrace_ring || seq >= g_fntrace_seq || g_fntrace_seq - seq > kFnRing) return nullptr;
    return g_fntrace_ring[seq & (kFnRing - 1)];
}

// -1 arms every pc and 0 disarms all; other values are stored once each, up to 32, and further
// ones are ignored.
void fntrace_arm(int32_t target) {
    if (target == -1) {
        s_arm_record_all = 1;
        return;
    }
    if (target == 0) {
        fntrace_arm_clear();
        return;
    }
    for (uint32_t i = 0; i < s_arm_count; ++i)
        if (s_arm_targets[i] == uint32_t(target)) return;
    if (s_arm_count < 32) s_arm_targets[s_arm_count++] = uint32_t(target);
}

void fntrace_arm_clear(void) {
    s_arm_count = 0;
    s_arm_record_all = 0;
}
uint32_t fntrace_arm_count(void) { return s_arm_count; }
uint32_t fntrace_arm_get(uint32_t i) { return i < s_arm_count ? s_arm_targets[i] : 0; }
// Keeps the buffer; its old entries become unreachable, because fntrace_ring_entry rejects numbers
// not below the sequence.
void fntrace_clear(void) { g_fntrace_seq = 0; }

// Adds to what is armed already, reading tokens from left to right. In "all,0,0x80012340" the 0
// clears the effect of "all" and leaves one target armed.
void fntrace_arm_from_env(const char* variable) {
    const char* v = variable ? std::getenv(variable) : nullptr;
    if (!v) return;
    auto is_sep = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';'; };
    const char* p = v;
    while (*p) {
        while (*p && is_sep(*p)) ++p;
        if (!*p) break;
        // Takes "all" in any case, but only as a whole token; "allx" falls through to the number
        // parse and is skipped.
        if ((p[0] == 'a' || p[0] == 'A') && (p[1] == 'l' || p[1] == 'L') && (p[2] == 'l' || p[2] == 'L') &&
            (p[3] == 0 || is_sep(p[3]))) {
            s_arm_record_all = 1;
            p += 3;
            continue;
        }
        char* end = nullptr;
        // Base 0 accepts hexadecimal, octal and decimal. The wide type keeps 0x80012340, which
        // does not fit a positive int32_t, and the casts below then preserve its bits.
        const long long x = std::strtoll(p, &end, 0);
        if (end == p) {
            while (*p && !is_sep(*p)) ++p;
            continue;
        }
        p = end;
        if (x == -1)
            s_arm_record_all = 1;
        else
            fntrace_arm(int32_t(uint32_t(x)));
    }
}

// Starts a new boot: the started flag and the noted executable are dropped, while armed targets
// and rings stay.
void fntrace_set_game_range(uint32_t entry) {
    s_game_entry_phys = entry & 0x1FFFFFFFu;
    s_game_started = 0;
    s_boot_exe = PsxBootExe{};
}

const PsxBootExe* fntrace_boot_exe(void) { return s_boot_exe.entry ? &s_boot_exe : nullptr; }

uint32_t fntrace_game_entry(void) { return s_game_entry_phys; }

int fntrace_is_game_started(void) { return s_game_started; }

// Sets the flag alone; neither the memory clean-up nor the hooks of fntrace_mark_game_started run.
int fntrace_restore_game_started(int started) {
    s_game_started = started ? 1 : 0;
    return s_game_started;
}

void fntrace_mark_game_started(CPUState* ctx) {
    if (s_game_started) return;
    // Set before the calls below, so a hook that gets back here returns at once and the start is
    // handled once.
    s_game_started = 1;
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    for (auto* hook : g_psx_game_started_hooks)
        if (hook) hook(ctx);
}

int fntrace_add_game_started_hook(void (*hook)(CPUState* ctx)) {
    for (auto*& slot : g_psx_game_started_hooks) {
        // A hook already in the list counts as success and is not entered twice. Slots fill from
        // the front, so the first free one ends the search.
        if (slot == hook) return 1;
        if (!slot) {
            slot = hook;
            return 1;
        }
    }
    return 0;
}

// The game counts as started at its entry, or at any pc in its text whose code is still unchanged,
// which covers an entry that is never dispatched. With no entry known neither test is made.
void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t pc) {
    if (s_game_started || !s_game_entry_phys) return;
    const bool at_entry = (pc & 0x1FFFFFFFu) == s_game_entry_phys;
    const bool in_clean_text =
        dirty_ram_text_image_registered() && psx_game_address_in_text(pc) && psx_game_text_native_ok(pc);
    if (at_entry || in_clean_text) fntrace_mark_game_started(ctx);
}

}  // extern "C"
