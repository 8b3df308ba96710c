#include "loop_regions.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "emit_words.h"
#include "loop_fast_copy.h"

namespace psx_codegen {

namespace {

// A region this long (in lines) stays where it is: the locals' spills
// matter in tight loops, and a long body would only grow the unit.
constexpr size_t kMaxRegionLines = 400;

bool hex8(const std::string& s, size_t at) {
    if (s.size() < at + 8) return false;
    for (size_t i = at; i < at + 8; ++i)
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'A' && s[i] <= 'F'))) return false;
    return true;
}

// The label a line defines (L_, LI_, LK_ or LKA_ and a block head), else empty.
std::string label_of(const std::string& l) {
    for (const char* p : {"L_", "LI_", "LK_", "LKA_"}) {
        const size_t n = std::string(p).size();
        if (l.compare(0, n, p) != 0 || !hex8(l, n) || l.size() < n + 9 || l[n + 8] != ':') continue;
        if (l.size() == n + 9 || l.compare(n + 9, std::string::npos, " __attribute__((unused));") == 0) return l.substr(0, n + 8);
    }
    return "";
}

bool is_head(const std::string& l) { return l.size() == 11 && l[10] == ':' && label_of(l) == l.substr(0, 10) && l[1] == '_'; }

// The block head a jump to the label enters at its top or past its slice
// check (L_, LI_, LK_), else empty.
std::string head_entered(const std::string& t) {
    for (const char* p : {"L_", "LI_", "LK_"}) {
        const size_t n = std::string(p).size();
        if (t.size() == n + 8 && t.compare(0, n, p) == 0 && hex8(t, n)) return t.substr(n);
    }
    return "";
}

struct Region {
    size_t from, to;  // lines [from, to)
};

}  // namespace

