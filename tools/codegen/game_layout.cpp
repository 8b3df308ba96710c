/*
 * Derives the game tables from one discovery. The function list is built first, with the tail
 * appended last, and the units, ranges, dispatch rows and word index all follow from its order.
 * Functions are expected in ascending start order, which the gap search relies on.
 */
#include "game_layout.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "emit_alias.h"
#include "emit_split.h"

namespace psx_codegen {

// A transfer in the next-to-last word has its delay slot in the last, so neither of the final two
// words may be a transfer. The test against f.start keeps a one-word function from looking at the
// word before it.
bool runs_on(const GuestImage& img, const Function& f) {
    if (f.last > f.start && decode_transfer(f.last - 4, img.at(f.last - 4)).is) return false;
    return !decode_transfer(f.last, img.at(f.last)).is;
}

Discovery discover_game_text(const GuestImage& img, const DiscoverOptions& dopt) {
    // Only text_end is shortened in this copy; the tail's words stay readable in it. A tail_start
    // of 0 leaves the end alone.
    GuestImage head = img;
    if (dopt.tail_start) head.text_end = dopt.tail_start;
    Discovery d = discover_game(head, dopt);
    if (dopt.tail_start) d.tail_start = dopt.tail_start;
    return d;
}

GameLayout lay_out_game(const GuestImage& img, const Discovery& d, const EmitOptions& opt) {
    GameLayout g;
    g.fns = d.functions;
    g.is_tail.assign(g.fns.size(), false);
    if (opt.tail && d.tail_start < img.text_end) {
        Function t;
        t.start = d.tail_start;
        t.last = img.text_end - 4;
        t.heads = tail_heads(img, t.start, t.last);
        g.fns.push_back(t);
        g.is_tail.push_back(true);
    }
    static const std::set<uint32_t> kNone;
    auto aliases_of = [&](const Function& f) -> const std::set<uint32_t>& {
        auto it = d.aliases.find(f.start);
        return it == d.aliases.end() ? kNone : it->second;
    };

    // The tail comes last in g.fns, so an index into `regular` is also an index into g.fns;
    // unit_of needs this when it compares i with unit_first.
    std::vector<UnitFn> regular;
    for (size_t i = 0; i < g.fns.size(); ++i)
        if (!g.is_tail[i]) regular.push_back({g.fns[i].start, g.fns[i].words(), runs_on(img, g.fns[i])});
    if (opt.units > 0) g.unit_first = split_units(regular, opt.units, opt.unit_starts);
    // With unit_first {0, 40, 90}, function 57 lies in 40..89 and gets unit 2.
    auto unit_of = [&](size_t i) {
        if (g.is_tail[i] || g.unit_first.empty()) return 0;
        int u = 0;
        for (size_t k = 0; k < g.unit_first.size(); ++k)
            if (g.unit_first[k] <= i && (k + 1 == g.unit_first.size() || i < g.unit_first[k + 1])) u = int(k + 1);
        return u;
    };

    // Ordinals: functions and alias entries in ascending entry order; an
    // alias entry's code range repeats its function's.
    std::map<uint32_t, uint32_t> ordinal;
    std::map<uint32_t, LaidFunction> hosts;
    for (size_t i = 0; i < g.fns.size(); ++i) {
        const Function& f = g.fns[i];
        const std::pair<uint32_t, uint32_t> range{f.start, 4 * f.words()};
        LaidFunction h;
        h.entry = f.start;
        h.range_start = range.first;
        h.range_bytes = range.second;
        h.tail = g.is_tail[i];
        h.runs_on = !h.tail && runs_on(img, f);
        h.unit = unit_of(i);
        auto next = f.heads.upper_bound(f.start);
        h.entry_block = ((next == f.heads.end() ? f.last + 4 : *next) - f.start) / 4;
        // The right side is evaluated before the key is inserted, so ordinals start at 0 and match
        // the position of the range pushed next.
        ordinal[f.start] = uint32_t(ordinal.size());
        g.ranges.push_back(range);
        hosts[f.start] = h;
        for (uint32_t e : aliases_of(f)) {
            ordinal[e] = uint32_t(ordinal.size());
            g.ranges.push_back(range);
            LaidFunction a = h;
            a.entry = e;
            a.body = f.start;
            a.runs_on = false;
            a.entry_block = 0;
            hosts[e] = a;
        }
    }

    for (const Function& f : g.fns) {
        const std::set<uint32_t>& al = aliases_of(f);
        const std::set<uint32_t> region = al.empty() ? std::set<uint32_t>{} : alias_region(img, f, al);
        const uint32_t a0 = al.empty() ? 0 : *al.begin();
        for (uint32_t h : f.heads) {
            if (h == f.start || al.count(h))
                g.rows.push_back({h, 0u, ordinal[h], h});
            else if (region.count(h))  // resumed in the shared body, through the first alias entry
                g.rows.push_back({h, h, ordinal[a0], a0});
            else
                g.rows.push_back({h, h, ordinal[f.start], f.start});
        }
    }
    // The index bounds and the ascending `resumes` lists below both depend on this sort.
    std::sort(g.rows.begin(), g.rows.end(), [](const LaidRow& a, const LaidRow& b) { return a.pc < b.pc; });
    // An index word holds the row number + 1, with 0 for no row, so 65535 rows just fit: the last
    // is stored as 0xFFFF.
    if (g.rows.size() > 0xFFFF) throw std::runtime_error("more rows than the 16-bit index can name");
    for (const LaidRow& r : g.rows)
        if (r.resume) hosts[r.host].resumes.push_back(r.pc);
    for (auto& [e, h] : hosts) g.hosts.push_back(h);

    if (!g.rows.empty()) {
        // Rows from 0x80010000 to 0x80010020 give base 0x00010000 and 9 index words; the pc
        // 0x80010008 uses word 2.
        g.index_base = g.rows.front().pc & 0x1FFFFFFFu;
        const uint32_t last = g.rows.back().pc & 0x1FFFFFFFu;
        g.index.assign((last - g.index_base) / 4 + 1, 0);
        for (size_t i = 0; i < g.rows.size(); ++i)
            g.index[((g.rows[i].pc & 0x1FFFFFFFu) - g.index_base) / 4] = uint16_t(i + 1);
    }

    // Words before the tail that no function translates.
    const uint32_t end = g.regular() < g.fns.size() ? g.fns.back().start : img.text_end;
    std::set<uint32_t> covered;
    size_t fi = 0;
    // fi passes functions that end before a and never moves back. The inner loop may try several,
    // since a later function can start before an earlier one ends.
    for (uint32_t a = img.first(); a < end; a += 4) {
        while (fi < g.regular() && g.fns[fi].last < a) ++fi;
        bool in = false;
        for (size_t j = fi; j < g.regular() && g.fns[j].start <= a; ++j)
            if (g.fns[j].contains(a)) in = true;
        if (!in) g.gaps.insert(a);
    }
    return g;
}

}  // namespace psx_codegen
