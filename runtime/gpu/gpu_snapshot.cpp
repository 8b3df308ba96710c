// The GPU section of machine-state snapshots: 288 bytes of registers and
// command state, little-endian, plus the in-memory render-pass checkpoint.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_ws_internal.h"
#include "gpu/gpu_renderer.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"

using namespace gpu;

namespace {

// One walker serves size counting, writing and reading.
struct Emitter {
    // At most one of out and in is set: out makes the walk write, in makes it read, and with both
    // null it only counts bytes.
    uint8_t* out = nullptr;
    const uint8_t* in = nullptr;
    // cap is checked only when there is a buffer, so a counting pass works with cap left at 0.
    size_t cap = 0, pos = 0;
    // Once false it stays false and the later calls do nothing, so the walk needs a single check
    // at its end.
    bool ok = true;

    // Takes a reference because the same call stores into v when reading. If the buffer is too
    // short, v keeps its value and pos stays where it was.
    void u32(uint32_t& v) {
        if (!ok) return;
        if ((out || in) && pos + 4 > cap) {
            ok = false;
            return;
        }
        if (out) {
            for (int i = 0; i < 4; ++i) out[pos + i] = uint8_t(v >> (8 * i));
        } else if (in) {
            // Built byte by byte, so neither host byte order nor alignment matters: 78 56 34 12
            // becomes 0x12345678.
            v = uint32_t(in[pos]) | uint32_t(in[pos + 1]) << 8 | uint32_t(in[pos + 2]) << 16 |
                uint32_t(in[pos + 3]) << 24;
        }
        pos += 4;
    }
    // Passes the bit pattern through u32 and back, so -1 travels as FF FF FF FF. When writing or
    // counting, v gets its own value again.
    void i32(int32_t& v) {
        uint32_t u = uint32_t(v);
        u32(u);
        v = int32_t(u);
    }
    void u16(uint16_t& v) {
        if (!ok) return;
        if ((out || in) && pos + 2 > cap) {
            ok = false;
            return;
        }
        if (out) {
            out[pos] = uint8_t(v), out[pos + 1] = uint8_t(v >> 8);
        } else if (in) {
            v = uint16_t(in[pos] | in[pos + 1] << 8);
        }
        pos += 2;
    }
};

// The order of the calls is the byte layout. Adding, removing or moving a field changes the size
// or the meaning of snapshots already written, and it does so for counting, writing and reading
// alike. Fields follow one another without padding: polyline_color sits at byte 224 and
// polyline_prev_x at 226.
void walk(Emitter& e, Regs& s) {
    uint32_t* head[] = {&s.texpage_x,      &s.texpage_y,         &s.semi_transparency, &s.texpage_colors,
                        &s.dither_enabled, &s.draw_to_display,   &s.texture_disable,   &s.texture_window_value,
                        &s.set_mask_bit,   &s.check_mask_bit,    &s.interlace_field,   &s.reverse_flag,
                        &s.draw_area_left, &s.draw_area_top,     &s.draw_area_right,   &s.draw_area_bottom};
    for (auto* p : head) e.u32(*p);
    e.i32(s.draw_offset_x);
    e.i32(s.draw_offset_y);
    uint32_t* disp[] = {&s.hres1,          &s.hres2,          &s.vres,           &s.video_mode,
                        &s.display_depth,  &s.vertical_interlace, &s.display_disabled, &s.irq1_flag,
                        &s.dma_direction,  &s.lcf,            &s.display_area_x, &s.display_area_y,
                        &s.h_display_x1,   &s.h_display_x2,   &s.v_display_y1,   &s.v_display_y2,
                        &s.gpuread_latch,  &s.gp0_state};
    for (auto* p : disp) e.u32(*p);
    for (auto& w : s.gp0_cmd_buf) e.u32(w);
    e.u32(s.gp0_words_collected);
    e.u32(s.gp0_words_needed);
    e.u32(s.gp0_next_source_addr);
    e.u32(s.gp0_cmd_source_addr);
    e.u16(s.polyline_color);
    e.i32(s.polyline_prev_x);
    e.i32(s.polyline_prev_y);
    e.u16(s.polyline_prev_c);
    e.u32(s.polyline_semi_trans);
    e.u32(s.polyline_has_prev);
    uint16_t* wr[] = {&s.vram_write_x, &s.vram_write_y, &s.vram_write_w, &s.vram_write_h, &s.vram_write_col,
                      &s.vram_write_row};
    for (auto* p : wr) e.u16(*p);
    e.u32(s.vram_write_remaining);
    e.u32(s.vram_read_active);
    uint16_t* rd[] = {&s.vram_read_x, &s.vram_read_y, &s.vram_read_w, &s.vram_read_h, &s.vram_read_col,
                      &s.vram_read_row};
    for (auto* p : rd) e.u16(*p);
    e.i32(s.d24_upload_x1);
    // Packs two fields into one word: bits 0 to 7 the hold count, bit 8 the skip flag, and bit 9 a
    // marker that bit 8 is meaningful. Hold 2 with skip set gives 0x302, hold 5 without skip gives
    // 0x205.
    uint32_t present = uint32_t(s.d24_present_hold & 0xFF) | (s.d24_present_skip ? 0x100u : 0u) | 0x200u;
    e.u32(present);
    if (e.in) {
        s.d24_present_hold = int32_t(present & 0xFF);
        // Without the marker, skip is derived: a word of 5 gives hold 5 and skip 1, and a word of
        // 0 clears both.
        s.d24_present_skip = (present & 0x200) ? int32_t((present >> 8) & 1) : int32_t((present & 0x1FF) != 0);
    }
    e.i32(s.d24_prev_disp_h);
}

// Measures by walking with no buffer, so the size follows walk by itself when a field is added.
size_t snapshot_size() {
    Emitter e;
    // walk needs a Regs it may change, so the count runs on a copy and leaves the live registers
    // alone.
    Regs copy = r;
    walk(e, copy);
    return e.pos;
}

// Where a check found a value the GPU cannot hold: the field and its value.
struct Why {
    char* text;
    size_t size;
    // The result is false in every case, so a check can report and fail in one return statement.
    // Text that is too long is cut to size, and with a null text or a zero size nothing is
    // written.
    bool say(const char* field, uint32_t value, const char* rule) {
        if (text && size) std::snprintf(text, size, "%s %u (%s)", field, value, rule);
        return false;
    }
};

struct Field {
    const char* name;
    uint32_t value;
};

bool at_most(std::initializer_list<Field> fields, uint32_t limit, Why& why) {
    // Room for the longest possible rule: 12 characters, up to 10 digits and the terminating NUL
    // make 23.
    char rule[24];
    std::snprintf(rule, sizeof rule, "it holds 0..%u", limit);
    // Stops at the first field over the limit, so the message names one field even if several are
    // wrong.
    for (const Field& f : fields)
        if (f.value > limit) return why.say(f.name, f.value, rule);
    return true;
}

// A rectangle transfer in progress: its size as the command decodes it
// (1..1024 by 1..512) and its position inside it.
bool transfer_ok(const char* what, uint16_t w, uint16_t h, uint16_t col, uint16_t row, Why& why) {
    char field[40];
    std::snprintf(field, sizeof field, "%s width", what);
    if (w < 1 || w > 1024) return why.say(field, w, "a transfer is 1..1024 wide");
    std::snprintf(field, sizeof field, "%s height", what);
    if (h < 1 || h > 512) return why.say(field, h, "a transfer is 1..512 high");
    std::snprintf(field, sizeof field, "%s column", what);
    // Positions count from 0: a transfer 16 wide has columns 0 to 15, and 16 would already belong
    // to the next row.
    if (col >= w) return why.say(field, col, "past the transfer's width");
    std::snprintf(field, sizeof field, "%s row", what);
    if (row >= h) return why.say(field, row, "past the transfer's height");
    return true;
}

// Every register holds what the command that sets it can put there, and
// the command in progress can complete: a word count the command buffer
// holds, a transfer inside VRAM.
bool regs_ok(const Regs& s, Why& why) {
    // Fields are grouped by their largest value, and the chain ends at the first group that fails.
    // Draw offsets, source addresses, the read latch, the buffered command words and the
    // polyline's colours and coordinates carry no limit here.
    if (!at_most({{"texture page y", s.texpage_y},
                  {"dither", s.dither_enabled},
                  {"drawing to the display", s.draw_to_display},
                  {"texture disable", s.texture_disable},
                  {"mask set", s.set_mask_bit},
                  {"mask check", s.check_mask_bit},
                  {"interlace field", s.interlace_field},
                  {"reverse flag", s.reverse_flag},
                  {"horizontal resolution 2", s.hres2},
                  {"vertical resolution", s.vres},
                  {"video mode", s.video_mode},
                  {"display depth", s.display_depth},
                  {"vertical interlace", s.vertical_interlace},
                  {"display disabled", s.display_disabled},
                  {"interrupt flag", s.irq1_flag},
                  {"line flag", s.lcf},
                  {"VRAM read active", s.vram_read_active},
                  {"polyline semi-transparency", s.polyline_semi_trans}},
                 1, why) ||
        !at_most({{"polyline state", s.polyline_has_prev}}, 3, why) ||
        !at_most({{"semi-transparency", s.semi_transparency},
                  {"texture colours", s.texpage_colors},
                  {"horizontal resolution 1", s.hres1},
                  {"DMA direction", s.dma_direction}},
                 3, why) ||
        !at_most({{"texture page x", s.texpage_x}}, 15, why) ||
        !at_most({{"texture window", s.texture_window_value}}, 0xFFFFF, why) ||
        !at_most({{"drawing area left", s.draw_area_left},
                  {"drawing area top", s.draw_area_top},
                  {"drawing area right", s.draw_area_right},
                  {"drawing area bottom", s.draw_area_bottom},
                  {"display area x", s.display_area_x},
                  {"display range y1", s.v_display_y1},
                  {"display range y2", s.v_display_y2}},
                 1023, why) ||
        !at_most({{"display area y", s.display_area_y}}, 511, why) ||
        !at_most({{"display range x1", s.h_display_x1}, {"display range x2", s.h_display_x2}}, 0xFFF, why))
        return false;
    constexpr uint32_t kWords = sizeof s.gp0_cmd_buf / sizeof s.gp0_cmd_buf[0];
    switch (s.gp0_state) {
        // These states use neither the word counts nor the write rectangle, so leftovers in those
        // fields do not reject a snapshot.
        case 0: case 3: case 4: break;
        case 1:
            if (s.gp0_words_needed > kWords) return why.say("command words needed", s.gp0_words_needed, "the buffer holds 16");
            // A command with all its words would no longer be collecting. With 4 words needed, 1
            // to 3 pass and 4 fails; 0 fails too, since the first word is what starts the command.
            if (s.gp0_words_collected < 1 || s.gp0_words_collected >= s.gp0_words_needed)
                return why.say("command words collected", s.gp0_words_collected, "1 up to the words needed");
            break;
        case 2:
            if (!transfer_ok("VRAM write", s.vram_write_w, s.vram_write_h, s.vram_write_col, s.vram_write_row, why))
                return false;
            // Each 32-bit word carries two pixels, and an odd pixel count takes one more word: 3
            // by 3 is 9 pixels, so 1 to 5 words may be left. The cast keeps the product unsigned;
            // its largest value, 1024 times 512, fits easily.
            if (s.vram_write_remaining < 1 || s.vram_write_remaining > (uint32_t(s.vram_write_w) * s.vram_write_h + 1) / 2)
                return why.say("VRAM write words left", s.vram_write_remaining, "more than the rectangle holds");
            break;
        default: return why.say("command state", s.gp0_state, "it holds 0..4");
    }
    // The read rectangle matters only while a read is active; after one has ended its fields may
    // hold anything.
    return !s.vram_read_active || transfer_ok("VRAM read", s.vram_read_w, s.vram_read_h, s.vram_read_col, s.vram_read_row, why);
}

// Decodes into a temporary and assigns *out only after both checks pass, so a rejected buffer
// leaves the caller's registers as they were. Bytes beyond the walk's end go unnoticed here, which
// is why the public functions compare the size first.
bool parse(const uint8_t* buffer, size_t size, Regs* out, Why& why) {
    Emitter e;
    e.in = buffer, e.cap = size;
    // Starting from the live registers means that a field of Regs which walk does not visit keeps
    // its current value after a load.
    Regs tmp = r;
    walk(e, tmp);
    // Has to come before the range checks: after a short read the remaining fields still hold live
    // values and could pass.
    if (!e.ok) return why.say("section length", uint32_t(size), "too short");
    if (!regs_ok(tmp, why)) return false;
    *out = tmp;
    return true;
}

// For callers that need no reason: with a null text, Why reports failure without formatting
// anything.
bool parse(const uint8_t* buffer, size_t size, Regs* out) {
    Why quiet{nullptr, 0};
    return parse(buffer, size, out, quiet);
}

// Render-pass checkpoint.
uint8_t s_pass_regs[512];
// Zero means that no checkpoint is held. A save sets it and a restore clears it.
size_t s_pass_regs_len;
// This and the values below live outside Regs, so walk does not carry them and they need copies of
// their own.
uint32_t s_pass_poll_count;
int32_t s_pass_doff_min, s_pass_doff_max, s_pass_doff_cnt;
SplitTrace s_pass_split_this;

}  // namespace

