// SYSCALL service, CPU traps and the unknown-dispatch path.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_fatal.h"
#include "psx_frame_count.h"
#include "psx_dispatch_recorders.h"
#include "psx_report_file.h"
#include "platform/atomic_file.h"

extern "C" {
// Tells why cpu->pc was set to 0: 3 after a syscall with a0 of 1 or 2 was served here, 4 after a
// dispatch to address 0 or a miss that was survived. The handler's return to the sentinel and the
// key 0xE10 case also zero the pc, but leave this value as it was.
int g_pc0_reason = 0;
// Thread switch service (a0 = 3), installed by the guest thread scheduler.
int (*g_psx_syscall_thread_switch)(CPUState* cpu) = nullptr;
// The execution drivers' part of a dispatch to the exception sentinel:
// leaving the running handler, and outside one the resume pc an
// asynchronous RFE left (0: none), both installed by the execution library.
void (*g_psx_exception_leave)(void) = nullptr;
uint32_t (*g_psx_sentinel_outside)(void) = nullptr;
// Details of the first bail only: psx_bail_record fills these once and later bails leave them
// alone.
uint32_t g_bail_first_site_ra = 0, g_bail_first_wild_pc = 0, g_bail_first_site_sp = 0, g_bail_first_guest_sp = 0;
uint32_t g_bail_first_frame = 0;
uint8_t g_bail_first_in_exc = 0;
}

namespace {
// One pair of site_ra and wild_pc. The stack pointers and the frame are those of the pair's first
// bail; later hits only raise the count.
struct BailSlot {
    uint32_t site_ra, wild_pc, site_sp, guest_sp;
    uint64_t count;
    uint32_t frame;
    uint8_t used;
};
// Hash table with open addressing. Slots are never freed, so a search may stop at the first unused
// one.
BailSlot s_bail_ledger[1024];
uint32_t s_bail_unique = 0;
bool s_bail_latched = false;
int s_unaligned_hits = 0;

// Reads the environment once and keeps the answer, so later changes have no effect. Stopping is
// the default: an unset or empty variable gives 1, and only a value starting with 0 gives 0.
int fail_fast() {
    static int v = -1;
    if (v < 0) {
        const char* e = std::getenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        v = (e && e[0] == '0') ? 0 : 1;
    }
    return v;
}
// Appends to a report buffer until it is nearly full.
struct Report {
    char text[16384];
    size_t n = 0;
    template <typename... A>
    void add(const char* f, A... a) {
        // From n = 16128 on (16128 + 256 = 16384) further text is dropped whole.
        if (n + 256 >= sizeof text) return;
        const int w = std::snprintf(text + n, sizeof text - n, f, a...);
        // snprintf returns the length the text would have had, so a cut line could push n past the
        // buffer; the clamp leaves it on the terminator at most.
        if (w > 0) n = std::min(sizeof text - 1, n + size_t(w));
    }
};

// Where in live RAM the word `target` is stored (code that jumps through a
// table or a saved pointer usually read it from there).
void scan_ram_for(Report& r, uint32_t target) {
    r.add("\n  RAM scan for 0x%08X:\n", target);
    const uint8_t* ram = memory_get_ram_ptr();
    int found = 0;
    // Looks at aligned words only and stops after 16 hits, so a common value cannot fill the
    // report. A null RAM pointer skips the loop and ends as not found.
    for (uint32_t off = 0; ram && off + 4 <= g_psx_ram_size && found < 16; off += 4) {
        uint32_t w;
        std::memcpy(&w, ram + off, 4);
        if (w == target) {
            r.add("    RAM[0x%08X] = 0x%08X\n", 0x80000000u | off, w);
            ++found;
        }
    }
    if (!found) r.add("    (not found in live PSX RAM)\n");
}

// The noreturn promise holds only while psx_fatal_halt, reached through trap_crash, does not
// return. The report is static, which keeps its 16 KiB off the stack, so n has to be reset by
// hand.
[[noreturn]] void misaligned_dispatch(CPUState* cpu, uint32_t pc, uint32_t key) {
    static Report r;
    r.n = 0;
    r.add("DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
          "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n"
          "  $a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
          "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
          pc, pc & ~3u, key, cpu->pc, cpu->r[31], cpu->r[25], cpu->r[2], cpu->r[4], cpu->r[5], cpu->r[6], cpu->r[7],
          cpu->cop0[PSX_COP0_EPC], cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE]);
    const uint64_t seq = crash_trace_dispatch_seq_get();
    const unsigned tail = unsigned(std::min<uint64_t>(seq, 32));
    r.add("\n  dispatch_tail (last %d of %llu):\n", int(tail), static_cast<unsigned long long>(seq));
    for (unsigned i = 0; i < tail; ++i) r.add("    [%3d] 0x%08X\n", int(i), crash_trace_dispatch_ring_get(i));
    scan_ram_for(r, pc);
    // Both forms are searched, as the stored pointer may lack the low bits: for 0x80012346 also
    // 0x80012344.
    if ((pc & ~3u) != pc) scan_ram_for(r, pc & ~3u);
    std::fputs(r.text, stderr);
    trap_crash(r.text);
}

}  // namespace

