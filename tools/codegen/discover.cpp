#include "discover.h"

#include <algorithm>

namespace psx_codegen {

Transfer decode_transfer(uint32_t pc, uint32_t w) {
    Transfer t;
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    const uint32_t branch_target = pc + 4 + (uint32_t(int32_t(int16_t(w & 0xFFFF))) << 2);
    switch (op) {
        case 0: {
            const uint32_t f = w & 0x3F;
            if (f == 8 || f == 9) {
                t.is = true;
                t.reg_jump = true;
                t.reg = rs;
                t.call = f == 9;
                t.closing = f == 8 && rs == 31;
            }
            break;
        }
        case 1:
            if (rt == 0 || rt == 1 || rt == 16 || rt == 17) {
                t.is = t.constant = true;
                t.target = branch_target;
                t.call = rt >= 16;
                // BGEZ r0 is an unconditional branch.
                t.conditional = !(rs == 0 && (rt & 1));
                t.closing = !t.conditional && !t.call;
            }
            break;
        case 2:
        case 3:
            t.is = t.constant = true;
            t.target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
            t.call = op == 3;
            t.closing = op == 2;
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            t.is = t.constant = true;
            t.target = branch_target;
            // BEQ r,r is an unconditional branch.
            t.conditional = !(op == 4 && rs == rt);
            t.closing = !t.conditional;
            break;
        default:
            break;
    }
    return t;
}

namespace {

// Extent of a function starting at e under the current entry set.
Function walk(const GuestImage& img, const std::set<uint32_t>& entries, uint32_t e) {
    Function f;
    f.start = e;
    uint32_t reach = e;  // furthest forward target of its own branches
    uint32_t w = e;
    for (;;) {
        const Transfer t = decode_transfer(w, img.at(w));
        if (t.is && img.in_text(w + 4)) {
            if (t.constant && !t.call && t.target > w && img.in_text(t.target)) reach = std::max(reach, t.target);
            f.last = w + 4;
            if (t.closing && reach <= w + 4) break;
            // A delay slot that is another entry ends the function after it.
            if (!img.in_text(w + 8) || entries.count(w + 8) || entries.count(w + 4)) break;
            w += 8;
            continue;
        }
        f.last = w;
        if (!img.in_text(w + 4) || entries.count(w + 4)) break;
        w += 4;
    }
    return f;
}

void add_heads(const GuestImage& img, Function& f) {
    f.heads.insert(f.start);
    for (uint32_t w = f.start; w < f.last; w += 4) {
        const Transfer t = decode_transfer(w, img.at(w));
        if (!t.is) continue;
        if (t.constant && !t.call && f.contains(t.target)) f.heads.insert(t.target);
        if ((t.conditional || t.call || (t.reg_jump && t.reg != 31)) && f.contains(w + 8)) f.heads.insert(w + 8);
        if (t.call && t.constant) {
            // A call's target is never a block of the caller.
        }
    }
}

}  // namespace

Discovery discover(const GuestImage& img, const DiscoverOptions& opt) {
    Discovery d;
    std::set<uint32_t>& E = d.entries;
    if (img.in_text(img.entry)) E.insert(img.entry);
    if (opt.after_closing && img.in_text(img.first())) E.insert(img.first());
    for (uint32_t e : opt.extra_entries)
        if (img.in_text(e)) E.insert(e);
    if (opt.scan_data_pointers) {
        for (uint32_t a = img.base; a < img.base + 4 * img.words.size(); a += 4) {
            if (a == img.first()) a = img.text_end;  // the data before and after the code
            if (a >= img.base + 4 * img.words.size()) break;
            const uint32_t v = img.at(a);
            if (img.in_text(v)) E.insert(v);
        }
    }
    // Constant targets of every decoded word of the text, the tail's included.
    for (uint32_t w = img.first(); img.in_text(w); w += 4) {
        const Transfer t = decode_transfer(w, img.at(w));
        if (t.is && t.call && t.constant && img.in_text(t.target)) E.insert(t.target);
    }

    for (;;) {
        const size_t before = E.size();
        d.functions.clear();
        d.gaps.clear();
        uint32_t covered_to = img.first();  // first word not yet in a function
        for (uint32_t e : E) {
            Function f = walk(img, E, e);
            covered_to = std::max(covered_to, f.last + 4);
            d.functions.push_back(f);
        }
        std::set<uint32_t> add;
        for (const Function& f : d.functions) {
            for (uint32_t w = f.start; w <= f.last; w += 4) {
                const Transfer t = decode_transfer(w, img.at(w));
                if (!t.is) continue;
                if (t.constant && img.in_text(t.target) && !f.contains(t.target)) add.insert(t.target);
                const uint32_t ra = w + 8;
                if ((t.call || (t.reg_jump && t.reg != 31)) && img.in_text(ra) && !f.contains(ra)) add.insert(ra);
            }
            // After a closing transfer: the next code begins a function; zero
            // words in between are a gap.
            const uint32_t lw = f.last >= f.start + 4 ? f.last - 4 : f.start;
            const Transfer lt = decode_transfer(lw, img.at(lw));
            if (opt.after_closing && f.last > f.start && lt.is && lt.closing && !E.count(f.last + 4)) {
                uint32_t n = f.last + 4;
                while (img.in_text(n) && img.at(n) == 0 && !E.count(n)) {
                    d.gaps.insert(n);
                    n += 4;
                }
                if (img.in_text(n)) add.insert(n);
            }
        }
        E.insert(add.begin(), add.end());
        if (E.size() == before) {
            d.tail_start = covered_to;
            break;
        }
    }
    for (Function& f : d.functions) add_heads(img, f);
    return d;
}

}  // namespace psx_codegen
