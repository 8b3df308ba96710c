// Draw-distance clamps and mod immediate sites: tables filled once from the
// game configuration, consulted by the interpreter while their live flags
// are set. Selectors change only inside a plugin activation, and an online
// session refuses any nonzero one (both peers must run the same code).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "psx_game_dispatch.h"
#include "psx_interp.h"
#include "psx_patch_sites.h"

namespace {

// Holds two fixed tables that change what single guest instructions do: one caps a register, the
// other swaps the low half of an instruction word. The setters copy sites in, reduce addresses to
// physical form and sort them, and the lookups rely on that order for their binary search. A site
// applies only when both the address and the expected instruction word match. Each change to a
// table, the clamp switch or a selector recomputes a live flag. Selectors follow a fixed order:
// begin a session, begin activation, set them, end activation.
PSXDrawDistanceClampSite s_sites[PSX_CLAMP_SITES_MAX];
int s_site_count = 0;

struct ImmediateSite {
    uint32_t address;
    uint32_t expected;
    uint32_t slot;
    uint32_t count;
    // Fixed room for 16 values. The setter accepts at most 15, which matches the highest selector,
    // since selector 0 means unpatched.
    uint16_t values[16];
};
static_assert(sizeof(ImmediateSite) == 48, "immediate records are 48 bytes");

ImmediateSite s_imm_sites[PSX_IMMEDIATE_SITES_MAX];
int s_imm_site_count = 0;
uint8_t s_selector[PSX_IMMEDIATE_SLOTS];
int s_activating = 0;
int s_online = 0;
int s_rejected_online = 0;

void update_clamp_live() { g_psx_draw_distance_clamp_live = g_psx_draw_distance_clamp && s_site_count > 0; }

void update_immediate_live() {
    bool any = false;
    for (uint8_t s : s_selector) any |= s != 0;
    g_psx_mod_immediate_live = s_imm_site_count > 0 && any;
}

// The interpreter's clamp step: only game text is clamped, so a copy of the
// same words elsewhere (an overlay) runs unchanged.
void clamp_step(CPUState* c, uint32_t pc, uint32_t word) {
    const PSXDrawDistanceClampSite* s = psx_draw_distance_clamp_find(pc, word);
    if (!s || !psx_game_address_in_text(pc)) return;
    // Only values above the limit change: with a limit of 4096, 5000 becomes 4096 and 300 stays as
    // it is.
    if (int32_t(c->r[s->reg]) > s->max) c->r[s->reg] = uint32_t(s->max);
    // Register 0 must read as zero on this CPU, so it is cleared again in case a site names it.
    c->r[0] = 0;
}

}  // namespace

extern "C" {

int g_psx_draw_distance_clamp = 0;

int psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite* sites, int count) {
    // A null list or a negative count empties the table, which also turns the live flag off.
    if (!sites || count < 0) count = 0;
    if (count > PSX_CLAMP_SITES_MAX) {
        std::fprintf(stderr, "kestrune: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n", count,
                     int(PSX_CLAMP_SITES_MAX));
        count = PSX_CLAMP_SITES_MAX;
    }
    for (int i = 0; i < count; ++i) {
        s_sites[i] = sites[i];
        // Dropping the top three bits makes the address mirrors equal: 0x80012340 and 0xA0012340
        // are both stored as 0x00012340. The lookup masks the pc the same way.
        s_sites[i].address &= 0x1FFFFFFFu;
    }
    s_site_count = count;
    std::stable_sort(s_sites, s_sites + count,
                     [](const PSXDrawDistanceClampSite& a, const PSXDrawDistanceClampSite& b) { return a.address < b.address; });
    g_psx_draw_distance_clamp_fn = clamp_step;
    update_clamp_live();
    return count;
}

const PSXDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    const PSXDrawDistanceClampSite* end = s_sites + s_site_count;
    const PSXDrawDistanceClampSite* it = std::lower_bound(
        static_cast<const PSXDrawDistanceClampSite*>(s_sites), end, phys, [](const PSXDrawDistanceClampSite& s, uint32_t a) { return s.address < a; });
    return it != end && it->address == phys && it->expected == word ? it : nullptr;
}

void psx_mod_set_draw_distance_clamp(int on) {
    g_psx_draw_distance_clamp = on != 0;
    update_clamp_live();
}

