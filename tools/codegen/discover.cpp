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

// A function walked under the current entries: its extent, the entries
// its words reveal, and the gap words after its closing transfer.
struct Walked {
    Function f;
    std::vector<uint32_t> adds;
    std::vector<uint32_t> gaps;
};

Walked walk_function(const GuestImage& img, const std::set<uint32_t>& E, uint32_t e, const DiscoverOptions& opt) {
    Walked out;
    const Function& f = out.f = walk(img, E, e);
    for (uint32_t w = f.start; w <= f.last; w += 4) {
        const Transfer t = decode_transfer(w, img.at(w));
        if (!t.is) continue;
        if (t.constant && img.in_text(t.target) && !f.contains(t.target)) out.adds.push_back(t.target);
        const uint32_t ra = w + 8;
        if ((t.call || (t.reg_jump && t.reg != 31)) && img.in_text(ra) && !f.contains(ra)) out.adds.push_back(ra);
    }
    // After a closing transfer: the next code begins a function; zero words
    // in between are a gap.
    const uint32_t lw = f.last >= f.start + 4 ? f.last - 4 : f.start;
    const Transfer lt = decode_transfer(lw, img.at(lw));
    if (opt.after_closing && f.last > f.start && lt.is && lt.closing && !E.count(f.last + 4)) {
        uint32_t n = f.last + 4;
        while (img.in_text(n) && img.at(n) == 0 && !E.count(n)) {
            out.gaps.push_back(n);
            n += 4;
        }
        if (img.in_text(n)) out.adds.push_back(n);
    }
    return out;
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

    // Each pass walks the functions of the entries found so far and adds the
    // entries their words reveal, until a pass finds none. A new entry can
    // change only its own function and the one before it (which ends at or
    // before it, or had its gap scan run into it): only those are walked
    // again, so code that reveals one function a pass costs no more than
    // code whose functions are all known at once.
    std::map<uint32_t, Walked> walked;
    std::set<uint32_t> fresh = E;
    while (!fresh.empty()) {
        std::set<uint32_t> redo = fresh, add;
        for (uint32_t x : fresh) {
            const auto it = E.find(x);
            if (it != E.begin()) redo.insert(*std::prev(it));
        }
        for (uint32_t e : redo) {
            Walked& w = walked[e] = walk_function(img, E, e, opt);
            for (uint32_t a : w.adds)
                if (!E.count(a)) add.insert(a);
        }
        E.insert(add.begin(), add.end());
        fresh = std::move(add);
    }
    uint32_t covered_to = img.first();  // first word not yet in a function
    for (auto& [e, w] : walked) {
        covered_to = std::max(covered_to, w.f.last + 4);
        d.gaps.insert(w.gaps.begin(), w.gaps.end());
        d.functions.push_back(std::move(w.f));
    }
    d.tail_start = covered_to;
    for (Function& f : d.functions) add_heads(img, f);
    return d;
}

}  // namespace psx_codegen