int gpu_snapshot_bytes(void) { return int(snapshot_size()); }

// The buffer must have room for gpu_snapshot_bytes() bytes, 288 with the present fields; no size
// is passed, so a smaller one would be overrun.
int gpu_snapshot_write(uint8_t* buffer) {
    if (!buffer) return 0;
    Emitter e;
    e.out = buffer, e.cap = snapshot_size();
    walk(e, r);
    return e.ok ? 1 : 0;
}

int gpu_snapshot_validate(const uint8_t* buffer, int size) { return gpu_snapshot_check(buffer, size, nullptr, 0); }

// Tests a snapshot without loading it. A null buffer or a wrong size returns 0 before any reason
// is written, so a caller that prints why should set it to an empty string first.
int gpu_snapshot_check(const uint8_t* buffer, int size, char* why, size_t why_size) {
    if (!buffer || size < 0 || size_t(size) != snapshot_size()) return 0;
    Regs parsed;
    Why w{why, why_size};
    return parse(buffer, size_t(size), &parsed, w) ? 1 : 0;
}

// Answers from the snapshot and leaves the live registers alone: 1 for PAL, 0 for not PAL, -1 when
// the snapshot is rejected.
int gpu_snapshot_video_pal(const uint8_t* buffer, int size) {
    Regs parsed;
    if (!buffer || size < 0 || size_t(size) != snapshot_size() || !parse(buffer, size_t(size), &parsed)) return -1;
    return parsed.video_mode ? 1 : 0;
}

