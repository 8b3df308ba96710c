// Ordering-table prepass: before the GPU DMA channel walks a linked list,
// the same list is walked in guest memory to find the game's HUD without
// any tags: the 2D elements of the frontmost ordering-table slot (and the
// panels just behind them), grouped with their neighbours and anchored to
// a screen edge or the centre. While the DMA then executes the packets each
// command finds its entry again, and the node checks make sure the list
// did not change under the prepass.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "dma/peers/gpu_peer.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_internal.h"
#include "psx_bus.h"
#include "psx_mod_arena.h"

using namespace gpu;

namespace gpu::ws {

// Filled in list order by classify, thinned and anchored by select_entries, then searched by
// ws_auto_ui_item while the packets execute. The first ui_entry_count elements are the valid ones,
// and pointers handed out point straight into this table, so the next prepass or invalidation ends
// their use.
WsUiEntry ui_entries[kUiMaxEntries];
int ui_entry_count = 0;
WsUiNode ui_nodes[kUiMaxNodes];
int ui_node_count = 0;
// Ranks count the empty nodes passed so far, so a higher rank is drawn later and lies in front.
// 0xFFFF means no slot yet.
uint16_t ui_top_rank = 0xFFFF;
// Moves whenever the node table changes, which tells find_node that its sorted index is out of
// date.
int32_t ui_gen = 0;
int auto_ui_dense = 0;
uint32_t ui_reject[9];
uint64_t ui_stale_why[6];
uint32_t ui_stale_addr = 0;
uint64_t ui_invalidations = 0;
WsUiDropped ui_rankdrop[8];
int ui_rankdrop_count = 0;
uint64_t auto_ui_candidate_count = 0;
uint16_t gp0_ot_rank = 0xFFFF;

namespace {

constexpr uint32_t kWalkLimit = 0x40001;

// Node indices sorted by packet key, built on demand by find_node. 16 bits are enough because
// kUiMaxNodes is 8192.
std::vector<uint16_t> order;
int32_t order_gen = -1;
int order_count = -1;

int display_height() {
    const GpuDisplayInfo& info = display_info();
    return info.height;
}

bool split_screen_live() {
    return ws_local_viewport_native_configured() && split_recent_left_age <= 8 && split_recent_right_age <= 8 &&
           ws_local_viewport_gate_matches();
}

// Raising ui_gen here retires the sorted index along with the nodes. The reject and stale counters
// are left alone so that they can still be read after an invalidation.
void clear_entries() {
    ui_entry_count = 0;
    ui_node_count = 0;
    ++ui_gen;
    ui_top_rank = 0xFFFF;
    auto_ui_dense = 0;
}

// A polygon stores its 3 or 4 vertices, a rectangle just two opposite corners (n = 2). Taking the
// minimum and maximum over n points gives the bounding box in both cases.
struct Candidate {
    int xs[4], ys[4], n;
    bool not_axis;
};

// Vertex positions of the command at `words` (polygons and rectangles);
// false (with the rejection counted) for anything else.
bool candidate_shape(const uint32_t* words, Candidate* c) {
    const uint32_t w0 = words[0];
    const int op = int(w0 >> 24);
    if ((w0 & 0xE0000000) == 0x20000000) {
        const bool quad = w0 & 0x08000000, textured = w0 & 0x04000000, shaded = w0 & 0x10000000;
        c->n = quad ? 4 : 3;
        // Words per vertex when shaded: colour, position and, if textured, texture coordinates. A
        // flat polygon has its one colour in the command word, so its vertices carry no colour.
        // Positions are then at words 1, 4, 7, 10 for shaded textured quads and at 1, 3, 5, 7 for
        // flat textured ones.
        const int stride = 1 + (textured ? 1 : 0) + (shaded ? 1 : 0);
        for (int i = 0; i < c->n; ++i) {
            const int idx = shaded ? i * stride + 1 : 1 + i * (textured ? 2 : 1);
            decode_vertex(words[idx], &c->xs[i], &c->ys[i]);
        }
        // Triangles and turned quads still become candidates: select_entries may keep them as
        // parts of an upright element. The rejection counter counts just the quads.
        c->not_axis = !quad || !ws_axis_aligned_quad(c->xs, c->ys);
        if (quad && c->not_axis) ++ui_reject[1];
        return true;
    }
    if (op >= 0x60 && op <= 0x7F) {
        int x, y, w, h;
        decode_vertex(words[1], &x, &y);
        if (op >= 0x68) {
            w = h = op < 0x70 ? 1 : op < 0x78 ? 8 : 16;
        } else {
            const bool textured = w0 & 0x04000000;
            // Textured rectangles have texture coordinates and palette in word 2, which pushes the
            // size to word 3.
            const uint32_t sz = words[textured ? 3 : 2];
            if (textured) {
                w = int(sz & 0x3FF), h = int((sz >> 16) & 0x1FF);
            } else {
                // Untextured sizes are clamped where textured ones are masked: a width of 0x400
                // becomes 1023 here, but 0 in the textured case, which is then rejected as
                // degenerate.
                w = std::min(int(sz & 0xFFFF), 1023), h = std::min(int(sz >> 16), 511);
            }
        }
        if (w == 0 || h == 0) {
            ++ui_reject[2];
            return false;
        }
        c->n = 2;
        c->xs[0] = x, c->ys[0] = y, c->xs[1] = x + w, c->ys[1] = y + h;
        c->not_axis = false;
        return true;
    }
    ++ui_reject[0];
    return false;
}

// Elements of one text line or icon row should get equal keys, since ws_ui_group_assign joins
// equal keys across gaps of up to 24 pixels. The key mixes palette, texture page, vertical band
// and primitive kind.
uint32_t grouping_key(const uint32_t* words, int y, int h) {
    const uint32_t w0 = words[0];
    const int op = int(w0 >> 24);
    const bool rect = op >= 0x60;
    uint32_t s = 0;
    if (rect || (w0 & 0x04000000)) s = (words[2] >> 16) * 0x9E3779B1u;
    // A textured polygon has its texture page in the upper half of the second vertex's texture
    // word: word 5 when shaded, word 4 when flat.
    if ((w0 & 0xE4000000) == 0x24000000) s ^= ((w0 & 0x10000000 ? words[5] : words[4]) >> 5) & 0xFF800;
    const int c = y + h / 2;
    // The multiply and shift divide by 3, and the mask drops the low three bits, which gives bands
    // of 24 lines. Centres 96 to 119 all give 32, and 120 gives 40.
    if (c >= 0) s ^= uint32_t((int64_t(c) * 43691) >> 17) & 0xF8;
    s ^= rect ? 2 : 1;
    return s ? s : 1;
}

void classify(const uint32_t* words, int n, uint32_t addr, uint16_t rank, int draw_left, int draw_right,
              int disp_w) {
    if (ui_entry_count >= kUiMaxEntries) {
        ++ui_reject[4];
        return;
    }
    Candidate c;
    if (!candidate_shape(words, &c)) return;
    const int left = *std::min_element(c.xs, c.xs + c.n), right = *std::max_element(c.xs, c.xs + c.n);
    const int top = *std::min_element(c.ys, c.ys + c.n), bottom = *std::max_element(c.ys, c.ys + c.n);
    const int X0 = ws_disp_x(), W = ws_disp_w();
    const int H = display_height();
    const int q = H ? H / 4 : 60;
    // With W = 320 the tolerance is 5 pixels: a box reaching from X0 + 5 or less to X0 + 315 or
    // more counts as full width. Such boxes, and those over half the width and a quarter of the
    // height, are taken as scenery or backdrops rather than HUD.
    const bool full_width = left <= X0 + W / 64 && right >= X0 + W - W / 64;
    if (full_width || (right - left > W / 2 && bottom - top > q)) {
        ++ui_reject[3];
        return;
    }
    WsUiEntry& e = ui_entries[ui_entry_count++];
    e = WsUiEntry{};
    e.key = grouping_key(words, top, bottom - top);
    // x is stored relative to the display's left edge, while y stays as drawn. select_entries adds
    // X0 back when it writes the anchors.
    e.x = left - X0, e.w = right - left, e.y = top, e.h = bottom - top;
    e.root = uint32_t(ui_entry_count - 1);
    // Key of the command's own address, not of its node, because ws_auto_ui_item looks entries up
    // by the source address of the executing command.
    e.src = psx_gpu_packet_key(addr);
    e.rank = rank;
    e.y_copy = e.y, e.h_copy = e.h;
    e.opcode = uint8_t(words[0] >> 24);
    // Both drawing-area edges are inclusive, hence the + 1: 0 to 319 is 320 columns.
    e.full_width_area = draw_right - draw_left + 1 >= disp_w ? 1 : 0;
    e.not_axis = c.not_axis ? 1 : 0;
    e.word_count = uint32_t(n);
    e.guard = guard_hash(words, n);
}

bool inside(const WsUiEntry& in, const WsUiEntry& out) {
    return in.x >= out.x && in.x + in.w <= out.x + out.w && in.y >= out.y && in.y + in.h <= out.y + out.h;
}

// The first mask ignores the shading bit and the low two bits, so it accepts untextured quads
// 0x28-0x2B and 0x38-0x3B. The second accepts untextured variable-size rectangles 0x60-0x63.
bool untextured_panel(uint8_t op) { return (op & 0xEC) == 0x28 || (op & 0xFC) == 0x60; }

// Gives 0 for ranges that touch or overlap: 0..10 and 14..20 are 4 apart. overlap is stricter, as
// ranges that merely touch do not count.
int range_gap(int a0, int a1, int b0, int b1) { return a1 < b0 ? b0 - a1 : b1 < a0 ? a0 - b1 : 0; }
bool overlap(int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; }

// Runs once the whole list is walked, because the frontmost rank is not known earlier. It marks
// what to keep, compacts the table and then groups the survivors, so roots are indices into the
// compacted table.
void select_entries() {
    const int n = ui_entry_count;
    if (n == 0) return;
    const int W = ws_disp_w(), Hd = display_height(), q = Hd ? Hd / 4 : 60;
    std::vector<uint8_t> keep(static_cast<size_t>(n), 0);
    // Counts the entries not marked in keep and records the first few for diagnosis. It changes no
    // entry itself.
    auto drop_all_from = [&]() {
        int dropped = 0;
        for (int i = 0; i < n; ++i) {
            if (keep[size_t(i)]) continue;
            ++dropped;
            if (ui_rankdrop_count < 8) {
                const WsUiEntry& e = ui_entries[i];
                ui_rankdrop[ui_rankdrop_count++] = WsUiDropped{e.x, e.y, e.w, e.h, e.rank, e.opcode};
            }
        }
        ui_reject[5] += uint32_t(dropped);
    };
    if (ui_top_rank == 0xFFFF) {
        drop_all_from();
        ui_entry_count = 0;
        return;
    }
    const uint16_t top = ui_top_rank;
    int g = -1;
    for (int i = 0; i < n; ++i) {
        const WsUiEntry& e = ui_entries[i];
        // g becomes the nearest slot behind the front one that holds an upright candidate. Slots
        // further back are not considered.
        if (!e.not_axis && e.rank < top && int(e.rank) > g) g = e.rank;
        if (!e.not_axis && e.rank == top) keep[size_t(i)] = 1;
    }
    if (g >= 0) {
        // Repeats until nothing is added, because an entry taken in one round can support another:
        // a panel behind a kept label can in turn bring in a frame around that panel.
        for (bool grew = true; grew;) {
            grew = false;
            for (int i = 0; i < n; ++i) {
                const WsUiEntry& e = ui_entries[i];
                if (e.rank != g || e.not_axis || keep[size_t(i)]) continue;
                const bool panel = untextured_panel(e.opcode);
                // At 320x240 this means wider than 80 or taller than 60. A big element must be an
                // untextured panel enclosing something kept. A smaller one may also qualify by
                // sharing columns with a kept element at most 4 lines away.
                const bool big = e.w > W / 4 || e.h > q;
                bool take = false;
                for (int k = 0; k < n && !take; ++k) {
                    if (!keep[size_t(k)] || k == i) continue;
                    const WsUiEntry& o = ui_entries[k];
                    if (big) {
                        take = panel && inside(o, e);
                    } else {
                        take = (panel && inside(o, e)) ||
                               (overlap(e.x, e.x + e.w, o.x, o.x + o.w) && range_gap(e.y, e.y + e.h, o.y, o.y + o.h) <= 4);
                    }
                }
                if (take) {
                    keep[size_t(i)] = 1;
                    grew = true;
                    ++ui_reject[7];
                }
            }
        }
    }
    // Turned quads and triangles of the front slot are kept if they lie within the joint box of
    // the kept upright entries they overlap. Upright entries alone form that box, so the result
    // does not depend on the order of the loop.
    for (int i = 0; i < n; ++i) {
        const WsUiEntry& e = ui_entries[i];
        if (e.rank != top || !e.not_axis) continue;
        bool any = false;
        int l = 0, t = 0, rr = 0, b = 0;
        for (int k = 0; k < n; ++k) {
            const WsUiEntry& o = ui_entries[k];
            if (!keep[size_t(k)] || o.not_axis) continue;
            if (!overlap(e.x, e.x + e.w, o.x, o.x + o.w) || !overlap(e.y, e.y + e.h, o.y, o.y + o.h)) continue;
            if (!any) {
                l = o.x, t = o.y, rr = o.x + o.w, b = o.y + o.h;
                any = true;
            } else {
                l = std::min(l, o.x), t = std::min(t, o.y), rr = std::max(rr, o.x + o.w), b = std::max(b, o.y + o.h);
            }
        }
        if (any && e.x >= l && e.x + e.w <= rr && e.y >= t && e.y + e.h <= b) {
            keep[size_t(i)] = 1;
            ++ui_reject[8];
        }
    }
    drop_all_from();
    // Compacts in place, which works because m never passes i. List order must survive, since
    // grouping treats consecutive entries as neighbours.
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (keep[size_t(i)]) ui_entries[m++] = ui_entries[i];
    ui_entry_count = m;

    // With 32 or more elements the picture is treated as a full page: each element gets the centre
    // as its anchor instead of being pulled to an edge.
    auto_ui_dense = m >= 32 && !gte_game_mode_cfg && !split_screen_live() ? 1 : 0;

    std::vector<WsUiGroupRecord> recs(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        const WsUiEntry& e = ui_entries[i];
        recs[size_t(i)] = WsUiGroupRecord{e.key, e.x, e.w, e.y, e.h, 0, uint32_t(i)};
    }
    ws_ui_group_assign(recs.data(), m, W, auto_ui_dense, auto_ui_in_place);
    const int X0 = ws_disp_x();
    for (int i = 0; i < m; ++i) {
        // The grouping works with a left edge of 0, so the display origin is added here.
        ui_entries[i].anchor = X0 + recs[size_t(i)].anchor;
        ui_entries[i].root = recs[size_t(i)].root;
    }
    const int half_h = Hd ? Hd / 2 : 120;
    for (int i = 0; i < m; ++i) {
        int gt = INT32_MAX, gb = INT32_MIN;
        for (int k = 0; k < m; ++k) {
            if (ui_entries[k].root != ui_entries[i].root) continue;
            gt = std::min(gt, ui_entries[k].y), gb = std::max(gb, ui_entries[k].y + ui_entries[k].h);
        }
        // A group whose middle is in the upper half is anchored at its top edge, otherwise at its
        // bottom edge. With height 240, a group at 10..30 gets 10 and one at 200..230 gets 230.
        ui_entries[i].anchor_y = (gt + gb) / 2 < half_h ? gt : gb;
    }
    if (ws_local_viewport_configured() && mode != 2 && ws_vertical_split_active()) {
        const int W2 = W / 2;
        for (int i = 0; i < m; ++i) {
            int gl = INT32_MAX, gr = INT32_MIN, gt = INT32_MAX, gb = INT32_MIN;
            bool all_full = true;
            for (int k = 0; k < m; ++k) {
                const WsUiEntry& o = ui_entries[k];
                if (o.root != ui_entries[i].root) continue;
                gl = std::min(gl, o.x), gr = std::max(gr, o.x + o.w);
                gt = std::min(gt, o.y), gb = std::max(gb, o.y + o.h);
                all_full = all_full && o.full_width_area;
            }
            // A group is shared by both halves when it crosses the dividing line, is at most half
            // the width and a quarter of the height, and all its parts were drawn with a
            // full-width drawing area. With W = 320, a group at 120..200 passes and one at 0..300
            // is too wide.
            if (gl < W2 && gr > W2 && gr - gl <= W2 && gb - gt <= (Hd ? Hd : 240) / 4 && all_full) {
                ui_entries[i].shared = 1;
                ui_entries[i].anchor = X0 + W2;
            }
        }
    }
}

}  // namespace

namespace {
// Holds the valid part of each table. ui_gen is left out on purpose: it must move forward, not
// back.
struct SavedPrepass {
    std::vector<WsUiEntry> entries;
    std::vector<WsUiNode> nodes;
    uint16_t top_rank = 0xFFFF;
    int dense = 0;
} saved;
}  // namespace

void ui_prepass_save() {
    saved.entries.assign(ui_entries, ui_entries + ui_entry_count);
    saved.nodes.assign(ui_nodes, ui_nodes + ui_node_count);
    saved.top_rank = ui_top_rank;
    saved.dense = auto_ui_dense;
}

void ui_prepass_restore() {
    ui_entry_count = int(saved.entries.size());
    std::copy(saved.entries.begin(), saved.entries.end(), ui_entries);
    ui_node_count = int(saved.nodes.size());
    std::copy(saved.nodes.begin(), saved.nodes.end(), ui_nodes);
    ui_top_rank = saved.top_rank;
    auto_ui_dense = saved.dense;
    // Without this step a sorted index built during the pass could match in generation and node
    // count, and be used for the restored nodes.
    ++ui_gen;
}

void ui_prepass_reset() {
    clear_entries();
    gp0_ot_rank = 0xFFFF;
}

}  // namespace gpu::ws

