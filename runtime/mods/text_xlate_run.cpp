// Translation while the game runs: texts handed to guest functions are
// swapped for translated copies, fixed places of guest RAM and VRAM are
// patched, and untranslated texts are captured for translators.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gpu/gpu_renderer.h"
#include "mods/text_xlate.h"
#include "mods/text_xlate_internal.h"
#include "psx_bus.h"
#include "psx_code_integrity.h"
#include "psx_cycles.h"
#include "psx_mod_arena.h"

namespace KestruneV4::xlate {
namespace {

// Checks the four argument registers at a guest function call, and where one points at a text
// whose hash is in the table, points it at a translated copy. text_xlate_on_dispatch drives this:
// scan_text measures and classifies the bytes, text_hash turns them into a key, capture records
// them and apply writes the copy into a ring slot. On one call in 512 it also retries the fixed
// RAM places that are still pending, while VRAM patches are tried when an upload is reported. The
// patch passes need the caller to hold g_mtx; capture and apply take it themselves.
constexpr uint32_t kRam = 0x800000;
// Room for 512 bytes of text, the most apply accepts, plus a terminator of up to two bytes; being
// a multiple of 4, it keeps the slots word aligned.
constexpr uint32_t kSlotBytes = 516;
constexpr uint32_t kSlots = 32;

std::atomic<uint64_t> g_calls{0};
std::atomic<uint64_t> g_hits{0};
// Start addresses of the slots that hold a copy, zero where none has been written. in_scratch
// reads them to recognise a translated text.
uint32_t g_scratch_ring[kSlots];
std::atomic<uint32_t> g_scratch_pos{0};
// Translated copies live in the mods' general arena, one slot per ring
// entry, written through the bus: never below the guest's stack pointer,
// where the called function's own frame could overwrite them.
uint32_t g_arena_base = 0;

// The first character alone decides, so "1" and "10" both mean on; an unset variable means off.
bool env_flag(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '1';
}
bool little_endian_pairs() {
    // Read at first use and then kept, so changing the environment later has no effect.
    static const bool on = env_flag("PSX_XLATE_LE");
    return on;
}
bool allow_nul() {
    static const bool on = env_flag("PSX_XLATE_ALLOW_NUL");
    return on;
}

// Shift-JIS ranges. 0xFF is no lead byte, and neither 0 nor 0xFF is a trail byte, so a pair can
// never swallow part of a terminator.
bool lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool trail_byte(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
bool single_byte(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF); }

// Drops the segment bits, so 0x80010000 and 0xA0010000 both give 0x00010000.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }
uint8_t ram_at(const uint8_t* ram, uint32_t p) { return ram[p & g_psx_ram_mask]; }

bool ram_holds(const uint8_t* ram, uint32_t addr, const std::vector<uint8_t>& bytes, uint32_t width) {
    const uint32_t p = phys(addr);
    // The sum is done in 64 bits because a large width from a table could wrap a 32-bit sum back
    // below kRam. The width may exceed the bytes compared: it covers the whole area the caller is
    // going to fill.
    if (uint64_t(p) + width > kRam) return false;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (ram_at(ram, p + uint32_t(i)) != bytes[i]) return false;
    return true;
}

void ram_write(uint8_t* ram, uint32_t addr, const std::vector<uint8_t>& bytes) {
    const uint32_t p = phys(addr);
    for (size_t i = 0; i < bytes.size(); ++i) ram[(p + uint32_t(i)) & g_psx_ram_mask] = bytes[i];
    // Called last, so that the pointer it is handed already shows the new bytes.
    dirty_ram_text_bless(p, ram + (p & g_psx_ram_mask), uint32_t(bytes.size()));
}

// Full-width pairs, low byte first, for fixed places of guest RAM.
std::vector<uint8_t> full_width_low_first(const std::string& text, uint32_t max_bytes, bool controls) {
    // 'A' is 0x8260 and comes out as 60 82. Text that does not fit max_bytes is cut at a whole
    // character.
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < text.size() && out.size() + 2 <= max_bytes) {
        const uint32_t c = next_code_point(text, i);
        uint16_t code;
        // The same codes transcode emits for these characters. Without controls they fall through
        // to fw_sjis_for_ascii and become spaces.
        if (controls && c == 0x0D) code = 0xFC10;
        else if (controls && c == 0x0C) code = 0xFC30;
        else if (controls && c == 0x0A) code = 0xFFFE;
        else code = fw_sjis_for_ascii(c);
        out.push_back(uint8_t(code));
        out.push_back(uint8_t(code >> 8));
    }
    return out;
}

void glyph_pass(uint8_t* ram) {
    int pending = 0;
    for (GlyphLabel& g : g_glyph_labels) {
        if (g.patched || g.text.empty() || g.width == 0) continue;
        // The guest may not have loaded this text yet, so a mismatch leaves the label pending for
        // a later round instead of dropping it.
        if (g.width < g.src.size() || !ram_holds(ram, g.addr, g.src, g.width)) {
            ++pending;
            continue;
        }
        // Pairs need an even size: a width of 13 is filled up to 12 bytes and the last byte is
        // left alone.
        const uint32_t w = g.width & ~1u;
        std::vector<uint8_t> out = full_width_low_first(g.text, w, false);
        // Pads with full-width spaces (0x8140) so nothing of the source shows behind a shorter
        // text. With a width of 12, "Save" takes 8 bytes and gets two spaces. No terminator is
        // written.
        while (out.size() + 2 <= w) {
            out.push_back(0x40);
            out.push_back(0x81);
        }
        if (out.empty()) {
            ++pending;
            continue;
        }
        ram_write(ram, g.addr, out);
        // A patched label is not looked at again until the tables are reloaded, which creates it
        // anew.
        g.patched = true;
    }
    g_glyph_pending = pending;
}

void inplace_pass(uint8_t* ram) {
    int pending = 0;
    for (MsgInplace& m : g_msg_inplace) {
        if (m.patched || m.text.empty() || m.src.empty()) continue;
        if (!ram_holds(ram, m.ram_addr, m.src, uint32_t(m.src.size()))) {
            ++pending;
            continue;
        }
        std::vector<uint8_t> out = full_width_low_first(m.text, UINT32_MAX, true);
        while (out.size() > m.src.size() && out.size() >= 2) out.resize(out.size() - 2);
        if (!out.empty()) {
            // With term 0 the text is neither padded nor terminated, so source bytes behind a
            // shorter translation stay in place.
            if (m.term != 0)
                while (out.size() + 2 <= m.src.size()) {
                    out.push_back(0x40);
                    out.push_back(0x81);
                }
            const size_t length = out.size();
            // The terminator follows the padded text, so for a source of even length it lands just
            // behind the source bytes. The range check below therefore counts it too.
            if (m.term == 1) out.push_back(0);
            if (m.term == 2) out.insert(out.end(), {0xFF, 0xFF});
            if (uint64_t(phys(m.ram_addr)) + out.size() <= kRam) ram_write(ram, m.ram_addr, out);
            (void)length;
        }
        // Set even when nothing could be written, for example when a one-byte source leaves no
        // room for a pair, so such an entry is not retried.
        m.patched = true;
    }
    g_msg_inplace_pending = pending;
}

// Turns a full-width space at a fixed address into the FF FF terminator, so that scan_text ends
// one text there and the next can start behind it. Any other content leaves the place pending.
void msg_seps_patch_locked(uint8_t* ram) {
    int pending = 0;
    for (NulSep& s : g_msg_seps) {
        if (s.patched) continue;
        const uint32_t p = phys(s.addr);
        if (p + 1 < kRam && ram_at(ram, p) == 0x40 && ram_at(ram, p + 1) == 0x81) {
            ram_write(ram, s.addr, {0xFF, 0xFF});
            s.patched = true;
        } else {
            ++pending;
        }
    }
    g_msg_sep_pending = pending;
}

int vram_patches_apply_locked(int x, int y, int w, int h, bool force) {
    int applied = 0;
    for (VramPatch& p : g_vram_patches) {
        // The patch must lie wholly inside the uploaded rectangle: one at x 640, 64 wide, fits an
        // upload at x 640, 256 wide, since 704 is not past 896. A forced call skips this and tries
        // each patch.
        if (!force && !(p.x >= x && p.y >= y && p.x + p.w <= x + w && p.y + p.h <= y + h)) continue;
        bool match = true;
        for (int r = 0; r < p.h && match; ++r)
            for (int c = 0; c < p.w && match; ++c) match = gr_vram_read(p.x + c, p.y + r) == p.src[size_t(r * p.w + c)];
        // Comparing with the source first keeps other graphics at the same place untouched. There
        // is no patched flag, so a patch takes effect again whenever the source picture is
        // uploaded again.
        if (!match) continue;
        for (int r = 0; r < p.h; ++r)
            for (int c = 0; c < p.w; ++c) gr_vram_write(p.x + c, p.y + r, p.dst[size_t(r * p.w + c)]);
        ++p.applied;
        ++applied;
    }
    return applied;
}

// What scan_text found: the raw bytes without their terminator, the kind of terminator, and the
// character counts that capture and the dispatcher use to tell text from other data.
struct Candidate {
    std::vector<uint8_t> bytes;
    int32_t term = 1;
    int chars = 0, two_byte = 0, kana = 0, kanji_like = 0;
};

bool scan_text(const uint8_t* ram, uint32_t a, Candidate& c) {
    const uint32_t start = phys(a);
    uint32_t len = 0;
    for (;;) {
        const uint32_t p = start + len;
        // Running into the end of the RAM window counts as a NUL terminator.
        if (p >= kRam) return (c.term = 1), true;
        const uint8_t b = ram_at(ram, p);
        if (b == 0) return (c.term = 1), true;
        // Terminators are tested before the length limit, so a text of exactly 511 bytes is still
        // accepted and a longer one is refused.
        if (b == 0xFF && p + 1 < kRam && ram_at(ram, p + 1) == 0xFF) return (c.term = 2), true;
        if (len >= 511) return false;
        if (lead_byte(b) && len + 2 <= 511 && p + 1 < kRam && trail_byte(ram_at(ram, p + 1))) {
            const uint8_t t = ram_at(ram, p + 1);
            c.bytes.insert(c.bytes.end(), {b, t});
            ++c.chars;
            ++c.two_byte;
            // Counts lead 0x83 and, under lead 0x82, trails from 0x4F up, which takes in
            // full-width digits and letters as well.
            if ((b == 0x82 && t > 0x4E) || b == 0x83) ++c.kana;
            if ((b >= 0x81 && b <= 0x83) || (b >= 0x88 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA)) ++c.kanji_like;
            len += 2;
            continue;
        }
        // A byte that forms no pair is kept even if it is no printable character, because the hash
        // must cover the exact source bytes; it just does not add to chars.
        c.bytes.push_back(b);
        if (single_byte(b)) ++c.chars;
        ++len;
    }
}

void capture(const uint8_t* ram, CPUState* cpu, uint32_t a, unsigned pc, const Candidate& c, uint64_t h) {
    const uint32_t p = phys(a);
    // Accepts a text at the start of RAM or right behind a terminator, so that a pointer into the
    // middle of a string does not add its tail as a separate text.
    const bool starts = p == 0 || p - 1 >= kRam || ram_at(ram, p - 1) == 0 ||
                        (p >= 2 && ram_at(ram, p - 1) == 0xFF && ram_at(ram, p - 2) == 0xFF);
    // At least four fifths of the pairs must have a common lead byte, and those pairs must make up
    // half of all bytes. With five pairs, four such pairs pass (20 against 20) and three fail (15
    // against 20).
    if (!starts || c.bytes.size() < 4 || c.kana < 2 || 5 * c.kanji_like < 4 * c.two_byte ||
        2 * (2 * c.kanji_like) < int(c.bytes.size()))
        return;
    std::lock_guard<std::mutex> lock(g_mtx);
    auto it = g_inv.find(h);
    if (it != g_inv.end()) {
        // A known text keeps its bytes and terminator; the place and caller are those of the
        // latest sighting.
        ++it->second.count;
        it->second.addr = a;
        it->second.pc = pc;
        it->second.ra = cpu->r[31];
        return;
    }
    // Bounds the memory used; once full, known texts are still counted but new ones are dropped.
    if (g_inv.size() >= 60000) return;
    CapturedText t;
    // The first 96 bytes are stored, while len keeps the full length, so a larger len shows that
    // the stored bytes were cut.
    t.nbytes = uint8_t(std::min<size_t>(c.bytes.size(), 96));
    std::memcpy(t.bytes, c.bytes.data(), t.nbytes);
    t.len = uint16_t(c.bytes.size());
    t.addr = a;
    t.pc = pc;
    t.ra = cpu->r[31];
    t.count = 1;
    t.term = c.term;
    t.xl = g_table.count(h) != 0;
    g_inv.emplace(h, t);
}

// The translation as the guest's text bytes (two-byte characters, control
// codes as the game writes them); empty when nothing can be written.
std::vector<uint8_t> transcode(const std::string& text, int32_t t) {
    std::vector<uint8_t> mid;
    size_t i = 0;
    while (i < text.size()) {
        uint32_t c = next_code_point(text, i);
        if (c == 0x0D || c == 0x0C || c == 0x0A) {
            mid.push_back(uint8_t(c));
            continue;
        }
        // Full-width forms fold back to ASCII, for example 0xFF21 to 'A', and other characters
        // outside ASCII become spaces.
        if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
        else if (c == 0x3000 || c >= 127) c = ' ';
        const uint16_t code = fw_sjis_for_ascii(c);
        if (little_endian_pairs()) mid.insert(mid.end(), {uint8_t(code), uint8_t(code >> 8)});
        else mid.insert(mid.end(), {uint8_t(code >> 8), uint8_t(code)});
    }
    std::vector<uint8_t> out;
    // The control characters can be told apart here because fw_sjis_for_ascii yields no byte below
    // 0x40.
    for (uint8_t b : mid) {
        if (b == 0x0A) {
            // A line break exists only in texts ending in FF FF; in the others it is dropped, and
            // the words around it join up unless the translation has a space there.
            if (t == 2) out.insert(out.end(), {0xFE, 0xFF});
        } else if (b == 0x0D) {
            out.insert(out.end(), {0x10, 0xFC});
        } else if (b == 0x0C) {
            out.insert(out.end(), {0x30, 0xFC});
        } else {
            out.push_back(b);
        }
    }
    return out;
}

// A guest function may pass a translated copy on to another one; without this test the copy would
// be scanned and captured as a new text.
bool in_scratch(uint32_t a) {
    for (uint32_t s : g_scratch_ring)
        if (s && a >= s && a < s + kSlotBytes) return true;
    return false;
}

uint32_t scratch_slot() {
    // The arena empties when a new machine starts; take a fresh block then.
    if (!g_arena_base || psx_mod_memory_layout_cookie() == 0) {
        g_arena_base = psx_mod_memory_alloc(kSlots * kSlotBytes, 16);
        std::memset(g_scratch_ring, 0, sizeof g_scratch_ring);
    }
    if (!g_arena_base) return 0;
    // The slots are reused in turn, so a copy survives the next 31 translations and is overwritten
    // by the 32nd.
    return g_arena_base + (g_scratch_pos++ % kSlots) * kSlotBytes;
}

void apply(CPUState* cpu, int reg, uint64_t h, const Candidate& c) {
    TableEntry e;
    {
        // The entry is copied out under the lock, so a reload cannot pull the text away while it
        // is being converted below.
        std::lock_guard<std::mutex> lock(g_mtx);
        const auto it = g_table.find(h);
        if (it == g_table.end()) return;
        e = it->second;
    }
    // A NUL-ended run with control bytes other than 0x0A and 0x10 is taken for data and left
    // alone. Pairs are stepped over whole, and PSX_XLATE_ALLOW_NUL turns the test off.
    if (c.term != 2 && !allow_nul()) {
        for (size_t i = 0; i < c.bytes.size();) {
            const uint8_t b = c.bytes[i];
            if (lead_byte(b) && i + 1 < c.bytes.size() && trail_byte(c.bytes[i + 1])) {
                i += 2;
                continue;
            }
            if (b < 0x20 && b != 0x0A && b != 0x10) return;
            ++i;
        }
    }
    // Term 1 in the table follows the terminator found in RAM; 2 forces FF FF, and 0 ends the copy
    // with a NUL like any value but 2.
    const int32_t t = e.term == 1 ? c.term : e.term;
    const std::vector<uint8_t> bytes = transcode(e.text, t);
    // 256 characters fill the 512 bytes; a longer translation is refused as a whole, not cut.
    if (bytes.empty() || bytes.size() > 512) return;
    const uint32_t slot = scratch_slot();
    if (!slot) return;
    for (size_t i = 0; i < bytes.size(); ++i) psx_write_byte(slot + uint32_t(i), bytes[i]);
    if (t == 2) {
        psx_write_byte(slot + uint32_t(bytes.size()), 0xFF);
        psx_write_byte(slot + uint32_t(bytes.size()) + 1, 0xFF);
    } else {
        psx_write_byte(slot + uint32_t(bytes.size()), 0);
    }
    // scratch_slot has already moved the position on, so the entry for this slot is the one before
    // it.
    g_scratch_ring[((g_scratch_pos.load() + kSlots - 1) % kSlots)] = slot;
    // The register alone changes; the source text stays as it is in guest memory.
    cpu->r[reg] = slot;
    ++g_hits;
}

}  // namespace
}  // namespace KestruneV4::xlate

