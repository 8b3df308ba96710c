// Frames, registers and memory: the fingerprint ring, the one-frame access
// recorder, the CPU registers, guest RAM and VRAM, the function overrides.
#include <cstring>

#include "debug_server/cmd_text.h"
#include "debug_server/frame_record.h"
#include "exec/func_override.h"
#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_cycles.h"
#include "psx_frame_count.h"
#include "psx_frame_history.h"
#include "psx_gpu.h"
#include "psx_irq.h"

namespace {

using ull = unsigned long long;

// Has two uses: with reset_on_load set it only arms the reset and returns, and otherwise it lists
// the ring.
void cmd_frame_fingerprint(int id, const char* line) {
    if (json_get_int(line, "reset_on_load", 0) != 0) {
        frame_fingerprint_reset_on_load(1);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
    }
    const int count = cmd_int_clamped(line, "count", 1024, 1, FINGERPRINT_RING);
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    CmdText out;
    if (!out.alloc(size_t(count) * 320 + 512)) return send_error(id, "oom");
    const uint64_t total = frame_fingerprint_total();
    // Until the ring has filled, all fingerprints are available; after that, only the last
    // FINGERPRINT_RING of them. The walk starts at the oldest, so a small count leaves out the
    // newest.
    const uint64_t available = total < FINGERPRINT_RING ? total : FINGERPRINT_RING;
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, ull(total), unsigned(available));
    int listed = 0;
    for (uint64_t n = total - available; n < total && listed < count; ++n) {
        const FrameFingerprint* f = frame_fingerprint_get(n);
        if (!f) continue;
        const int32_t fr = int32_t(f->frame);
        // Frames outside the inclusive bounds do not use up the count, so a narrow range is found
        // wherever it lies in the ring.
        if ((lo >= 0 && fr < lo) || (hi >= 0 && fr > hi)) continue;
        out.add("%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"ws\":\"0x%016llx\","
                "\"mmio\":\"0x%016llx\",\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"qc\":%llu,\"cyc\":%llu}",
                listed ? "," : "", f->frame, ull(f->wr), ull(f->pc), ull(f->wc), ull(f->ws), ull(f->mmio), ull(f->mc),
                ull(f->sp), ull(f->sc), ull(f->qc), ull(f->cyc));
        ++listed;
    }
    out.add("]}\n");
    out.send();
}

// Every negative frame is passed on as -1. The reply reads the armed frame back from the recorder
// instead of repeating the request, and adds the current frame for comparison.
void cmd_record_frame(int id, const char* line) {
    int frame = json_get_int(line, "frame", -1);
    if (frame < 0) frame = -1;
    if (!frame_record_arm(frame)) return send_error(id, "oom");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          static_cast<long long>(frame_record_frame()), ull(s_frame_count));
}