// All or nothing for the registers: they are replaced only after the whole buffer has been
// accepted, and a return of 0 means that nothing was changed.
int gpu_snapshot_read(const uint8_t* buffer, int size) {
    if (!buffer || size < 0 || size_t(size) != snapshot_size()) return 0;
    Regs parsed;
    if (!parse(buffer, size_t(size), &parsed)) return 0;
    r = parsed;
    // From here on, state derived from the registers is brought into line, so r has to be replaced
    // first.
    display_changed();
    psx_video_timing_set_pal(int(r.video_mode));
    gpu_ws_reset_frame_state();
    gr_set_draw_area(int(r.draw_area_left), int(r.draw_area_top), int(r.draw_area_right), int(r.draw_area_bottom));
    gr_set_dither(int(r.dither_enabled));
    gr_vram_upload_set_open(r.gp0_state == 2);
    ws_nw_sync_target();
    return 1;
}

// Forwards to the snapshot functions, as the write below does, so a change to walk changes this
// data too.
int gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }

int gpu_cosim_snapshot_write(uint8_t* buffer) { return gpu_snapshot_write(buffer); }

// There is one checkpoint slot, and a new save replaces the one before. The register bytes contain
// no VRAM pixels.
int gpu_pass_checkpoint_save(void) {
    const size_t n = snapshot_size();
    // Must precede the write, which is told no buffer size. Today's 288 bytes fit in 512; if walk
    // outgrows the array, saving fails here instead of overrunning it.
    if (n > sizeof s_pass_regs) return 0;
    if (!gpu_snapshot_write(s_pass_regs)) return 0;
    s_pass_regs_len = n;
    s_pass_poll_count = gpustat_poll_count;
    s_pass_doff_min = g_doff_min_this, s_pass_doff_max = g_doff_max_this, s_pass_doff_cnt = g_doff_cnt_this;
    s_pass_split_this = split_trace_this;
    ws::ui_prepass_save();
    gpu::ws::state_pass_save();
    gpu::ws::tags_pass_save();
    gpu::ws::backdrop_pass_save();
    return 1;
}