// The file is written before the halt, which ends the run. The result of the write is ignored, so
// a failed write still leads to the halt.
extern "C" void trap_crash(const char* msg) {
    // Replaced whole in the working folder, never written through a link.
    psx::atomic_write_file("psx_crash.txt", std::string(msg) + "\n", nullptr);
    psx_fatal_halt(msg);
}

// Serves a0 = 1 and 2 directly on the status register, hands 3 to the installed scheduler and
// sends the rest, including 3 without a scheduler, through the guest's own exception handler.
// Returns 0 for the first two, the scheduler's result for 3, and 1 after the exception path.
extern "C" int psx_syscall(CPUState* cpu, uint32_t code) {
    uint32_t& sr = cpu->cop0[PSX_COP0_SR];
    const uint32_t a0 = cpu->r[4];
    if (a0 == 1 || a0 == 2) {
        if (a0 == 1) {
            // The old interrupt enable bit must be saved before it is cleared: SR = 0x401 gives v0
            // = 1 and leaves 0x400.
            cpu->r[2] = sr & 1;
            sr &= ~1u;
        } else {
            // Sets bit 0, interrupt enable, and bit 10, the mask bit of the hardware interrupt
            // line. v0 is left alone.
            sr |= 0x401u;
        }
        g_pc0_reason = 3;
        cpu->pc = 0;
        return 0;
    }
    if (a0 == 3 && g_psx_syscall_thread_switch) return g_psx_syscall_thread_switch(cpu);
    // Stays 0 if the peek stores nothing, which then counts as no handler. Without the test below
    // the guest would be sent into an empty vector.
    uint32_t vec = 0;
    psx_peek_word(PSX_VECTOR_RAM, &vec);
    if (vec == 0) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "SYSCALL %u with no handler @ PC=0x%08X", a0, cpu->pc);
        trap_crash(msg);
    }
    const uint32_t handler = psx_exception_enter(cpu, PSX_EXC_SYSCALL, cpu->pc);
    // With a runner installed the handler is run from here; otherwise only the pc is set, and
    // execution goes on at the handler once the caller dispatches it.
    if (g_psx_handler_run) {
        g_psx_handler_run(cpu, handler);
    } else {
        cpu->pc = handler;
    }
    return 1;
}

extern "C" void psx_break(CPUState* cpu, uint32_t code, uint32_t pc) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    trap_crash(msg);
}

extern "C" void psx_arith_overflow(CPUState* cpu) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "OVERFLOW @ PC=0x%08X", cpu->pc);
    trap_crash(msg);
}