// Here offset is an index into all records, before the kind filter. To continue, pass the last
// listed `i` plus one; adding the number of rows would repeat records whenever a filter is set.
void cmd_record_frame_dump(int id, const char* line) {
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    const int count = cmd_int_clamped(line, "count", 1500, 1, 4000);
    const int kind = json_get_int(line, "kind", -1);
    CmdText out;
    if (!out.alloc(size_t(count) * 160 + 512)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[", id,
            static_cast<long long>(frame_record_frame()), frame_record_count(), frame_record_overflow(), offset);
    int listed = 0;
    // The casts keep the index unsigned, which is why a negative offset was raised to zero first.
    // An offset past the end gives an empty list.
    for (uint32_t i = uint32_t(offset); i < frame_record_count() && listed < count; ++i) {
        const DebugRecord* e = frame_record_get(i);
        if (!e || (kind >= 0 && e->kind != kind)) continue;
        out.add("%s{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                "\"cyc\":%llu}",
                listed ? "," : "", i, frame_record_kind_name(e->kind), e->addr, e->val, e->pc, e->ra, ull(e->cyc));
        ++listed;
    }
    out.add("]}\n");
    out.send();
}

// Unlike in cmd_record_frame_dump, offset counts matching records, so the next page starts at
// offset plus the number of rows received. Each page scans again from the first record.
void cmd_record_reads_dump(int id, const char* line) {
    int offset = json_get_int(line, "offset", 0);
    if (offset < 1) offset = 0;
    const int count = cmd_int_clamped(line, "count", 1500, 1, 4000);
    CmdText out;
    if (!out.alloc(size_t(count) * 112 + 512)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id,
            static_cast<long long>(frame_record_frame()), frame_record_count(), offset);
    int skipped = 0, listed = 0;
    for (uint32_t i = 0; i < frame_record_count() && listed < count; ++i) {
        const DebugRecord* e = frame_record_get(i);
        // Only kind 3 is listed. If records 0, 2 and 3 have that kind and offset is 1, record 0 is
        // skipped and 2 and 3 are printed with their original indices.
        if (!e || e->kind != 3) continue;
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        out.add("%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", listed ? "," : "", i, e->addr,
                e->val, e->pc);
        ++listed;
    }
    out.add("]}\n");
    out.send();
}

// A missing CPU is an error here, since there is nothing useful to print without one.
void cmd_get_registers(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) return send_error(id, "no cpu");
    CmdText out;
    if (!out.alloc(4096)) return send_error(id, "alloc failed");
    out.add("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[", id, ull(s_frame_count));
    for (int i = 0; i < 32; ++i) out.add("%s\"0x%08X\"", i ? "," : "", cpu->r[i]);
    out.add("],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
            "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
            cpu->hi, cpu->lo, cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC], i_stat, i_mask,
            cpu->pc);
    out.send();
}

