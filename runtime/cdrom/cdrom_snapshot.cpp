// The drive's section of the machine-state snapshot. One emitter defines the
// layout for both the dry run and the real write; deadlines are stored
// relative to the guest clock so a section loads at any later cycle count.
#include <cstdio>
#include <cstring>

#include "cdrom/cdrom_internal.h"

namespace {

// Each accepted length extends the one before. The ring part adds a 4-byte marker, four 4-byte
// words and eight slots, 4935 + 4 + 16 + 8 * 2348 = 23739, and the last part adds a marker and one
// byte, 23744. Changing a field in the emitter shifts these sizes and the literal offsets in the
// check and the reader, so all must change together.
constexpr uint32_t kBaseBytes = 4935;
constexpr uint32_t kCdf2Bytes = 23739;
constexpr uint32_t kCdf3Bytes = 23744;
// One ring slot: 2340 data bytes, then the delivered count and the size, 4 bytes each.
constexpr uint32_t kSlotStride = 2348;

// With a null w->pos nothing is copied and only count grows, which is how the dry run measures the
// section.
struct Emit {
    CdromSnapWriter* w;
    // Latches at the first field that does not fit. Without it a later, smaller field could still
    // fit and land at the wrong offset.
    bool stopped = false;
    void bytes(const void* p, uint32_t n) {
        if (stopped) return;
        if (w->pos) {
            if (uint32_t(w->end - w->pos) < n) {
                stopped = true;
                return;
            }
            std::memcpy(w->pos, p, n);
            w->pos += n;
        }
        w->count += n;
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    // Integers go out byte by byte, low byte first, so the layout does not depend on the host's
    // byte order.
    void i32(int32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        bytes(b, 4);
    }
    void u64(uint64_t v) {
        uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
        bytes(b, 8);
    }
};

// Cycles from now until t, capped at 0x7FFFFFFF to fit a signed field. An unset deadline (0) and
// one already reached both give 0, so a caller that must tell them apart needs its own encoding.
int32_t distance(uint64_t t) {
    const uint64_t now = cd_now();
    if (!t || t <= now) return 0;
    return t - now > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(t - now);
}

// Does no bounds checking: offsets are valid only after the length has passed the check. Values
// are assembled from bytes because many fields, such as the one at offset 5, are unaligned.
struct Reader {
    const uint8_t* p;
    const uint8_t* at(uint32_t off) const { return p + off; }
    uint8_t u8(uint32_t off) const { return p[off]; }
    int32_t i32(uint32_t off) const {
        return int32_t(uint32_t(p[off]) | uint32_t(p[off + 1]) << 8 | uint32_t(p[off + 2]) << 16 | uint32_t(p[off + 3]) << 24);
    }
    uint32_t u32(uint32_t off) const { return uint32_t(i32(off)); }
    uint64_t u64(uint32_t off) const { return uint64_t(u32(off)) | uint64_t(u32(off + 4)) << 32; }
};

}  // namespace

// Field order is the format, since the reader finds everything by fixed offset. Form 0 stops after
// the base part, form 1 adds the sector ring and form 2 also adds the pending-seek byte.
extern "C" void cdrom_snap_emit(CdromSnapWriter* writer, int form) {
    Emit e{writer};
    const CdromControllerState& c = g_cd;
    e.u8(c.index_reg);
    e.u8(c.stat_reg);
    e.u8(c.request_reg);
    e.u8(c.irq_enable);
    e.u8(c.irq_flag);
    e.i32(c.intc_request_latched);
    e.i32(c.irq_generation);
    e.i32(c.intc_latched_generation);
    e.i32(distance(c.irq_present_due));
    e.bytes(c.param_fifo, 16);
    e.i32(c.param_count);
    e.bytes(c.response_fifo, 16);
    e.i32(c.response_read);
    e.i32(c.response_count);
    e.bytes(c.fifo, kWholeSector);
    e.i32(c.fifo_pos);
    // Derived from position and size, stored at offset 2409; the reader passes over it and works
    // from the two numbers instead.
    e.i32(c.fifo_size > 0 && c.fifo_pos < c.fifo_size ? 1 : 0);
    e.i32(c.fifo_size);
    e.bytes(c.last_sector, kWholeSector);
    e.i32(c.last_lba);
    e.i32(c.last_size);
    // These 16 bytes at offset 4765 are padding that the reader skips. The zero integer after them
    // sits at 4781, where the reader takes last_frame from.
    static const uint8_t zeros[16] = {};
    e.bytes(zeros, 16);
    e.i32(0);
    e.u8(c.last_mode);
    e.u8(c.last_have_raw);
    e.u8(c.last_raw_mode);
    e.u8(c.last_xa_file);
    e.u8(c.last_xa_channel);
    e.u8(c.last_xa_submode);
    e.u8(c.last_xa_coding);
    e.u8(c.seek_min);
    e.u8(c.seek_sec);
    e.u8(c.seek_sect);
    e.i32(c.setloc_lba);
    e.i32(c.setloc_seek_far);
    e.i32(c.reading);
    e.i32(c.read_min);
    e.i32(c.read_sec);
    e.i32(c.read_sect);
    e.u8(c.mode_reg);
    e.u8(c.read_cmd);
    e.i32(c.read_delay);
    e.u8(c.filter_file);
    e.u8(c.filter_channel);
    e.u8(c.cd_muted);
    e.i32(c.cdda_playing);
    e.i32(c.cdda_track);
    e.i32(c.cdda_lba);
    e.i32(c.cdda_delay);
    e.i32(c.cdda_data_end_pending);
    e.i32(c.xa_data_end_pending);
    e.u64(c.cdda_sectors_played);
    e.i32(c.xa_hist_l[0]);
    e.i32(c.xa_hist_l[1]);
    e.i32(c.xa_hist_r[0]);
    e.i32(c.xa_hist_r[1]);
    e.u8(c.xa_file);
    e.u8(c.xa_channel);
    e.u8(c.xa_coding);
    e.i32(c.xa_active);
    e.i32(c.speed_divisor);
    e.i32(c.game_divisor);
    e.i32(c.instant_rate);
    e.u8(c.pending.cmd);
    e.i32(c.pending.active);
    // A command that is active but overdue is stored as 0 and comes back due at once, because the
    // active flag is stored separately.
    e.i32(c.pending.active ? distance(c.pending.due) : 0);
    e.i32(c.pending.second);
    e.u8(c.queued.cmd);
    e.bytes(c.queued.params, 16);
    e.i32(c.queued.count);
    e.i32(c.queued.valid);
    e.u8(c.pending_dataready);
    e.u8(c.pending_dataready_stat);
    if (form < 1) return;

    e.bytes("CDF2", 4);
    e.i32(c.ring_read);
    e.i32(c.ring_write);
    e.i32(c.pending_dataready_slot);
    // Biased by one so that 0 can mean nothing is held: 1 is due now, and 500 cycles ahead is
    // stored as 501. Distances of 0x7FFFFFFF or more saturate at the bit pattern 0x80000000.
    int32_t held = 0;
    if (c.pending_present_due) {
        const uint64_t now = cd_now();
        if (c.pending_present_due <= now) held = 1;
        else if (c.pending_present_due - now >= 0x7FFFFFFF) held = int32_t(0x80000000u);
        else held = int32_t(1 + (c.pending_present_due - now));
    }
    e.i32(held);
    for (const CdRingSlot& s : c.ring) {
        e.bytes(s.data, kWholeSector);
        e.i32(s.delivered);
        e.i32(s.size);
    }
    if (form < 2) return;
    e.bytes("CDF3", 4);
    e.u8(c.setloc_pending ? 1 : 0);
}

// Runs the same emitter as the real write, so the reported size follows the layout without a
// second list of fields.
extern "C" uint32_t cdrom_snapshot_bytes(void) {
    CdromSnapWriter w{nullptr, nullptr, 0};
    cdrom_snap_emit(&w, 2);
    return w.count;
}

// The caller must supply at least kCdf3Bytes; that constant, not a passed length, sets the
// writer's end.
extern "C" void cdrom_snapshot_write(uint8_t* buffer) {
    CdromSnapWriter w{buffer, buffer + kCdf3Bytes, 0};
    cdrom_snap_emit(&w, 2);
}

extern "C" int cdrom_snapshot_validate(const uint8_t* data, uint32_t length) {
    return cdrom_snapshot_check(data, length, nullptr, 0);
}

// Returns 1 for a loadable section and 0 otherwise, without touching the drive. The reason is
// written only if the caller gave a buffer, and null data is refused without one.
extern "C" int cdrom_snapshot_check(const uint8_t* data, uint32_t length, char* why, size_t why_size) {
    // Returns 0 so that each failed test can report and reject in one statement.
    auto say = [&](const char* field, long long value, const char* rule) {
        if (why && why_size) std::snprintf(why, why_size, "%s %lld (%s)", field, value, rule);
        return 0;
    };
    if (!data) return 0;
    // A base section is accepted on its length alone; the reader clamps its counts while loading.
    if (length == kBaseBytes) return 1;
    if (length != kCdf2Bytes && length != kCdf3Bytes) return say("section length", length, "not a CD-ROM record's");
    const Reader r{data};
    if (std::memcmp(r.at(kBaseBytes), "CDF2", 4) != 0) return say("sector ring marker", r.u32(kBaseBytes), "not CDF2");
    static const struct {
        uint32_t at, limit;
        const char* name;
    } kRing[] = {{4939, 7, "ring read slot"}, {4943, 7, "ring write slot"}, {4947, 7, "data-ready slot"},
                 {4951, 501, "held presentation"}};
    char rule[24];
    // Compared as unsigned, so a negative slot number becomes huge and fails the same upper limit.
    // The held value's limit of 501 means at most 500 cycles ahead.
    for (const auto& f : kRing)
        if (r.u32(f.at) > f.limit) {
            std::snprintf(rule, sizeof rule, "it holds 0..%u", f.limit);
            return say(f.name, r.u32(f.at), rule);
        }
    // For slot 0 the delivered count is at 4955 + 2340 = 7295 and the size follows at 7299. Size
    // is tested first because it then bounds the delivered count.
    for (uint32_t n = 0; n < 8; ++n) {
        const uint32_t size = r.u32(7299 + kSlotStride * n);
        const int32_t delivered = r.i32(7295 + kSlotStride * n);
        if (size > kWholeSector) return say("ring sector size", size, "a sector holds 2340 bytes");
        if (delivered < 0 || uint32_t(delivered) > size) return say("ring sector bytes delivered", delivered, "past its size");
    }
    if (length == kCdf2Bytes) return 1;
    if (std::memcmp(r.at(kCdf2Bytes), "CDF3", 4) != 0) return say("seek marker", r.u32(kCdf2Bytes), "not CDF3");
    if (r.u8(23743) > 1) return say("seek pending", r.u8(23743), "it holds 0..1");
    return 1;
}

extern "C" int cdrom_snapshot_read(const uint8_t* data, uint32_t length) {
    // Checked before the first assignment, so a rejected section leaves the running drive state
    // unchanged.
    if (!cdrom_snapshot_validate(data, length)) return 0;
    const Reader r{data};
    // Sampled once so that every restored deadline is measured from the same moment.
    const uint64_t now = cd_now();
    CdromControllerState& c = g_cd;
    c.index_reg = r.u8(0);
    c.stat_reg = r.u8(1);
    c.request_reg = r.u8(2);
    c.irq_enable = r.u8(3);
    c.irq_flag = r.u8(4);
    c.intc_request_latched = r.i32(5);
    c.irq_generation = r.i32(9);
    c.intc_latched_generation = r.i32(13);
    const int32_t present = r.i32(17);
    std::memcpy(c.param_fifo, r.at(21), 16);
    c.param_count = r.i32(37);
    std::memcpy(c.response_fifo, r.at(41), 16);
    c.response_read = r.i32(57);
    c.response_count = r.i32(61);
    std::memcpy(c.fifo, r.at(65), kWholeSector);
    c.fifo_pos = r.i32(2405);
    const int32_t fsize = r.i32(2413);
    // Size is settled before position, which is checked against it. A stored size of 5000 becomes
    // 0, while position 2340 with size 2340 is kept as a fully read buffer.
    c.fifo_size = (fsize >= 0 && fsize <= int32_t(kWholeSector)) ? fsize : 0;
    if (c.fifo_pos < 0 || c.fifo_pos > c.fifo_size) c.fifo_pos = 0;
    std::memcpy(c.last_sector, r.at(2417), kWholeSector);
    c.last_lba = r.i32(4757);
    c.last_size = r.i32(4761);
    c.last_frame = r.u32(4781);
    c.last_mode = r.u8(4785);
    c.last_have_raw = r.u8(4786);
    c.last_raw_mode = r.u8(4787);
    c.last_xa_file = r.u8(4788);
    c.last_xa_channel = r.u8(4789);
    c.last_xa_submode = r.u8(4790);
    c.last_xa_coding = r.u8(4791);
    c.seek_min = r.u8(4792);
    c.seek_sec = r.u8(4793);
    c.seek_sect = r.u8(4794);
    c.setloc_lba = r.i32(4795);
    c.setloc_seek_far = r.i32(4799);
    c.reading = r.i32(4803);
    c.read_min = r.i32(4807);
    c.read_sec = r.i32(4811);
    c.read_sect = r.i32(4815);
    c.mode_reg = r.u8(4819);
    c.read_cmd = r.u8(4820);
    c.read_delay = r.i32(4821);
    c.filter_file = r.u8(4825);
    c.filter_channel = r.u8(4826);
    c.cd_muted = r.u8(4827);
    c.cdda_playing = r.i32(4828);
    c.cdda_track = r.i32(4832);
    c.cdda_lba = r.i32(4836);
    c.cdda_delay = r.i32(4840);
    c.cdda_data_end_pending = r.i32(4844);
    c.xa_data_end_pending = r.i32(4848);
    c.cdda_sectors_played = r.u64(4852);
    c.xa_hist_l[0] = r.i32(4860);
    c.xa_hist_l[1] = r.i32(4864);
    c.xa_hist_r[0] = r.i32(4868);
    c.xa_hist_r[1] = r.i32(4872);
    c.xa_file = r.u8(4876);
    c.xa_channel = r.u8(4877);
    c.xa_coding = r.u8(4878);
    c.xa_active = r.i32(4879);
    c.speed_divisor = r.i32(4883);
    c.game_divisor = r.i32(4887);
    c.instant_rate = r.i32(4891);
    c.pending.cmd = r.u8(4895);
    c.pending.active = r.i32(4896);
    const int32_t pending_dist = r.i32(4900);
    c.pending.second = r.i32(4904);
    c.queued.cmd = r.u8(4908);
    std::memcpy(c.queued.params, r.at(4909), 16);
    c.queued.count = r.i32(4925);
    // The parameter array holds 16 bytes, so a stored 20 becomes 16 and a negative count becomes
    // 0.
    if (c.queued.count < 0 || c.queued.count > 16) c.queued.count = c.queued.count < 0 ? 0 : 16;
    c.queued.valid = r.i32(4929);
    c.pending_dataready = r.u8(4933);
    c.pending_dataready_stat = r.u8(4934);
    // Untrusted counts index fixed arrays: keep them inside.
    if (c.param_count < 0 || c.param_count > 16) c.param_count = c.param_count < 0 ? 0 : 16;
    if (c.response_count < 0 || c.response_count > 16) c.response_count = c.response_count < 0 ? 0 : 16;
    // Needs the clamped count above: with count 20 and read position 18, count becomes 16 and the
    // position follows it to 16, leaving nothing to read.
    if (c.response_read < 0 || c.response_read > c.response_count) c.response_read = c.response_count;

    // Builds a ring from the single buffer for sections that carry none: slot 0 takes the buffer
    // with its size and position, and the other slots are empty. A section with a ring overwrites
    // all of this below.
    for (int i = 1; i < 8; ++i) c.ring[i].size = c.ring[i].delivered = 0;
    std::memcpy(c.ring[0].data, c.fifo, kWholeSector);
    c.ring[0].size = c.fifo_size;
    c.ring[0].delivered = c.fifo_pos;
    c.ring_read = c.ring_write = 0;
    c.pending_dataready_slot = 0;
    c.pending_present_due = 0;
    c.setloc_pending = 0;
    if (length >= kCdf2Bytes) {
        c.ring_read = r.i32(4939);
        c.ring_write = r.i32(4943);
        c.pending_dataready_slot = r.i32(4947);
        const uint32_t v = r.u32(4951);
        // Undoes the bias: 1 gives now, 501 gives now + 500, and 0 leaves nothing held.
        c.pending_present_due = v < 1 ? 0 : now + v - 1;
        for (uint32_t n = 0; n < 8; ++n) {
            std::memcpy(c.ring[n].data, r.at(4955 + kSlotStride * n), kWholeSector);
            c.ring[n].delivered = r.i32(7295 + kSlotStride * n);
            c.ring[n].size = r.i32(7299 + kSlotStride * n);
        }
    }
    if (length == kCdf3Bytes) c.setloc_pending = r.u8(23743);

    // A stored 0 restores as no deadline here, unlike the pending command below, whose active flag
    // turns 0 into due now.
    c.irq_present_due = present >= 1 ? now + uint32_t(present) : 0;
    c.pending.due = c.pending.active ? now + uint32_t(pending_dist < 0 ? 0 : pending_dist) : 0;
    // Not stored in the section; it is rebuilt from the remaining read delay, and only while a
    // read is running.
    c.timing_next_due = (c.reading && c.read_delay > 0) ? now + uint32_t(c.read_delay) : 0;
    c.lid_close_due = 0;
    c.lid_open = c.lid_shell_latch = c.lid_irq_pending = 0;
    // A boost belongs to the run the restore replaced; a load arms its own.
    c.boost_vblanks = 0;
    // Lid state has no fields of its own, so it is cleared above and inferred from the status
    // bits, and only when a disc image is attached. The remaining open time is unknown, so the
    // close countdown starts again at its full length.
    if (c.iso && (c.stat_reg & 0x10)) {
        c.lid_shell_latch = 1;
        if (c.stat_reg & 0x01) {
            c.lid_open = 1;
            c.lid_close_due = now + kLidCloseCycles;
        }
    }
    return 1;
}