using namespace gpu::ws;

// Each vertex must sit on a corner of the bounding box and all four corners must be hit, in
// whatever order. A quad of zero width or height fails, because its corners coincide and some bits
// stay unset.
int ws_axis_aligned_quad(const int* xs, const int* ys) {
    const int x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const int y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    int codes = 0;
    for (int i = 0; i < 4; ++i) {
        if (xs[i] == x0 && ys[i] == y0)
            codes |= 1;
        else if (xs[i] == x1 && ys[i] == y0)
            codes |= 2;
        else if (xs[i] == x0 && ys[i] == y1)
            codes |= 4;
        else if (xs[i] == x1 && ys[i] == y1)
            codes |= 8;
        else
            return 0;
    }
    return codes == 15;
}

// The thirds rule with origin 0 (left edge, centre or right edge).
int ws_ui_anchor_for_bounds(int x, int w, int W) {
    // This is six times the element's centre, so the thirds are compared without division. With W
    // = 320, x = 20 and w = 60 give 300, below 640: left edge. x = 130 gives 960: centre. x = 240
    // gives 1620, above 1280: right edge.
    const int t = 6 * x + 3 * w;
    return t < 2 * W ? 0 : t > 4 * W ? W : W / 2;
}

// Joins records into groups with a union-find and gives each group one anchor, so that its members
// move together. With n or W not positive the records are left untouched.
void ws_ui_group_assign(WsUiGroupRecord* recs, int n, int W, int dense, int in_place) {
    if (n <= 0 || W <= 0) return;
    if (dense) {
        for (int i = 0; i < n; ++i) recs[i].anchor = W / 2, recs[i].root = uint32_t(i);
        return;
    }
    constexpr int kJoinGap = 24;
    std::vector<int> parent(static_cast<size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    // Follows parents to the group's root and shortens the path on the way.
    auto find = [&](int a) {
        while (parent[size_t(a)] != a) a = parent[size_t(a)] = parent[size_t(parent[size_t(a)])];
        return a;
    };
    for (int j = 0; j < n; ++j)
        for (int l = j + 1; l < n; ++l) {
            const WsUiGroupRecord &a = recs[j], &b = recs[l];
            const int hgap = range_gap(a.x, a.x + a.w, b.x, b.x + b.w);
            const int vgap = range_gap(a.y, a.y + a.h, b.y, b.y + b.h);
            // Three ways to join: shared columns at most 4 lines apart, equal keys at most 24
            // pixels apart, or consecutive records close in both directions. Joining is
            // transitive, so a line of glyphs becomes one group even when its ends are far apart.
            const bool join = (overlap(a.x, a.x + a.w, b.x, b.x + b.w) && vgap <= 4) ||
                              (a.key == b.key && hgap <= kJoinGap) || (l == j + 1 && hgap <= kJoinGap && vgap <= 4);
            if (join) parent[size_t(find(l))] = find(j);
        }
    // Group extents are gathered after all joins, when the roots are final.
    std::vector<int> lo(size_t(n), INT32_MAX), hi(size_t(n), INT32_MIN);
    for (int i = 0; i < n; ++i) {
        const int root = find(i);
        lo[size_t(root)] = std::min(lo[size_t(root)], recs[i].x);
        hi[size_t(root)] = std::max(hi[size_t(root)], recs[i].x + recs[i].w);
    }
    for (int i = 0; i < n; ++i) {
        const int root = find(i);
        const int l = lo[size_t(root)], h = hi[size_t(root)];
        recs[i].root = uint32_t(root);
        // Uses the extent of the whole group, not of the record. A group at 10..90 is anchored at
        // its own centre 50 when in_place is set, and otherwise at 0 for W = 320.
        recs[i].anchor = in_place ? l + (h - l) / 2 : ws_ui_anchor_for_bounds(l, h - l, W);
    }
}

int ws_ui_prepass_order_cmp(const WsUiNode* nodes, uint16_t a, uint16_t b) {
    // Equal keys fall back to walk order, so the lower_bound in find_node lands on the earliest
    // node with that key.
    if (nodes[a].key != nodes[b].key) return nodes[a].key < nodes[b].key ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

const WsUiEntry* ws_auto_ui_item() {
    if (!auto_ui_squash || !squeeze_active() || gpu::ws::present_native_43()) return nullptr;
    if (r.gp0_cmd_source_addr == PSX_GPU_NO_SOURCE || ui_entry_count == 0) return nullptr;
    const uint32_t key = psx_gpu_packet_key(r.gp0_cmd_source_addr);
    for (int i = 0; i < ui_entry_count; ++i) {
        const WsUiEntry& e = ui_entries[i];
        if (e.src != key) continue;
        const int n = gpu_gp0_command_word_count(int(r.gp0_cmd_buf[0] >> 24));
        // A matching address is not enough, since the game may have rewritten the packet after the
        // prepass. Length and hash must agree too.
        if (n > 0 && e.word_count == uint32_t(n) && e.guard == guard_hash(r.gp0_cmd_buf, n)) {
            ++auto_ui_candidate_count;
            return &e;
        }
        ++ui_stale_why[1];
        ui_stale_addr = key;
        // One changed command discards the entire prepass, as the groups were worked out from the
        // old contents. Later lookups return null until the next prepass.
        clear_entries();
        ++ui_reject[6];
        return nullptr;
    }
    return nullptr;
}

namespace {

bool node_order_current() { return order_gen == ui_gen && order_count == ui_node_count; }

// The first node with `key` in the sorted order, or -1.
int find_node(uint32_t key) {
    // Sorting waits for the first lookup, since ui_gen moves with each node the prepass adds.
    // Further checks of the same list reuse the order.
    if (!node_order_current()) {
        order.resize(size_t(ui_node_count));
        std::iota(order.begin(), order.end(), uint16_t(0));
        std::sort(order.begin(), order.end(),
                  [](uint16_t a, uint16_t b) { return ws_ui_prepass_order_cmp(ui_nodes, a, b) < 0; });
        order_gen = ui_gen;
        order_count = ui_node_count;
    }
    auto it = std::lower_bound(order.begin(), order.end(), key,
                               [](uint16_t i, uint32_t k) { return ui_nodes[i].key < k; });
    return it != order.end() && ui_nodes[*it].key == key ? int(*it) : -1;
}

void invalidate(int reason, uint32_t key) {
    ++ui_stale_why[reason];
    ui_stale_addr = key;
    // Emptying the table also ends checking: both validators return at once when there are no
    // entries, so a changed list is counted once.
    clear_entries();
    ++ui_invalidations;
}

}  // namespace

extern "C" {

// Starts from the same value as the prepass, so that both number the slots alike.
void gpu_ws_begin_linked_list(void) { gp0_ot_rank = 0xFFFF; }
void gpu_ws_end_linked_list(void) { gp0_ot_rank = 0xFFFF; }
void gpu_ws_restore_linked_list_rank(uint32_t rank) { gp0_ot_rank = uint16_t(rank); }

void gpu_set_gp0_linked_list_node(uint32_t, uint32_t words) {
    // Same rule as the prepass: an empty node opens the next slot, and the first one wraps 0xFFFF
    // to 0.
    if (words == 0) gp0_ot_rank = uint16_t(gp0_ot_rank + 1);
}

void gpu_ws_prepass_linked_list(uint32_t start_addr) {
    // Comes before the early return, so that switching the feature off leaves no entries from an
    // earlier list.
    clear_entries();
    std::memset(ui_reject, 0, sizeof ui_reject);
    ui_rankdrop_count = 0;
    if (!auto_ui_squash || !squeeze_active() || gpu::ws::present_native_43()) return;
    // Local copies follow the drawing-area commands inside the list. The GPU's own registers must
    // not change before the packets really execute.
    int draw_left = int(r.draw_area_left), draw_right = int(r.draw_area_right);
    const GpuDisplayInfo& info = display_info();
    uint32_t addr = psx_mod_gpu_dma_resolve_address(start_addr);
    uint16_t rank = 0xFFFF;
    // A node's length is the top 8 bits of its header, at most 255 words, so this buffer holds any
    // node.
    uint32_t words[256];
    for (uint32_t walked = 0; walked < kWalkLimit; ++walked) {
        const uint32_t header = psx_read_word(addr);
        if (ui_node_count >= kUiMaxNodes) {
            ++ui_reject[4];
            break;
        }
        const uint32_t n = header >> 24;
        for (uint32_t i = 0; i < n; ++i) words[i] = psx_read_word(psx_mod_gpu_dma_resolve_address(addr + 4 + 4 * i));
        // Recorded for every node, including empty ones, because the validators treat a node they
        // cannot find as a changed list.
        ui_nodes[ui_node_count++] = WsUiNode{psx_gpu_packet_key(addr), header, n, guard_hash(words, int(n))};
        ++ui_gen;
        if (n == 0) {
            rank = uint16_t(rank + 1);
        } else {
            for (uint32_t off = 0; off < n;) {
                const int op = int(words[off] >> 24);
                const int count = gpu_gp0_command_word_count(op);
                // Stops at a command of unknown length, an image upload, whose data words must not
                // be read as commands, or a command running past the node. The rest of the node
                // yields no candidates, but its hash still covers it.
                if (count <= 0 || (op >= 0xA0 && op <= 0xBF) || off + uint32_t(count) > n) break;
                // The signed comparison accepts opcodes 0x20 to 0x7F: polygons, lines and
                // rectangles. Lines can therefore set the front slot although they do not become
                // candidates.
                if (int32_t(words[off]) > 0x1FFFFFFF && rank != 0xFFFF)
                    ui_top_rank = ui_top_rank == 0xFFFF ? rank : std::max(ui_top_rank, rank);
                if (rank != 0xFFFF)
                    classify(words + off, count, addr + 4 + 4 * off, rank, draw_left, draw_right, info.width);
                if (op == 0xE3) draw_left = int(words[off] & 1023);
                if (op == 0xE4) draw_right = int(words[off] & 1023);
                off += uint32_t(count);
            }
        }
        // Low 24 bits all set mark the end of the list, the one exit that selects entries.
        if ((header & 0xFFFFFF) == 0xFFFFFF) {
            select_entries();
            return;
        }
        addr = psx_mod_gpu_dma_resolve_address(header & 0xFFFFFF);
    }
    // Abandoned: too many nodes, or no end marker.
    ui_entry_count = 0;
    ui_node_count = 0;
    ++ui_gen;
}

void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header) {
    if (ui_entry_count == 0) return;
    const uint32_t key = psx_gpu_packet_key(psx_mod_gpu_dma_resolve_address(address));
    const int i = find_node(key);
    if (i < 0) return invalidate(2, key);
    // The header holds both length and link, so this catches a node that was resized or relinked
    // since the prepass.
    if (ui_nodes[i].header != header) invalidate(3, key);
}

void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t n) {
    if (ui_entry_count == 0) return;
    const uint32_t key = psx_gpu_packet_key(psx_mod_gpu_dma_resolve_address(address));
    const int i = find_node(key);
    if (i < 0) return invalidate(2, key);
    // Comparing lengths first also bounds the read below: a matching n came from an 8-bit field.
    if (ui_nodes[i].words != n) return invalidate(4, key);
    uint32_t words[256];
    for (uint32_t k = 0; k < n && k < 256; ++k) words[k] = psx_read_word(psx_mod_gpu_dma_resolve_address(address + 4 + 4 * k));
    const uint64_t h = guard_hash(words, int(n));
    if (h != ui_nodes[i].guard) invalidate(5, key);
}

}  // extern "C"