// Uses the checkpoint up: a second call returns 0 until another save is made.
int gpu_pass_checkpoint_restore(void) {
    if (s_pass_regs_len == 0) return 0;
    Regs parsed;
    if (parse(s_pass_regs, s_pass_regs_len, &parsed)) r = parsed;
    display_changed();
    gpustat_poll_count = s_pass_poll_count;
    g_doff_min_this = s_pass_doff_min, g_doff_max_this = s_pass_doff_max, g_doff_cnt_this = s_pass_doff_cnt;
    split_trace_this = s_pass_split_this;
    ws::ui_prepass_restore();
    gpu::ws::state_pass_restore();
    gpu::ws::tags_pass_restore();
    gpu::ws::backdrop_pass_restore();
    // The renderer gets its drawing state through these calls, so putting r back is not enough;
    // without them it would go on drawing with the settings the pass left behind.
    gr_set_texture_window(r.texture_window_value);
    gr_set_draw_area(int(r.draw_area_left), int(r.draw_area_top), int(r.draw_area_right), int(r.draw_area_bottom));
    gr_set_draw_offset(r.draw_offset_x, r.draw_offset_y);
    gr_set_mask_bits(int(r.set_mask_bit), int(r.check_mask_bit));
    gr_set_dither(int(r.dither_enabled));
    ws_nw_sync_target();
    // Second run from the same save, so state_pass_restore must not use up what state_pass_save
    // stored.
    gpu::ws::state_pass_restore();  // the target sync may have touched the scene state
    s_pass_regs_len = 0;
    return 1;
}