std::string split_loop_regions(const std::string& text, const std::string& name) {
    const std::vector<std::string> lines = split_lines(text);
    size_t lj = std::string::npos, ex = std::string::npos, locals = std::string::npos;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "L_local_jump:") lj = i;
        if (lines[i].starts_with("exit:")) ex = i;
        if (locals == std::string::npos && lines[i] == "    (void)lk;") locals = i;
    }
    if (ex == std::string::npos || locals == std::string::npos) return text;
    if (lj != std::string::npos && (lj == 0 || lines[lj - 1] != "    goto exit;" || lj > ex)) return text;
    const size_t body_end = lj != std::string::npos ? lj - 1 : ex;

    std::vector<size_t> heads;
    std::map<std::string, size_t> head_at;  // head address -> index in heads
    for (size_t i = 0; i < body_end; ++i)
        if (is_head(lines[i])) {
            head_at[lines[i].substr(2, 8)] = heads.size();
            heads.push_back(i);
        }
    auto block_end = [&](size_t b) { return b + 1 < heads.size() ? heads[b + 1] : body_end; };

    // The blocks each block can go on to: its jumps to block labels and
    // the next block unless it ends in a jump. The shared switch counts as
    // leaving: a loop through it is a dispatch loop whose cases lie all
    // over the function (moved without them, it would leave its function
    // at every turn).
    std::vector<std::vector<size_t>> succ(heads.size());
    for (size_t b = 0; b < heads.size(); ++b) {
        for (size_t i = heads[b]; i < block_end(b); ++i)
            for_gotos(lines[i], [&](const std::string& t) {
                const std::string lb = t.starts_with("LKA_") ? t.substr(4) : head_entered(t);
                const auto it = lb.empty() ? head_at.end() : head_at.find(lb);
                if (it != head_at.end()) succ[b].push_back(it->second);
            });
        const size_t e = block_end(b);
        const bool jumps = e > heads[b] + 1 && (lines[e - 1].starts_with("    goto ") ||
                                                (lines[e - 1] == "    }" && lines[e - 2].starts_with("    goto ")));
        if (!jumps && b + 1 < heads.size()) succ[b].push_back(b + 1);
    }
    // Whether block s is reached from block a without leaving blocks a..s.
    auto reaches = [&](size_t a, size_t s) {
        std::vector<bool> seen(heads.size());
        std::vector<size_t> todo{a};
        seen[a] = true;
        while (!todo.empty()) {
            const size_t b = todo.back();
            todo.pop_back();
            if (b == s) return true;
            for (size_t n : succ[b])
                if (n >= a && n <= s && !seen[n]) {
                    seen[n] = true;
                    todo.push_back(n);
                }
        }
        return false;
    };
    // Back edges: a block's jump to the top of itself or of a block before
    // it that reaches it.
    std::vector<Region> cands;
    for (size_t s = 0; s < heads.size(); ++s)
        for (size_t i = heads[s]; i < block_end(s); ++i)
            for_gotos(lines[i], [&](const std::string& t) {
                const std::string h = head_entered(t);
                const auto it = h.empty() ? head_at.end() : head_at.find(h);
                if (it != head_at.end() && it->second <= s && reaches(it->second, s))
                    cands.push_back({heads[it->second], block_end(s)});
            });
    // Loops that share blocks go together (a loop whose blocks it jumps
    // back into from further on, a nest): one function for the lot where
    // it stays short. Past that, the longest of them first (an inner
    // loop's function called at every turn of the outer one would cost
    // more than it saves); a region is left out where it overlaps one
    // taken.
    std::sort(cands.begin(), cands.end(), [](const Region& a, const Region& b) { return a.from < b.from; });
    std::vector<Region> merged;
    for (const Region& c : cands) {
        if (!merged.empty() && c.from < merged.back().to)
            merged.back().to = std::max(merged.back().to, c.to);
        else
            merged.push_back(c);
    }
    for (const Region& m : merged) cands.push_back(m);
    std::sort(cands.begin(), cands.end(), [](const Region& a, const Region& b) {
        return a.to - a.from != b.to - b.from ? a.to - a.from > b.to - b.from : a.from < b.from;
    });
    auto balanced = [&](const Region& c) {
        // Blocks sit at the function's top level: a region whose braces do
        // not balance is no run of whole blocks.
        int depth = 0;
        for (size_t i = c.from; i < c.to; ++i)
            for (char ch : lines[i]) {
                depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
                if (depth < 0) return false;
            }
        return depth == 0;
    };
    std::vector<Region> taken;
    for (const Region& c : cands) {
        if (c.to - c.from > kMaxRegionLines) continue;
        bool overlaps = false;
        for (const Region& t : taken) overlaps = overlaps || (c.from < t.to && t.from < c.to);
        if (!overlaps && balanced(c)) taken.push_back(c);
    }
    if (taken.empty()) {
        if (lj == std::string::npos) return text;
        std::string out = join_lines(dispatch_fast_copy(lines));
        if (!text.ends_with('\n') && !out.empty()) out.pop_back();
        return out;
    }
    std::sort(taken.begin(), taken.end(), [](const Region& a, const Region& b) { return a.from < b.from; });

    std::string fns, out;
    size_t at = 0;
    auto emit_lines = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            // The regions may hold every jump to the shared switch.
            out += (i == lj ? "L_local_jump: __attribute__((unused));" : lines[i]) + "\n";
            if (i == locals) out += "    int loop_k = 0;\n    (void)loop_k;\n";
        }
    };
    for (const Region& g : taken) {
        emit_lines(at, g.from);
        at = g.to;
        const std::string head = lines[g.from].substr(2, 8);
        const std::string fn = name + "_loop_" + head;
        std::vector<std::string> labels;
        bool local_jump = false;
        for (size_t i = g.from; i < g.to; ++i) {
            const std::string lb = label_of(lines[i]);
            if (!lb.empty()) labels.push_back(lb);
            for_gotos(lines[i], [&](const std::string& t) { local_jump = local_jump || t == "L_local_jump"; });
        }
        local_jump = local_jump && lj != std::string::npos;
        const std::set<std::string> inside(labels.begin(), labels.end());
        std::vector<std::string> exits;
        // A jump out of the region returns its index into `exits`.
        auto rewrite = [&](const std::string& l) {
            return map_gotos(l, [&](const std::string& t) {
                if (inside.count(t) || (local_jump && t == "L_local_jump")) return "goto " + t + ";";
                auto it = std::find(exits.begin(), exits.end(), t);
                if (it == exits.end()) it = exits.insert(exits.end(), t);
                return "{ e = " + std::to_string(it - exits.begin()) + "; goto out; }";
            });
        };
        std::vector<std::string> region;
        for (size_t i = g.from; i < g.to; ++i) {
            const std::string lb = label_of(lines[i]);
            region.push_back(!lb.empty() && lines[i] == lb + ":" ? lb + ": __attribute__((unused));" : rewrite(lines[i]));
        }
        // The block after the region (or the exit) follows on.
        region.push_back(rewrite(g.to == ex ? "    goto exit;" : lines[g.to].starts_with("L_") ? "    goto " + label_of(lines[g.to]) + ";"
                                                                                                 : "    goto exit;"));
        // A loop of one block also gets its turn without ways out of line.
        bool one_block = true;
        for (size_t i = g.from + 1; i < g.to; ++i) one_block = one_block && !is_head(lines[i]);
        std::string copy_locals;
        if (one_block && !local_jump) region = loop_fast_copy(region, head, &copy_locals);
        std::string body = join_lines(region);
        if (local_jump) {
            body += "L_local_jump:\n";
            for (size_t i = lj + 1; i < ex; ++i) body += rewrite(lines[i]) + "\n";
        }
        std::string f = "static __attribute__((noinline)) int " + fn + "(CPUState* ctx, psx_gen_loop_state* st, int k) {\n";
        f += "    uint32_t* const r = ctx->r;\n    (void)r;\n";
        f += "    uint32_t cyc = st->cyc;\n    psx_gen_fast_t fast = st->fast;\n    unsigned ra = st->ra;\n    uint32_t rv = st->rv;\n";
        f += "    bool lk = st->lk;\n    uint32_t local_target = st->local_target;\n";
        f += "    (void)ra;\n    (void)rv;\n    (void)lk;\n    (void)local_target;\n    int e = 0;\n" + copy_locals;
        // A jump table's index lives in the function that jumps.
        if (body.find("jt_key") != std::string::npos) f += "    uint32_t jt_key = 0;\n    (void)jt_key;\n";
        f += "    switch (k) {\n";
        for (size_t i = 1; i < labels.size(); ++i) f += "        case " + std::to_string(i) + ": goto " + labels[i] + ";\n";
        f += "        default: break;\n    }\n" + body;
        f += "out:\n    st->cyc = cyc;\n    st->fast = fast;\n    st->ra = ra;\n    st->rv = rv;\n    st->lk = lk;\n"
             "    st->local_target = local_target;\n    return e;\n}\n";
        // A loop that has no copy of its one block gets a copy of all its
        // blocks where the copy knows every statement of its way round.
        if (copy_locals.empty()) f = join_lines(dispatch_fast_copy(split_lines(f)));
        fns += f + "\n";
        // Every way into the region's blocks enters the function at its label.
        for (size_t i = 0; i < labels.size(); ++i)
            out += labels[i] + ": __attribute__((unused));\n    loop_k = " + std::to_string(i) + ";\n    goto R_" + head + ";\n";
        out += "R_" + head + ": {\n    psx_gen_loop_state st = {cyc, fast, ra, rv, lk, local_target};\n";
        out += "    const int e = " + fn + "(ctx, &st, loop_k);\n";
        out += "    cyc = st.cyc;\n    fast = st.fast;\n    ra = st.ra;\n    rv = st.rv;\n    lk = st.lk;\n    local_target = st.local_target;\n";
        out += "    switch (e) {\n";
        for (size_t i = 0; i < exits.size(); ++i) out += "        case " + std::to_string(i) + ": goto " + exits[i] + ";\n";
        out += "        default: __builtin_unreachable();\n    }\n    }\n";
    }
    emit_lines(at, lines.size());
    if (!text.ends_with('\n') && !out.empty()) out.pop_back();
    return fns + out;
}

}  // namespace psx_codegen
