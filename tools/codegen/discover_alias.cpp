// Jump-table targets: entries that reach the generator from the data, not
// from the decoded instructions. One that lies inside a function which
// jumps through a register before it is an alias entry of that function;
// any other cuts the code like every entry.
#include <algorithm>
#include <vector>

#include "discover.h"

namespace psx_codegen {

const Function* function_holding(const Discovery& d, uint32_t a) {
    auto it = std::upper_bound(d.functions.begin(), d.functions.end(), a,
                               [](uint32_t v, const Function& f) { return v < f.start; });
    if (it == d.functions.begin()) return nullptr;
    --it;
    return it->contains(a) ? &*it : nullptr;
}

namespace {

// A jump through a register other than r31, without link, before `a`. The
// function's first such jump is looked for once (`first`, by function start).
bool table_jump_before(const GuestImage& img, const Function& f, uint32_t a, std::map<uint32_t, uint32_t>& first) {
    auto it = first.find(f.start);
    if (it == first.end()) {
        uint32_t w = f.start;
        for (; w <= f.last; w += 4) {
            const Transfer t = decode_transfer(w, img.at(w));
            if (t.reg_jump && !t.call && t.reg != 31) break;
        }
        it = first.emplace(f.start, w).first;
    }
    return it->second < a;
}

}  // namespace

Discovery discover_game(const GuestImage& img, const DiscoverOptions& in) {
    DiscoverOptions opt = in;
    // Words of the tail, data mostly, still name entries by their targets.
    for (uint32_t a = opt.tail_start; a < opt.tail_end && a < img.base + 4 * img.words.size(); a += 4) {
        const Transfer t = decode_transfer(a, img.at(a));
        if (t.is && t.constant && img.in_text(t.target)) opt.extra_entries.push_back(t.target);
    }
    if (!opt.alias_entries) {
        opt.extra_entries.insert(opt.extra_entries.end(), opt.listed_aliases.begin(), opt.listed_aliases.end());
        return discover(img, opt);
    }
    // Code addresses in the data, in runs of consecutive words: a run of two
    // or more is a table, a lone one a function pointer.
    std::set<uint32_t> pointers;
    std::vector<std::vector<uint32_t>> tables;
    std::vector<uint32_t> run;
    for (uint32_t a = img.base; opt.scan_data_pointers; a += 4) {
        if (a == img.first()) a = img.text_end;  // the data before and after the code
        const bool more = a < img.base + 4 * img.words.size();
        const uint32_t v = more ? img.at(a) : 0;
        if (more && img.in_text(v)) {
            pointers.insert(v);
            run.push_back(v);
            continue;
        }
        if (run.size() >= 2) tables.push_back(run);
        run.clear();
        if (!more) break;
    }
    DiscoverOptions o = opt;
    o.scan_data_pointers = false;
    std::set<uint32_t> plain;  // pointer targets that cut the code
    Discovery d;
    // Each round can only move pointers from alias to plain, so this ends.
    for (;;) {
        o.extra_entries = opt.extra_entries;
        o.extra_entries.insert(o.extra_entries.end(), plain.begin(), plain.end());
        d = discover(img, o);
        d.aliases.clear();
        bool changed = false;
        // Consecutive words of a table that point into one function, two or
        // more, after a jump of that function through a register: its alias
        // entries. (A jump table may sit right beside other pointers.)
        std::set<uint32_t> alias;
        std::map<uint32_t, uint32_t> first_table_jump;
        for (const std::vector<uint32_t>& t : tables) {
            for (size_t i = 0; i < t.size();) {
                const Function* f = function_holding(d, t[i]);
                size_t j = i + 1;
                while (j < t.size() && function_holding(d, t[j]) == f) ++j;
                bool ok = f != nullptr && j - i >= 2;
                for (size_t k = i; ok && k < j; ++k)
                    ok = t[k] != f->start && !d.entries.count(t[k]) && table_jump_before(img, *f, t[k], first_table_jump);
                if (ok) {
                    for (size_t k = i; k < j; ++k) {
                        d.aliases[f->start].insert(t[k]);
                        alias.insert(t[k]);
                    }
                }
                i = j;
            }
        }
        for (uint32_t p : opt.listed_aliases) {
            if (!img.in_text(p) || d.entries.count(p) || alias.count(p)) continue;
            const Function* f = function_holding(d, p);
            if (f && p != f->start) {
                d.aliases[f->start].insert(p);
                alias.insert(p);
            } else if (plain.insert(p).second) {
                changed = true;
            }
        }
        for (uint32_t p : pointers)
            if (!d.entries.count(p) && !alias.count(p) && plain.insert(p).second) changed = true;
        if (!changed) break;
    }
    // An alias entry heads a block of the function that holds it.
    for (Function& f : d.functions) {
        auto it = d.aliases.find(f.start);
        if (it != d.aliases.end()) f.heads.insert(it->second.begin(), it->second.end());
    }
    return d;
}

}  // namespace psx_codegen