// Fingerprint for comparing GPU state, made by XORing in each snapshot byte and then multiplying
// by the 64-bit FNV prime, which makes byte order count. Overflow wraps, as unsigned arithmetic
// defines. A return of 0 also stands for failure.
uint64_t gpu_pass_state_hash(void) {
    uint8_t buf[512];
    const size_t n = snapshot_size();
    if (n > sizeof buf || !gpu_snapshot_write(buf)) return 0;
    uint64_t h = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ buf[i]) * 0x100000001B3ull;
    // The poll count is not among the snapshot bytes, so it is mixed in as one last step; states
    // that differ only in polling then hash differently.
    return (h ^ gpustat_poll_count) * 0x100000001B3ull;
}

namespace {
// Appends to a text buffer that is cut at its end (always NUL-terminated);
// a formatting error empties it and stops further output.
struct TextOut {
    char* buf;
    size_t size, pos = 0;
    bool stop = false;
    // The format attribute counts the hidden this pointer as argument 1, hence 2 for fmt and 3 for
    // the values.
    __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
        if (stop) return;
        va_list ap;
        va_start(ap, fmt);
        // pos stays below size, so there is room for at least the NUL.
        const int n = std::vsnprintf(buf + pos, size - pos, fmt, ap);
        va_end(ap);
        if (n < 0) {
            buf[0] = 0;
            stop = true;
        } else if (pos + size_t(n) >= size) {
            // vsnprintf returns the length it wanted, not what it stored. With size 10 and pos 6,
            // a piece of 3 fits and moves pos to 9; a piece of 4 is cut to 3 characters, pos rests
            // on the NUL and output ends.
            pos = size - 1;
            stop = true;
        } else {
            pos += size_t(n);
        }
    }
};
}  // namespace

