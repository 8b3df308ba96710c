// Angle-based culling widened for the wider picture: the game's camera
// cone test at configured sites is replaced by a world-space cone widened
// horizontally by the x margin (with a guard band, hysteresis against
// flicker and a queue budget), and field-of-view half-angle immediates are
// widened the same way. The vertical extent is never widened.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"
#include "psx_ws_debug.h"
#include "psx_bus.h"

using namespace gpu::ws;

namespace {

// Decides again, for objects the game's angle test rejected, whether the wider picture shows them,
// and widens half-angles held in instructions. A matching instruction supplies the object and its
// position from registers; the point is then tested against growing margins, with a per-object
// memory and queue fill levels settling the border cases. Results follow the guest's convention: 0
// keeps an object, nonzero culls it. Without a margin the game's value passes through, and the
// first such call after a wide one drops the object memory.
constexpr int kMaxSites = 256;

// One replaced test. word is the instruction expected at addr, the register fields index the CPU
// registers read there, and queue_guard makes border cases obey the queue budget.
struct ConeSite {
    uint32_t addr, word;
    int32_t threshold;
    uint8_t obj_reg, x_reg, z_reg, y_reg, queue_guard;
    uint64_t counters[8];  // calls, 4:3 identity, vanilla, visible, guard, hysteresis, outside, queue
};
// These index the per-site and global counters, and the debug functions export them in this order.
enum { kCalls, kIdentity, kVanilla, kVisible, kGuard, kHysteresis, kOutside, kQueue };

ConeSite sites[kMaxSites];
int site_n = 0;
uint32_t forward_addr = 0;
int32_t forward_off[3] = {0, 2, 4};
int32_t type_offset = 0, hysteresis_pixels = 0, queue_reserve = 0;
uint32_t queue_count_addrs[3], queue_type_masks[3];
int32_t queue_caps[3];
uint64_t global[8];
uint32_t queue_highwater[3];

// Site and object together form the key; frame is the last use and drives reuse of the slot.
struct ObjState {
    uint32_t site, object, frame;
    uint8_t visible;
};
ObjState objs[512];
bool wide_latched = false;

uint32_t angle_sites[kMaxSites][2];
int angle_n = 0;
uint64_t angle_calls = 0, angle_43_identity = 0;
uint32_t angle_max_vanilla = 0, angle_max_widened = 0;

int clamp256(uint32_t v) { return v > 256 ? 256 : int(v); }

// A pixel count normalised to a 320-wide display, like the margin.
int to320(int p) {
    // Works in half-widths with rounding: 16 pixels of a 640-wide picture give (2560 + 160) / 320
    // = 8. Widths under 64, 0 included, leave p unscaled.
    const int W = display_width();
    if (W >= 64 && W / 2 != 160) return int((int64_t(p) * 160 + W / 4) / (W / 2));
    return p;
}

void count(ConeSite& s, int which) {
    ++s.counters[which];
    ++global[which];
}

ObjState& object_state(uint32_t A, uint32_t O) {
    const uint32_t t = now();
    const uint32_t start = (((O >> 2) * 0x1B1u) ^ ((A >> 2) * 0x77u)) & 0x1FF;
    ObjState* oldest = nullptr;
    for (uint32_t i = 0; i < 8; ++i) {
        ObjState& e = objs[(start + i) & 0x1FF];
        // Object 0 cannot match, so a null object starts without history on each call.
        if (e.site == A && e.object == O && e.object) return e;
        // A slot unused for more than 120 frames counts as free. If all eight probed slots are
        // busy, the oldest is replaced, which costs that object no more than its hysteresis.
        if (e.object == 0 || t - e.frame > 120) {
            e = ObjState{A, O, t, 0};
            return e;
        }
        if (!oldest || e.frame < oldest->frame) oldest = &e;
    }
    *oldest = ObjState{A, O, t, 0};
    return *oldest;
}

ConeSite* find_site(uint32_t pc, uint32_t word) {
    pc &= 0x1FFFFFFF;
    // A word of 0 accepts any instruction at the address; a nonzero word rejects a site where
    // other code is loaded at the moment.
    for (int i = 0; i < site_n; ++i)
        if (sites[i].addr == pc && (!word || sites[i].word == word)) return &sites[i];
    return nullptr;
}

}  // namespace

bool gpu::ws::ws_cone_sites_configured() { return site_n > 0 || angle_n > 0; }