extern "C" void psx_unaligned_access(CPUState* cpu, uint32_t addr, uint32_t pc) {
    char buf[1024];
    int n = std::snprintf(buf, sizeof buf,
                          "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
                          "  Callback table at 0x800DFEE0:",
                          addr, pc, cpu->r[31], cpu->r[2], cpu->r[4], cpu->r[25], ++s_unaligned_hits);
    // n may grow past the buffer, since snprintf returns the wanted length; the test stops the
    // loop before sizeof buf - n would wrap to a huge size. The 11 words end at 0x800DFF08, just
    // below the mask word read afterwards.
    for (int i = 0; i < 11 && n > 0 && (size_t)n < sizeof buf; ++i)
        n += std::snprintf(buf + n, sizeof buf - n, " [%d]=0x%08X", i, cpu->read_word(0x800DFEE0u + 4 * i));
    if (n > 0 && (size_t)n < sizeof buf)
        std::snprintf(buf + n, sizeof buf - n, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X",
                      cpu->read_word(0x800DFF0Cu), cpu->r[16], cpu->r[17], cpu->r[18]);
    trap_crash(buf);
}

// Rules out only the two values that psx_unknown_dispatch treats specially; 1 does not promise
// that code exists at pc or that it is aligned.
extern "C" int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXCEPTION_SENTINEL; }