using namespace KestruneV4::xlate;

extern "C" void text_xlate_on_dispatch(CPUState* cpu, unsigned pc) {
    if (!g_capture_on && !g_apply_armed) return;
    uint8_t* ram = memory_get_ram_ptr();
    if (!ram || !cpu) return;
    const uint64_t n = g_calls++;
    // The first call already runs the passes, then each 512th, so waiting for texts to appear
    // costs little. The lock ends with this block because capture and apply lock the same
    // non-recursive mutex.
    if (g_apply_armed && n % 512 == 0) {
        std::lock_guard<std::mutex> lock(g_mtx);
        if (g_glyph_pending > 0) glyph_pass(ram);
        if (g_msg_inplace_pending > 0) inplace_pass(ram);
        if (g_msg_sep_pending > 0) msg_seps_patch_locked(ram);
    }
    // Registers 4 to 7 carry the first four arguments in the MIPS calling convention. Any of them
    // may hold a plain number, hence the checks below before it is treated as a pointer.
    for (int reg = 4; reg <= 7; ++reg) {
        const uint32_t a = cpu->r[reg];
        const uint32_t p = phys(a);
        if (p >= kRam) continue;
        const uint8_t b = ram_at(ram, p);
        if (!(single_byte(b) || lead_byte(b)) || in_scratch(a)) continue;
        Candidate c;
        if (!scan_text(ram, a, c)) continue;
        // Needs two pairs or three characters: "OK" is passed over, "Yes" goes on to the lookup.
        if (c.two_byte < 2 && c.chars < 3) continue;
        const uint64_t h = text_hash(c.bytes.data(), c.bytes.size());
        if (g_capture_on) capture(ram, cpu, a, pc, c, h);
        if (g_apply_armed) apply(cpu, reg, h, c);
    }
}