extern "C" {

void gpu_ws_set_aspect_cone(const uint32_t* addrs, const uint32_t* words, const int32_t* thresholds,
                            const int32_t* object_regs, const int32_t* x_regs, const int32_t* z_regs,
                            const int32_t* y_regs, const uint32_t* queue_guards, int n, uint32_t fwd,
                            const uint32_t* fwd_offsets, uint32_t obj_type_offset, uint32_t hysteresis,
                            uint32_t reserve, const uint32_t* count_addrs, const uint32_t* capacities,
                            const uint32_t* type_masks) {
    n = std::clamp(n, 0, kMaxSites);
    if (!addrs || !words) n = 0;
    site_n = n;
    for (int i = 0; i < kMaxSites; ++i) sites[i] = ConeSite{};
    for (int i = 0; i < n; ++i) {
        ConeSite& s = sites[i];
        s.addr = addrs[i] & 0x1FFFFFFF;
        s.word = words[i];
        s.threshold = thresholds ? thresholds[i] : 0;
        s.obj_reg = uint8_t(object_regs ? object_regs[i] & 31 : 0);
        s.x_reg = uint8_t(x_regs ? x_regs[i] & 31 : 0);
        s.z_reg = uint8_t(z_regs ? z_regs[i] & 31 : 0);
        s.y_reg = uint8_t(y_regs ? y_regs[i] & 31 : 0);
        s.queue_guard = uint8_t(queue_guards ? queue_guards[i] != 0 : 1);
    }
    forward_addr = fwd;
    for (int i = 0; i < 3; ++i) {
        forward_off[i] = fwd_offsets ? int32_t(fwd_offsets[i]) : 2 * i;
        queue_count_addrs[i] = count_addrs ? count_addrs[i] : 0;
        queue_caps[i] = capacities ? int32_t(capacities[i]) : 0;
        queue_type_masks[i] = type_masks ? type_masks[i] : 0;
        queue_highwater[i] = 0;
    }
    type_offset = int32_t(std::min<uint32_t>(obj_type_offset, 65535));
    hysteresis_pixels = clamp256(hysteresis);
    queue_reserve = clamp256(reserve);
    // Entries are keyed by site address, so old ones could carry visibility into the new
    // configuration.
    for (auto& e : objs) e = ObjState{};
    wide_latched = false;
    for (auto& g : global) g = 0;
    ws_site_hook_refresh();
}

int psx_ws_aspect_cone_contains(int x, int z, int y, int fx, int fz, int fy, int threshold, int margin) {
    // The threshold is a cosine in units of 1/1024: 0 would divide by zero below, and 1024 would
    // leave a cone without width.
    if (threshold < 1 || threshold > 1023 || margin < 0) return 0;
    const double h = std::hypot(double(fx), double(fz));
    // A view straight up or down has no horizontal direction to widen along.
    if (h < 1) return 0;
    const double d = (double(x) * fx + double(z) * fz + double(y) * fy) / 4096.0;
    if (d <= 0) return 0;
    const double v = (double(fx) * fy * x - h * h * y + double(fy) * fz * z) / (4096.0 * h);
    const double c = threshold / 1024.0;
    // The tangent of the half-angle, from its cosine. Sideways and vertical offsets are tested
    // separately, and the margin stretches just the sideways limit. Threshold 768 gives c 0.75 and
    // t 0.882: at depth 1000 both limits are 882, and margin 53 raises the sideways one to 1174.
    const double t = std::sqrt((1 - c * c) / (c * c));
    if (std::fabs(v) > d * t) return 0;
    const double u = std::fabs(double(x) * fz - double(z) * fx) / h;
    return u <= d * t * (margin + 160) / 160.0;
}

int psx_ws_aspect_cone_result(uint32_t pc, int vanilla, uint32_t object, int x, int z, int y) {
    ConeSite* s = find_site(pc, 0);
    if (!s) return vanilla;
    count(*s, kCalls);
    const int M = psx_ws_x_margin_320();
    if (M <= 0) {
        count(*s, kIdentity);
        if (wide_latched) {
            for (auto& e : objs) e = ObjState{};
            wide_latched = false;
        }
        return vanilla;
    }
    wide_latched = true;
    for (int q = 0; q < 3; ++q)
        if (queue_count_addrs[q]) {
            const uint32_t c = psx_read_half(queue_count_addrs[q]) & 0xFFFF;
            queue_highwater[q] = std::max(queue_highwater[q], c);
        }
    ObjState& st = object_state(s->addr, object);
    st.frame = now();
    // What the game shows stays shown. Recording it as visible lets hysteresis hold the object if
    // the game rejects it soon after.
    if (vanilla == 0) {
        st.visible = 1;
        count(*s, kVanilla);
        return 0;
    }
    const int fX = int16_t(psx_read_half(forward_addr + uint32_t(forward_off[0])));
    const int fZ = int16_t(psx_read_half(forward_addr + uint32_t(forward_off[1])));
    const int fY = int16_t(psx_read_half(forward_addr + uint32_t(forward_off[2])));
    const int G = to320(cull_guard_pixels);
    // Limits are tried from the strictest outwards. With M 53, a guard of 16 and hysteresis of 8
    // they are 37, 53 and 61. Inside 37 the object is kept outright; beyond that the queue budget
    // applies, and between 53 and 61 it must also have been visible before.
    const int inner = M > G ? M - G : 0;
    if (psx_ws_aspect_cone_contains(x, z, y, fX, fZ, fY, s->threshold, inner)) {
        st.visible = 1;
        count(*s, kVisible);
        return 0;
    }
    const bool in_guard = psx_ws_aspect_cone_contains(x, z, y, fX, fZ, fY, s->threshold, M);
    const bool in_hyst = !in_guard && st.visible &&
                         psx_ws_aspect_cone_contains(x, z, y, fX, fZ, fY, s->threshold, M + to320(hysteresis_pixels));
    if (!in_guard && !in_hyst) {
        st.visible = 0;
        count(*s, kOutside);
        return 1;
    }
    bool keep = true;
    if (s->queue_guard) {
        // Without an object there is no type to read, so a border case is culled.
        if (object == 0) {
            keep = false;
        } else {
            const uint32_t type = psx_read_byte(object + uint32_t(type_offset)) & 0xFF;
            if (type <= 31)
                for (int q = 0; q < 3; ++q) {
                    // The first queue whose mask holds the type decides. Types above 31, types in
                    // no mask, and queues lacking a capacity or count address are not limited.
                    if (!(queue_type_masks[q] & (1u << type))) continue;
                    if (queue_caps[q] && queue_count_addrs[q]) {
                        const int fill = int(psx_read_half(queue_count_addrs[q]) & 0xFFFF);
                        // Capacity 100 with reserve 16 admits border objects while the fill is
                        // below 84, leaving the rest for objects accepted earlier without this
                        // check.
                        keep = std::max(queue_caps[q] - queue_reserve, 0) > fill;
                    }
                    break;
                }
        }
    }
    if (!keep) {
        st.visible = 0;
        count(*s, kQueue);
        return 1;
    }
    st.visible = 1;
    count(*s, in_guard ? kGuard : kHysteresis);
    return 0;
}

int psx_ws_aspect_cone_site(CPUState* cpu, uint32_t pc, uint32_t word, int vanilla, int* out) {
    // Address and instruction word must both match before the register fields are used. A return
    // of 0 means the site is not configured; 1 means it was handled.
    const ConeSite* s = find_site(pc, word);
    if (!s) return 0;
    if (out)
        *out = psx_ws_aspect_cone_result(pc, vanilla, cpu->r[s->obj_reg], int16_t(cpu->r[s->x_reg]),
                                         int16_t(cpu->r[s->z_reg]), int16_t(cpu->r[s->y_reg]));
    return 1;
}

void gpu_ws_cone_debug(GpuWsDebug* out) {
    for (int i = 0; i < 8; ++i) out->aspect_cone[i] = global[i];
    for (int i = 0; i < 3; ++i) out->queue_highwater[i] = queue_highwater[i];
    out->angle_calls = angle_calls, out->angle_identity_43 = angle_43_identity;
    out->angle_max_vanilla = angle_max_vanilla, out->angle_max_widened = angle_max_widened;
}

// out needs room for 17 words: the address, then the low and high halves of eight 64-bit counters.
int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, uint32_t* out) {
    const ConeSite* s = out ? find_site(pc, 0) : nullptr;
    if (!s) return 0;
    out[0] = pc | 0x80000000u;
    for (int i = 0; i < 8; ++i) {
        out[1 + 2 * i] = uint32_t(s->counters[i]);
        out[2 + 2 * i] = uint32_t(s->counters[i] >> 32);
    }
    return 1;
}

