/*
 * Splits the code of a BIOS region into functions at its known entries, then finds in each one the
 * words that run, the delay slots, the places where execution can enter and the words that are
 * data. bios_discover repeats its walk over all functions until no new label turns up, since a
 * jump in one function can add a label to another. The BiosRegion methods translate a run address
 * into the key and label forms, and guarded tells which instructions lie in a patch range.
 */
#include <algorithm>
#include <stdexcept>

#include "bios_region.h"
#include "emit_words.h"

namespace psx_codegen {

uint32_t BiosRegion::key(uint32_t run) const {
    switch (kind) {
        case BiosRegionKind::Kernel: return run;
        // The shell is keyed by its place in the ROM: with rom_offset 0x18000, the word 0x20 bytes
        // past img.base gets 0x1FC18020.
        case BiosRegionKind::Shell: return 0x1FC00000u + rom_offset + (run - img.base);
        default: return run & 0x1FFFFFFFu;
    }
}

uint32_t BiosRegion::label(uint32_t run) const {
    // Kernel keys are run addresses, so the ROM address has to be worked out here; for the shell,
    // setting the top bits of the key is enough (0x1FC18020 becomes 0xBFC18020).
    if (kind == BiosRegionKind::Kernel) return 0xBFC00000u + rom_offset + (run - img.base);
    return key(run) | 0xA0000000u;
}

uint32_t BiosRegion::bodyless_alias(uint32_t k) const {
    // A RAM key of the kernel names the place of its word in the ROM's copy.
    if (kind == BiosRegionKind::Kernel && k < 0x800000u) return label(k);
    return (k & 0x1FFFFFFFu) | 0xA0000000u;
}

bool BiosRegion::guarded(uint32_t run) const {
    for (const PatchRange& p : patch_ranges)
        if (run >= p.lo && run < p.hi) return true;
    return false;
}

namespace {

bool is_break(uint32_t w) { return (w >> 26) == 0 && (w & 0x3F) == 0x0D; }

}  // namespace

// Entries may come unsorted and repeated, but one outside the text throws. Each function reaches
// up to the next entry, or to the end of the text.
std::vector<BiosFunction> bios_discover(const BiosRegion& r) {
    const GuestImage& img = r.img;
    std::vector<uint32_t> E = r.entries;
    std::sort(E.begin(), E.end());
    E.erase(std::unique(E.begin(), E.end()), E.end());
    for (uint32_t e : E)
        if (!img.in_text(e)) throw std::runtime_error("entry " + hex(e) + " lies outside the region's code");
    const size_t n = E.size();
    std::vector<BiosFunction> fns(n);
    for (size_t i = 0; i < n; ++i) {
        BiosFunction& F = fns[i];
        F.f.start = E[i];
        F.end = i + 1 < n ? E[i + 1] : img.text_end;
        uint32_t last = F.end - 4;
        // A body that ends with a transfer still runs its slot, the next entry.
        if (decode_transfer(last, img.at(last)).is && img.in_text(F.end)) last = F.end;
        F.f.last = last;
    }
    // Index of the function whose range holds the address, or -1 when it is unaligned or outside
    // them all.
    auto owner = [&](uint32_t a) -> int {
        const auto it = std::upper_bound(E.begin(), E.end(), a);
        if (it == E.begin()) return -1;
        const size_t i = size_t(it - E.begin()) - 1;
        return a < fns[i].end && (a & 3) == 0 ? int(i) : -1;
    };
    std::vector<std::set<uint32_t>> labels(n);
    // True only for a label not seen before. Labels are never removed, so the loop below must come
    // to an end.
    auto add_label = [&](uint32_t a) {
        const int o = owner(a);
        if (o < 0 || a == fns[size_t(o)].f.start) return false;
        return labels[size_t(o)].insert(a).second;
    };
    for (uint32_t a : r.extra_labels) add_label(a);
    for (const PatchRange& p : r.patch_ranges)
        if (p.resume_at_end) add_label(p.hi);

    std::vector<std::set<uint32_t>> flow(n), slots(n);
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < n; ++i) {
            BiosFunction& F = fns[i];
            std::set<uint32_t>& R = flow[i];
            std::set<uint32_t>& S = slots[i];
            // Flow is rebuilt from the start and all labels on each pass, because a new label can
            // open code that looked like data before.
            R.clear();
            S.clear();
            std::vector<uint32_t> work(labels[i].begin(), labels[i].end());
            work.push_back(F.f.start);
            while (!work.empty()) {
                const uint32_t a = work.back();
                work.pop_back();
                if (a < F.f.start || a >= F.end || R.count(a)) continue;
                R.insert(a);
                const uint32_t w = img.at(a);
                const Transfer t = decode_transfer(a, w);
                if (!t.is) {
                    // A break ends the path, so the words after it count as code only if something
                    // else reaches them.
                    if (!is_break(w)) work.push_back(a + 4);
                    continue;
                }
                if (a + 4 <= F.f.last) S.insert(a + 4);
                if (t.constant && (!t.call || t.target != F.f.start)) work.push_back(t.target);
                if (t.conditional || t.call) work.push_back(a + 8);
            }
            // A computed jump whose table lies in the body: every word that no
            // flow reaches and that names a place in the body is a target.
            std::vector<uint32_t> jrs;
            for (uint32_t a : R) {
                const Transfer t = decode_transfer(a, img.at(a));
                // Register 31 holds the return address, so a jump through it is a return and has
                // no table.
                if (t.reg_jump && !t.call && t.reg != 31) jrs.push_back(a);
            }
            if (!jrs.empty()) {
                std::vector<uint32_t> tg;
                for (uint32_t a = F.f.start; a < F.end; a += 4) {
                    const uint32_t v = img.at(a);
                    if (!R.count(a) && !S.count(a) && (v & 3) == 0 && v >= F.f.start && v < F.end) tg.push_back(v);
                }
                std::sort(tg.begin(), tg.end());
                tg.erase(std::unique(tg.begin(), tg.end()), tg.end());
                // The targets are replaced on each pass, as words now known to be code drop out of
                // the table. Every computed jump of the body gets the whole list.
                F.jr_targets.clear();
                if (!tg.empty())
                    for (uint32_t a : jrs) F.jr_targets[a] = tg;
                for (uint32_t v : tg) changed |= add_label(v);
            }
            // Successors of every transfer: labels here or in the function they enter.
            for (uint32_t a : R) {
                const Transfer t = decode_transfer(a, img.at(a));
                if (!t.is) continue;
                if (t.constant) changed |= add_label(t.target);
                // This can fall in the next function: with a call at 0x11C and an entry at 0x120,
                // the slot is 0x120 and the call returns to 0x124.
                if (t.conditional || t.call) changed |= add_label(a + 8);
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        BiosFunction& F = fns[i];
        F.f.heads = {F.f.start};
        for (uint32_t a : labels[i]) {
            F.f.heads.insert(a);
            if (!r.guarded(a)) F.stubs.insert(a);
        }
        // Each guarded instruction is a block of its own, resumable but without a row.
        for (uint32_t a : flow[i])
            if (r.guarded(a)) F.f.heads.insert(a);
        // Whatever is neither reached nor a delay slot is data, jump tables included.
        for (uint32_t a = F.f.start; a < F.end; a += 4)
            if (!flow[i].count(a) && !slots[i].count(a)) F.data.insert(a);
    }
    return fns;
}

}  // namespace psx_codegen