// Settles the special addresses first, then tries to recognise a short jump stub in guest memory
// at pc and follows it by setting cpu->pc. Only what matches neither is a miss, which is recorded
// and then stops the run or is survived.
extern "C" void psx_unknown_dispatch(CPUState* cpu, uint32_t pc, uint32_t key) {
    if (pc == PSX_EXCEPTION_SENTINEL) {
        if (in_exception) {
            // A handler returned to the sentinel: the handler is over.
            cpu->pc = 0;
            if (g_psx_exception_leave) g_psx_exception_leave();
            return;
        }
        if (const uint32_t resume = g_psx_sentinel_outside ? g_psx_sentinel_outside() : 0) {
            cpu->pc = resume;
            return;
        }
        // No handler and nowhere to resume: a miss like any other.
    } else if (pc == 0) {
        g_pc0_reason = 4;
        cpu->pc = 0;
        return;
    } else if (key == 0x00000E10u) {
        cpu->pc = 0;
        return;
    }
    // Instructions lie at multiples of four, so this stops the run whatever the fail-fast setting
    // is.
    if (pc & 3) misaligned_dispatch(cpu, pc, key);
    const uint32_t w0 = cpu->read_word(pc), w1 = cpu->read_word(pc + 4), w2 = cpu->read_word(pc + 8);
    const uint32_t op = w0 >> 26;
    // Sign-extends the low half: 0xFFF0 becomes 0xFFFFFFF0.
    const auto simm = [](uint32_t w) { return (uint32_t)(int32_t)(int16_t)(w & 0xFFFF); };
    if (op == 0 && (w0 & 0x3F) == 8) {
        cpu->pc = cpu->r[(w0 >> 21) & 31];
        return;
    }
    // A plain j keeps the top four bits of pc and replaces the rest: 0x08008000 at 0x80010000 has
    // index 0x8000, times 4 is 0x20000, so the target is 0x80020000.
    if (op == 2) {
        cpu->pc = (pc & 0xF0000000u) | ((w0 & 0x03FFFFFFu) << 2);
        return;
    }
    // Load a constant, jr to it, with a second constant load in the delay slot. For 0x240A00A0,
    // 0x01400008, 0x2409003F the register is 10, r9 becomes 0x3F and the pc becomes 0xA0.
    if (op == 9 && ((w0 >> 21) & 31) == 0) {
        const uint32_t rt = (w0 >> 16) & 31;
        if (w1 == ((rt << 21) | 0x08u)) {
            // The delay slot takes effect before the jump lands, so its constant is set here. The
            // last test keeps register 0 from being written.
            if ((w2 & 0xFFE00000u) == 0x24000000u && ((w2 >> 16) & 31)) cpu->r[(w2 >> 16) & 31] = simm(w2);
            cpu->pc = simm(w0);
            return;
        }
    }
    if (op == 15) {
        const uint32_t rx = (w0 >> 16) & 31;
        const uint32_t hi = (w0 & 0xFFFF) << 16;
        uint32_t value = 0;
        bool ok = false;
        if ((w1 >> 26) == 13 && ((w1 >> 21) & 31) == rx && ((w1 >> 16) & 31) == rx) {
            value = hi | (w1 & 0xFFFF);
            ok = true;
        } else if ((w1 >> 26) == 9 && ((w1 >> 21) & 31) == rx && ((w1 >> 16) & 31) == rx) {
            // addiu adds a signed half, unlike ori: with hi = 0x80020000 and 0xFFF0 this gives
            // 0x8001FFF0, where ori gives 0x8002FFF0.
            value = hi + simm(w1);
            ok = true;
        }
        if (ok) {
            if (w2 == ((rx << 21) | 0x08u)) {
                cpu->pc = value;
                return;
            }
            const uint32_t w3 = cpu->read_word(pc + 12), w4 = cpu->read_word(pc + 16);
            uint32_t w5 = cpu->read_word(pc + 20);
            // A zero word is a nop, which may fill the load delay slot between the lw and the jr.
            if (w5 == 0) w5 = cpu->read_word(pc + 24);
            // sll rY, rZ, 2; add(u) rX, rX, rY; lw rX, off(rX); jr rX.
            const uint32_t ry = (w2 >> 11) & 31, rz = (w2 >> 16) & 31;
            // The masks fix opcode, shift amount and function but leave the registers free; 0x7FE
            // ignores the lowest bit, so add (0x20) and addu (0x21) both match. The register tests
            // then make sure that the steps feed one another.
            if ((w2 & 0xFC0007FFu) == 0x80u && (w3 & 0xFC0007FEu) == 0x20u && (w4 >> 26) == 0x23 &&
                ((w4 >> 21) & 31) == rx && ((w4 >> 16) & 31) == rx && w5 == ((rx << 21) | 0x08u) &&
                ((w3 >> 11) & 31) == rx && ((w3 >> 21) & 31) == rx && ((w3 >> 16) & 31) == ry) {
                // Reads the jump table as the guest would: value 0x80050000, index 3 and offset 0
                // load the target from 0x8005000C.
                cpu->pc = cpu->read_word(value + 4 * cpu->r[rz] + simm(w4));
                return;
            }
        }
    }
    // Recorded before the fail-fast test, so a survived miss is logged too.
    psx_unknown_dispatch_record(pc, key, cpu->r[31], cpu->r[4], cpu->r[5]);
    if (fail_fast()) {
        // Where the crash report lands, as the reader finds it.
        char report[4096];
        if (psx_report_path("psx_last_run_report.json", report, sizeof report) != 0)
            std::snprintf(report, sizeof report, "psx_last_run_report.json");
        // What can be done depends on where the address lies: BIOS code
        // (its ROM, or the kernel it copies into low RAM), the game's RAM,
        // a range the console itself cannot fetch an instruction from (the
        // scratchpad, the interrupt and MDEC registers: a bus error there,
        // which a program's own exception handler may take and go on), the other hardware registers (a device's state, no code),
        // an expansion cartridge's ROM (code the console runs, but nothing
        // is translated there), or nothing at all, which only a wrong jump
        // reaches.
        const uint32_t phys = pc & 0x1FFFFFFFu;
        const char* hint;
        char untranslated[480];
        // These ranges must be tested before the wider hardware register range, which contains the
        // interrupt and MDEC registers.
        const char* no_fetch = phys >= 0x1F800000u && phys < 0x1F800400u   ? "the scratchpad"
                               : phys >= 0x1F801070u && phys < 0x1F801078u ? "the interrupt registers"
                               : phys >= 0x1F801820u && phys < 0x1F801828u ? "the MDEC's registers"
                                                                           : nullptr;
        if ((phys >= 0x1FC00000u && phys < 0x1FC80000u) || phys < 0x10000u) {
            hint = "no translated function starts there: this BIOS address joins the entry lists of bios/ "
                   "(rom_entries.txt, kernel_entries.txt or shell_entries.txt) and the BIOS is built again";
        } else if (phys < 0x00800000u) {
            hint = "no translated function starts there: this game address is given to psx_codegen with --entries "
                   "FILE when the game's units are generated again";
        } else if (no_fetch) {
            std::snprintf(untranslated, sizeof untranslated,
                          "no code can run there: the address is in %s; on the console an instruction fetch "
                          "from %s is a bus error, which the program's own exception handler takes, but the "
                          "runtime raises no bus error and stops here instead",
                          no_fetch, no_fetch);
            hint = untranslated;
        } else if (phys >= 0x1F801000u && phys < 0x1F803000u) {
            hint = "no code can run there: the address is in the hardware registers, which hold the devices' state, "
                   "not a program";
        } else if (phys >= 0x1F000000u && phys < 0x1F800000u) {
            hint = "no translated function can start there: the address is in the expansion region, where the "
                   "console runs the ROM of an expansion cartridge, but the code generator translates only RAM and "
                   "the BIOS";
        } else {
            hint = "no code can be there (nothing is mapped at this address): a jump went wrong, to an address made "
                   "from a damaged return address (ra) or function pointer";
        }
        // Large enough for a full 4096-byte report path, the hint and the fixed text together.
        char msg[6144];
        std::snprintf(msg, sizeof msg,
                      "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X — see %s\n"
                      "(%s; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)",
                      pc, key, cpu->r[31], cpu->r[4], cpu->r[5], report, hint);
        // The trace has to be dumped first, because trap_crash ends the run.
        psx_crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
        trap_crash(msg);
    }
    g_pc0_reason = 4;
    cpu->pc = 0;
}