void gpu_ws_set_angle_sites(const uint32_t* addrs, const uint32_t* words, int n) {
    n = std::clamp(n, 0, kMaxSites);
    if (!addrs || !words) n = 0;
    angle_n = n;
    for (int i = 0; i < n; ++i) {
        angle_sites[i][0] = addrs[i] & 0x1FFFFFFF;
        angle_sites[i][1] = words[i];
    }
    angle_calls = angle_43_identity = 0;
    angle_max_vanilla = angle_max_widened = 0;
    ws_site_hook_refresh();
}

int psx_ws_angle_widen(int a) {
    ++angle_calls;
    const int M = psx_ws_x_margin_320();
    if (M <= 0) {
        ++angle_43_identity;
        return a;
    }
    int r;
    if (a == 0) {
        r = 0;
    } else if (uint32_t(a) > 1023) {
        // The tangent breaks down at a quarter turn, 1024. The unsigned comparison sends negative
        // angles here as well.
        r = 1023;
    } else {
        const double k = 2 * M_PI / 4096.0;
        // Angles run 4096 to a turn, and it is the tangent that grows with the picture's width,
        // not the angle. 512 is 45 degrees; margin 53 makes its tangent 1.331, and the result is
        // 604.
        const double w = std::atan(std::tan(a * k) * (M + 160) / 160.0) / k;
        r = int(std::lround(w));
        r = std::clamp(r, 1, 1023);
    }
    angle_max_vanilla = std::max(angle_max_vanilla, uint32_t(a));
    angle_max_widened = std::max(angle_max_widened, uint32_t(r));
    return r;
}

int psx_ws_angle_site(uint32_t pc, uint32_t word, int* out) {
    pc &= 0x1FFFFFFF;
    for (int i = 0; i < angle_n; ++i)
        if (angle_sites[i][0] == pc && angle_sites[i][1] == word) {
            // The angle is the instruction's own 16-bit immediate, sign-extended, so no register
            // is read.
            if (out) *out = psx_ws_angle_widen(int16_t(word & 0xFFFF));
            return 1;
        }
    return 0;
}

}  // extern "C"