// Writes the registers as one line of name and hexadecimal value pairs. A buffer under 2 bytes is
// left untouched, and in one that is too small the line is cut and lacks its newline. The d24
// fields of the snapshot are not printed.
void gpu_cosim_dump(char* buffer, int size) {
    if (!buffer || size < 2) return;
    buffer[0] = 0;
    TextOut out{buffer, size_t(size)};

    struct Named {
        const char* name;
        // Wide enough for both unsigned and signed 32-bit fields. Negative ones are sign-extended,
        // so a draw offset of -1 prints as sixteen f digits, while an unsigned field prints at
        // most eight.
        long long value;
    };
    const Named head[] = {
        {"texpage_x", r.texpage_x}, {"texpage_y", r.texpage_y}, {"semi_transparency", r.semi_transparency},
        {"texpage_colors", r.texpage_colors}, {"dither_enabled", r.dither_enabled},
        {"draw_to_display", r.draw_to_display}, {"texture_disable", r.texture_disable},
        {"texture_window_value", r.texture_window_value}, {"set_mask_bit", r.set_mask_bit},
        {"check_mask_bit", r.check_mask_bit}, {"interlace_field", r.interlace_field},
        {"reverse_flag", r.reverse_flag}, {"draw_area_left", r.draw_area_left}, {"draw_area_top", r.draw_area_top},
        {"draw_area_right", r.draw_area_right}, {"draw_area_bottom", r.draw_area_bottom},
        {"draw_offset_x", r.draw_offset_x}, {"draw_offset_y", r.draw_offset_y}, {"hres1", r.hres1},
        {"hres2", r.hres2}, {"vres", r.vres}, {"video_mode", r.video_mode}, {"display_depth", r.display_depth},
        {"vertical_interlace", r.vertical_interlace}, {"display_disabled", r.display_disabled},
        {"irq1_flag", r.irq1_flag}, {"dma_direction", r.dma_direction}, {"lcf", r.lcf},
        {"display_area_x", r.display_area_x}, {"display_area_y", r.display_area_y},
        {"h_display_x1", r.h_display_x1}, {"h_display_x2", r.h_display_x2}, {"v_display_y1", r.v_display_y1},
        {"v_display_y2", r.v_display_y2}, {"gpuread_latch", r.gpuread_latch}, {"gp0_state", r.gp0_state}};
    for (const auto& n : head) out.add(" %s %llx", n.name, n.value);
    for (int i = 0; i < 16; ++i) out.add(" gp0_cmd_buf%d %08x", i, r.gp0_cmd_buf[i]);
    const Named tail[] = {
        {"gp0_words_collected", r.gp0_words_collected}, {"gp0_words_needed", r.gp0_words_needed},
        {"gp0_next_source_addr", r.gp0_next_source_addr}, {"gp0_cmd_source_addr", r.gp0_cmd_source_addr},
        {"polyline_color", r.polyline_color}, {"polyline_prev_x", r.polyline_prev_x},
        {"polyline_prev_y", r.polyline_prev_y}, {"polyline_prev_c", r.polyline_prev_c},
        {"polyline_semi_trans", r.polyline_semi_trans}, {"polyline_has_prev", r.polyline_has_prev},
        {"vram_write_x", r.vram_write_x}, {"vram_write_y", r.vram_write_y}, {"vram_write_w", r.vram_write_w},
        {"vram_write_h", r.vram_write_h}, {"vram_write_col", r.vram_write_col}, {"vram_write_row", r.vram_write_row},
        {"vram_write_remaining", r.vram_write_remaining}, {"vram_read_active", r.vram_read_active},
        {"vram_read_x", r.vram_read_x}, {"vram_read_y", r.vram_read_y}, {"vram_read_w", r.vram_read_w},
        {"vram_read_h", r.vram_read_h}, {"vram_read_col", r.vram_read_col}, {"vram_read_row", r.vram_read_row}};
    for (const auto& n : tail) out.add(" %s %llx", n.name, n.value);
    out.add("\n");
}