void cmd_read_ram(int id, const char* line) {
    // Presence is tested separately because address 0 is valid and could not be told from the
    // default.
    if (!cmd_has(line, "addr")) return send_error(id, "missing addr");
    const uint32_t addr = json_get_hex(line, "addr", 0);
    int len = json_get_int(line, "len", 1);
    // The length is at least 1 before it is cast to unsigned; a negative one would otherwise turn
    // into a huge value and be cut to the whole RAM size. The limit applies to the length, not to
    // where the range ends.
    if (len < 2) len = 1;
    if (uint32_t(len) > g_psx_ram_size) len = int(g_psx_ram_size);
    CmdText out;
    // Two digits for each byte, plus the header and the closing text.
    if (!out.alloc(size_t(len) * 2 + 256)) return send_error(id, "alloc failed");
    out.add("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id, addr, len);
    static const char digits[] = "0123456789abcdef";
    // Digits are written straight into the buffer, which avoids a formatting call for each byte of
    // a large dump.
    char* p = out.tail();
    for (int i = 0; i < len; ++i) {
        // The mask keeps both digit lookups within the 16 characters of the table.
        const uint32_t b = psx_read_byte(addr + uint32_t(i)) & 0xFF;
        *p++ = digits[b >> 4];
        *p++ = digits[b & 15];
    }
    *p = 0;
    // grew() is given no length, so the text must be terminated before it is called.
    out.grew();
    out.add("\"}");
    out.send();
}

// Writes a single byte. Both keys are required, as a default of 0 would overwrite memory on an
// incomplete request, and a value of 0x1FF is stored as 0xFF.
void cmd_write_ram(int id, const char* line) {
    if (!cmd_has(line, "addr")) return send_error(id, "missing addr");
    if (!cmd_has(line, "val")) return send_error(id, "missing val");
    psx_host_write_byte(json_get_hex(line, "addr", 0), json_get_hex(line, "val", 0) & 0xFF);
    send_ok(id);
}

// Reads whole words, four bytes apart, so the reply shows values as the guest's word reads see
// them and not as a byte string.
void cmd_mem_words(int id, const char* line) {
    if (!cmd_has(line, "addr")) return send_error(id, "missing addr");
    const uint32_t addr = json_get_hex(line, "addr", 0);
    const int count = cmd_int_clamped(line, "count", 16, 1, 256);
    CmdText out;
    if (!out.alloc(size_t(count) * 32 + 256)) return send_error(id, "oom");
    out.add("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
    // A word with its comma and quotes takes 13 characters, well within the 32 planned for each.
    for (int i = 0; i < count && out.room() >= 32; ++i)
        out.add("%s\"0x%08X\"", i ? "," : "", psx_read_word(addr + uint32_t(i) * 4));
    out.add("]}");
    out.send();
}

// The origin is not limited, only the size. Cells outside VRAM print as 0000, so the reply has w
// times h cells wherever the block lies.
void cmd_vram_peek(int id, const char* line) {
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    const int w = cmd_int_clamped(line, "w", 8, 1, 128), h = cmd_int_clamped(line, "h", 1, 1, 128);
    CmdText hex;
    if (!hex.alloc(size_t(w) * size_t(h) * 4 + 1)) return send_error(id, "alloc failed");
    char* p = hex.tail();
    // 64-bit: x and y may be anywhere in the int range.
    for (int64_t row = y; row < int64_t(y) + h; ++row)
        for (int64_t col = x; col < int64_t(x) + w; ++col) {
            // With x at 1022 and w at 4, the first two columns are read and the last two are
            // zeros. The test also keeps gpu_vram_peek from being called with coordinates outside
            // 1024 by 512.
            const bool inside = col >= 0 && col < 1024 && row >= 0 && row < 512;
            // Each write puts four digits and a terminator, which the next cell overwrites. The
            // last terminator uses the one extra byte that was allocated.
            std::snprintf(p, 5, "%04x", inside ? unsigned(gpu_vram_peek(int(col), int(row))) : 0u);
            p += 4;
        }
    hex.grew();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"%s\"}", id, x, y, w, h,
                          hex.c_str());
}

// Lists the overrides by index. The count in the header is the number registered; the list can be
// shorter if a lookup fails or the text is full.
void cmd_func_override(int id, const char*) {
    CmdText out;
    out.alloc(16384);
    const int count = func_override_count();
    out.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"overrides\":[", id, count);
    for (int i = 0; i < count; ++i) {
        // Set anew for each entry, so no value carries over from the one before.
        char name[64] = "";
        uint32_t addr = 0, guards = 0;
        uint64_t calls = 0, misses = 0;
        int32_t credit = 0;
        if (!func_override_get_ex(i, name, sizeof name, &addr, &calls, &misses, &guards, &credit)) break;
        char esc[400], credit_text[16];
        json_escape(name, esc, sizeof esc);
        // Credit changes its JSON type: a negative value becomes the string "self", any other a
        // plain number, and readers must accept both.
        if (credit < 0) std::snprintf(credit_text, sizeof credit_text, "\"self\"");
        else std::snprintf(credit_text, sizeof credit_text, "%d", credit);
        char one[640];
        // The row is built on the side so that its length is known before it is added. It then
        // goes in whole or not at all, and the 256 characters kept back hold the closing text.
        const int n = std::snprintf(one, sizeof one,
                                    "%s{\"id\":\"%s\",\"addr\":\"0x%08X\",\"calls\":%llu,\"guard_misses\":%llu,"
                                    "\"guarded\":%d,\"credit\":%s}",
                                    i ? "," : "", esc, addr, ull(calls), ull(misses), guards ? 1 : 0, credit_text);
        if (out.len() + size_t(n) >= 16128) break;
        out.add("%s", one);
    }
    out.add("]}");
    out.send();
}

}  // namespace

// read_ram and dump_ram share one handler, so a change to it affects both commands.
extern const DebugCommand kDebugCommandsMemory[] = {
    {"frame_fingerprint", cmd_frame_fingerprint},
    {"record_frame", cmd_record_frame},
    {"record_frame_dump", cmd_record_frame_dump},
    {"record_reads_dump", cmd_record_reads_dump},
    {"get_registers", cmd_get_registers},
    {"read_ram", cmd_read_ram},
    {"dump_ram", cmd_read_ram},
    {"write_ram", cmd_write_ram},
    {"mem_words", cmd_mem_words},
    {"vram_peek", cmd_vram_peek},
    {"func_override", cmd_func_override},
    {nullptr, nullptr},
};