extern "C" void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
    if (!s_bail_latched) {
        s_bail_latched = true;
        g_bail_first_site_ra = site_ra;
        g_bail_first_wild_pc = wild_pc;
        g_bail_first_site_sp = site_sp;
        g_bail_first_guest_sp = guest_sp;
        g_bail_first_frame = uint32_t(s_frame_count);
        g_bail_first_in_exc = in_exception;
    }
    // The table has 1024 slots, so masking with 1023 takes the remainder. Probing wraps the same
    // way: from home 1020 the sixteenth probe is slot 11.
    const uint32_t home = ((site_ra * 433u) ^ (wild_pc * 567u)) & 1023u;
    for (uint32_t i = 0; i < 16; ++i) {
        BailSlot& s = s_bail_ledger[(home + i) & 1023];
        if (s.used && s.site_ra == site_ra && s.wild_pc == wild_pc) {
            ++s.count;
            return;
        }
        if (!s.used) {
            s = BailSlot{site_ra, wild_pc, site_sp, guest_sp, 1, uint32_t(s_frame_count), 1};
            ++s_bail_unique;
            return;
        }
    }
    // All sixteen slots hold other pairs: the hit goes to the home slot's count, so that count can
    // include bails of other pairs, and s_bail_unique does not grow.
    ++s_bail_ledger[home].count;
}

// Reports the pair with the highest count; on a tie the lowest slot wins. An empty ledger gives
// zeros, and null outputs are skipped.
extern "C" void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                                    uint64_t* count, uint32_t* unique) {
    const BailSlot* best = nullptr;
    for (const BailSlot& s : s_bail_ledger)
        if (s.used && (!best || s.count > best->count)) best = &s;
    const BailSlot z{};
    if (!best) best = &z;
    if (site_ra) *site_ra = best->site_ra;
    if (wild_pc) *wild_pc = best->wild_pc;
    if (site_sp) *site_sp = best->site_sp;
    if (guest_sp) *guest_sp = best->guest_sp;
    if (count) *count = best->count;
    if (unique) *unique = s_bail_unique;
}