int psx_mod_draw_distance_clamp_enabled(void) { return g_psx_draw_distance_clamp; }


int psx_mod_immediate_set_sites(const PSXModImmediateSite* sites, int count) {
    if (!sites || count < 0) count = 0;
    if (count > PSX_IMMEDIATE_SITES_MAX) {
        std::fprintf(stderr, "kestrune: [[mod_immediate.sites]] lists %d sites; keeping the first %d\n", count,
                     int(PSX_IMMEDIATE_SITES_MAX));
        count = PSX_IMMEDIATE_SITES_MAX;
    }
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const PSXModImmediateSite& in = sites[i];
        // Sites with an unusable slot or value count are skipped, so the table stays dense and the
        // returned count can be lower than the one passed in.
        if (in.group >= PSX_IMMEDIATE_SLOTS || in.count < 1 || in.count > 15) continue;
        ImmediateSite& out = s_imm_sites[kept++];
        std::memset(&out, 0, sizeof out);
        out.address = in.address & 0x1FFFFFFFu;
        out.expected = in.expected;
        out.slot = in.group;
        out.count = in.count;
        std::memcpy(out.values, in.values, in.count * sizeof(uint16_t));
    }
    s_imm_site_count = kept;
    // Sorting by expected word after address groups the alternatives for one address, which the
    // lookup then walks through.
    std::stable_sort(s_imm_sites, s_imm_sites + kept, [](const ImmediateSite& a, const ImmediateSite& b) {
        return a.address != b.address ? a.address < b.address : a.expected < b.expected;
    });
    g_psx_mod_immediate_patch_fn = psx_mod_immediate_patch;
    update_immediate_live();
    return kept;
}

uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    const ImmediateSite* end = s_imm_sites + s_imm_site_count;
    const ImmediateSite* it =
        std::lower_bound(static_cast<const ImmediateSite*>(s_imm_sites), end, phys, [](const ImmediateSite& s, uint32_t a) { return s.address < a; });
    // Several sites may share an address and differ in the word they expect, for example when
    // different code is loaded there, so the walk goes on until the word matches.
    for (; it != end && it->address == phys; ++it) {
        if (it->expected != word) continue;
        const uint32_t k = s_selector[it->slot];
        // Selectors count from one: selector 2 takes values[1], so 0x24020010 with value 0x0020
        // becomes 0x24020020. Zero, or a selector above this site's count, leaves the word
        // unchanged.
        return k != 0 && k <= it->count ? (word & 0xFFFF0000u) | it->values[k - 1] : word;
    }
    return word;
}

int psx_mod_set_immediate_selector(uint32_t slot, uint32_t selector) {
    if (slot >= PSX_IMMEDIATE_SLOTS || selector >= 16 || !s_activating) return 0;
    // Clearing a selector is still allowed online. A refused nonzero one is remembered until the
    // next session begins, and the session validity call reports it.
    if (selector != 0 && s_online) {
        s_rejected_online = 1;
        return 0;
    }
    s_selector[slot] = uint8_t(selector);
    update_immediate_live();
    // The selector is stored even when this returns 0 for an empty table, and takes effect if
    // sites are added later in the session.
    return s_imm_site_count > 0;
}

uint32_t psx_mod_immediate_select(uint32_t slot) { return slot < PSX_IMMEDIATE_SLOTS ? s_selector[slot] : 0; }
uint32_t psx_mod_immediate_selector(uint32_t slot) { return psx_mod_immediate_select(slot); }
int psx_mod_immediate_site_count(void) { return s_imm_site_count; }

int psx_mod_immediate_begin_session(int online) {
    // Selectors never carry over from one session to the next, and activation must be opened again
    // before they can be set.
    std::memset(s_selector, 0, sizeof s_selector);
    s_rejected_online = 0;
    s_activating = 0;
    s_online = online != 0;
    update_immediate_live();
    return 1;
}

void psx_mod_immediate_reset(void) { psx_mod_immediate_begin_session(0); }
void psx_mod_immediate_begin_activation(void) { s_activating = 1; }
void psx_mod_immediate_end_activation(void) { s_activating = 0; }
int psx_mod_immediate_session_valid(void) { return !s_rejected_online; }

}  // extern "C"