extern "C" void text_xlate_vram_upload(int x, int y, int w, int h) {
    if (g_vram_patch_n <= 0 || !g_apply_armed) return;
    std::lock_guard<std::mutex> lock(g_mtx);
    vram_patches_apply_locked(x, y, w, h, false);
}

namespace {
int finish(char* buf, int size, const std::string& out) {
    std::snprintf(buf, size_t(size), "%s", out.c_str());
    // Gives the full length even if the buffer was too small, so a result of size or more tells
    // the caller that the text was cut.
    return int(out.size());
}
}  // namespace

extern "C" int text_xlate_debug_json(const char* command, char* buf, int size) {
    if (!buf || size < 1) return 0;
    const std::string cmd = command ? command : "stats";
    std::lock_guard<std::mutex> lock(g_mtx);
    char tmp[1024];
    if (cmd == "stats") {
        size_t glyph_patched = 0, msg_patched = 0;
        uint64_t vram_applied = 0;
        for (const GlyphLabel& g : g_glyph_labels) glyph_patched += g.patched;
        for (const MsgInplace& m : g_msg_inplace) msg_patched += m.patched;
        for (const VramPatch& p : g_vram_patches) vram_applied += p.applied;
        std::snprintf(tmp, sizeof tmp,
                      "{\"lang\":\"%s\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,"
                      "\"calls\":%llu,\"hits\":%llu,\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,"
                      "\"vram_patches\":%zu,\"vram_applied\":%llu,\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,"
                      "\"msg_inplace_pending\":%d}",
                      g_lang.c_str(), g_apply_armed ? "true" : "false", g_capture_on ? "true" : "false", g_table.size(),
                      g_inv.size(), (unsigned long long)g_calls.load(), (unsigned long long)g_hits.load(),
                      g_glyph_labels.size(), glyph_patched, g_glyph_pending, g_vram_patches.size(),
                      (unsigned long long)vram_applied, g_msg_inplace.size(), msg_patched, g_msg_inplace_pending);
        return finish(buf, size, tmp);
    }
    if (cmd == "reload") {
        load_tables_locked();
        std::snprintf(tmp, sizeof tmp, "{\"reloaded\":true,\"entries\":%zu}", g_table.size());
        return finish(buf, size, tmp);
    }
    std::string out;
    if (cmd == "glyph") {
        out = "[";
        for (size_t i = 0; i < g_glyph_labels.size() && int(out.size()) + 256 <= size; ++i) {
            const GlyphLabel& g = g_glyph_labels[i];
            std::snprintf(tmp, sizeof tmp, "%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"%s\"}", i ? "," : "",
                          g.addr, g.width, g.patched ? "true" : "false", g.text.c_str());
            out += tmp;
        }
        return finish(buf, size, out + "]");
    }
    if (cmd == "vpatch") {
        // Forced, so the rectangle does not matter: each patch whose source picture is in VRAM now
        // is applied at once.
        const int now = g_apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
        std::snprintf(tmp, sizeof tmp, "{\"applied_now\":%d,\"patches\":[", now);
        out = tmp;
        for (size_t i = 0; i < g_vram_patches.size() && int(out.size()) + 160 <= size; ++i) {
            const VramPatch& p = g_vram_patches[i];
            std::snprintf(tmp, sizeof tmp, "%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", i ? "," : "", p.x,
                          p.y, p.w, p.h, (unsigned long long)p.applied);
            out += tmp;
        }
        return finish(buf, size, out + "]}");
    }
    const bool todo = cmd == "todo";
    out = "[";
    bool first = true;
    for (const auto& [h, t] : g_inv) {
        // Keeps room for one whole entry, whose hex part is at most 192 characters, and for the
        // closing bracket, so the list ends early but stays well formed.
        if (int(out.size()) + 512 > size) break;
        if (todo && t.xl) continue;
        std::snprintf(tmp, sizeof tmp,
                      "%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%llu,"
                      "\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
                      first ? "" : ",", (unsigned long long)h, t.addr, t.pc, t.ra, unsigned(t.len),
                      (unsigned long long)t.count, t.term == 2 ? "ffff" : "nul", t.xl ? "true" : "false");
        out += tmp;
        for (unsigned i = 0; i < t.nbytes; ++i) {
            std::snprintf(tmp, sizeof tmp, "%02x", t.bytes[i]);
            out += tmp;
        }
        out += "\"}";
        first = false;
    }
    return finish(buf, size, out + "]");
}
