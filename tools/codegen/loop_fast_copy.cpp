#include "loop_fast_copy.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "emit_words.h"

namespace psx_codegen {

namespace {

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }
bool ident_char(char c) { return std::isalnum((unsigned char)c) || c == '_'; }
// Opened less closed braces of a line.
int brace_delta(const std::string& l) {
    int d = 0;
    for (char c : l) d += c == '{' ? 1 : c == '}' ? -1 : 0;
    return d;
}
// `l` with every whole identifier `from` as `to`.
std::string replace_word(const std::string& l, const std::string& from, const std::string& to) {
    std::string out;
    for (size_t i = 0; i < l.size();) {
        const size_t e = i + from.size();
        if (l.compare(i, from.size(), from) == 0 && (i == 0 || !ident_char(l[i - 1])) && (e >= l.size() || !ident_char(l[e]))) {
            out += to;
            i = e;
        } else {
            out += l[i++];
        }
    }
    return out;
}

// The calls a copied line may make: inline helpers with no way out of line
// once the `fast` bits the copy requires are known (a lingering count is
// excluded on entry), and the casts of the emitted expressions. Of the CPU
// state they use only HI, LO, the multiplier's ready cycle and the load
// state, which the copy keeps in a local (a helper added here must not use
// any other field).
const std::set<std::string>& copy_calls() {
    static const std::set<std::string> s = {
        "psx_gen_step_run", "psx_gen_step_open", "psx_gen_step_acc", "psx_gen_muldiv_set", "psx_gen_muldiv_stall",
        "psx_gen_mult_latency", "psx_gen_lw_known", "psx_gen_lh_known", "psx_gen_lb_known",
        "psx_gen_lw_known_after", "psx_gen_lh_known_after", "psx_gen_lb_known_after", "psx_gen_load_known",
        "psx_gen_fetch_hits", "psx_gen_lw_ram", "psx_gen_lh_ram", "psx_gen_lb_ram", "psx_gen_lw_after_ram",
        "psx_gen_lh_after_ram", "psx_gen_lb_after_ram", "uint32_t", "int32_t", "uint16_t", "int16_t", "uint8_t", "int8_t", "int64_t",
        "uint64_t", "if", "__builtin_expect"};
    return s;
}
// The loads whose slow path the copy leaves by its own check first (for
// their `_ram` forms).
const std::map<std::string, char>& checked_loads() {
    static const std::map<std::string, char> m = {{"psx_gen_lw", 'w'},       {"psx_gen_lh", 'h'},
                                                  {"psx_gen_lb", 'b'},       {"psx_gen_lw_after", 'w'},
                                                  {"psx_gen_lh_after", 'h'}, {"psx_gen_lb_after", 'b'}};
    return m;
}

// Every name called in the text (an identifier right before '(').
std::vector<std::string> calls_in(const std::string& l) {
    std::vector<std::string> out;
    for (size_t i = 0; i < l.size(); ++i) {
        if (l[i] != '(') continue;
        size_t b = i;
        while (b > 0 && (std::isalnum((unsigned char)l[b - 1]) || l[b - 1] == '_')) --b;
        if (b < i) out.push_back(l.substr(b, i - b));
    }
    return out;
}

// The top-level arguments of the call that opens at `open` (the '('), and
// where it closes in `close`.
std::vector<std::string> args_at(const std::string& l, size_t open, size_t* close = nullptr) {
    std::vector<std::string> out;
    int depth = 0;
    size_t from = open + 1;
    for (size_t i = open; i < l.size(); ++i) {
        const char c = l[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) {
                out.push_back(l.substr(from, i - from));
                if (close) *close = i;
                return out;
            }
        } else if (c == ',' && depth == 1) {
            out.push_back(l.substr(from, i - from));
            from = i + 2;  // past ", "
        }
    }
    return {};
}

class Copier {
public:
    Copier(const std::vector<std::string>& body, const std::string& head) : in_(body), head_(head) {}

    bool run(std::vector<std::string>& out) {
        size_t q = std::string::npos;
        for (size_t i = 0; i < in_.size(); ++i) {
            if (in_[i].find("psx_gen_quick(") == std::string::npos) continue;
            if (q != std::string::npos) return false;  // one way round only
            q = i;
        }
        if (q == std::string::npos) return false;
        static const std::string kQuick = "    if (__builtin_expect(psx_gen_quick(cyc, fast), 1)) { if (taken) ";
        const std::string& ql = in_[q];
        if (!ql.starts_with(kQuick)) return false;
        std::string rest = ql.substr(kQuick.size());
        bool store_shadow = false;
        if (rest.starts_with("{ ctx->ld_shadow[ra] = rv; goto ")) {
            store_shadow = true;
            rest = rest.substr(std::string("{ ctx->ld_shadow[ra] = rv; ").size());
        }
        if (!rest.starts_with("goto ")) return false;
        const std::string target = rest.substr(5, rest.find(';') - 5);
        if (target != "LK_" + head_ && target != "LI_" + head_) return false;
        size_t s = std::string::npos;
        for (size_t i = 0; i < q; ++i)
            if (in_[i] == target + ": __attribute__((unused));" || in_[i] == target + ":") s = i;
        if (s == std::string::npos) return false;
        for (size_t i = 0; i < in_.size(); ++i)
            if (i != q && in_[i].find("goto " + target + ";") != std::string::npos) return false;

        take_general();
        if (!lines(s + 1, q)) return false;
        if (regs_.empty()) return false;  // nothing to keep in locals

        // The copy's branch back, and its exit where the room or the branch
        // says otherwise: the first copy's transfer takes it from there.
        const std::string gq = exit_label(q);
        fast_.push_back("    if (__builtin_expect(cyc >= ft_room || !ft_taken" + std::string(store_shadow ? "" : " || rv != 0") +
                        ", 0)) " + exit_to(gq));
        if (store_shadow) fast_.push_back("    fc->ld_shadow[ra] = rv;");
        fast_.push_back("    goto FT_" + head_ + ";");
        int depth = 0;
        for (const std::string& l : fast_) depth += brace_delta(l);
        if (depth < 0) return false;
        for (; depth > 0; --depth) fast_.push_back("    }");
        hits_on_entry(0, fast_.size());
        const std::string usual = usual_loads();
        // Every way into the turn comes from the end of a run (the first
        // copy's, whose shadow it stored, or the turn's own): the absorbing
        // register and its shadow are the run's locals, no load pending.
        if (store_shadow || (q > 0 && general_[q - 1] == "    ctx->ld_shadow[ra] = rv;")) {
            std::string local;
            const size_t at = head_load(0, store_shadow ? "int(rv & 0xFFu)" : "0", &local);
            if (at != std::string::npos) fast_[at] = local;
        }
        const std::string held = usual.empty() || usual.find("psx_gen_copy_state_settled") != std::string::npos
                                     ? std::string()
                                     : hold_pending_state();
        general_[q].replace(general_[q].find("goto " + target + ";"), 6 + target.size(), "goto F_" + head_ + ";");

        out.clear();
        put_general(out, 0, general_.size());
        out.push_back("F_" + head_ + ": {");
        // Entered through its own block's branch (the absorbing shadow used
        // up), the turn's shadow steps fold into constants.
        out.push_back("    if (!(" + std::string(store_shadow ? "rv < 0x100u" : "rv == 0") +
                      " && ((uint32_t)fast & PSX_GEN_FAST_COPY_MASK) == PSX_GEN_FAST_COPY_BITS" + entry_hits_test() +
                      usual + held + ")) goto " + target + ";");
        enter(out);
        hold_locals(out);
        out.push_back("FT_" + head_ + ":");
        for (const std::string& l : fast_) out.push_back(l);
        out.push_back("    }");
        fill_spill(out);
        return true;
    }

    // The whole function's text (`in_`) with a copy of its blocks and of
    // the quick half of its shared switch, entered at the branches back to
    // a block at or before the branching one.
    bool run_function(std::vector<std::string>& out) {
        // The blocks end at the shared switch, if the function has one, and
        // the switch at the way out (a loop function's `out`).
        size_t from = std::string::npos, lj = std::string::npos, ex = std::string::npos;
        for (size_t i = 0; i < in_.size(); ++i) {
            if (from == std::string::npos && in_[i].starts_with("LI_")) from = i;
            if (in_[i] == "L_local_jump:" || in_[i] == "L_local_jump: __attribute__((unused));") lj = i;
            if (in_[i].starts_with("exit:") || in_[i] == "out:") ex = i;
        }
        if (from == std::string::npos || ex == std::string::npos || ex < from || (lj != std::string::npos && (lj < from || ex < lj)))
            return false;
        const size_t blocks_end = lj != std::string::npos ? lj : ex;
        take_general();
        std::map<std::string, size_t> label_line;
        for (size_t i = from; i < blocks_end; ++i)
            if (is_label(general_[i])) label_line[label_name(general_[i])] = i;
        inside_ = [&label_line](const std::string& t) { return label_line.count(t) > 0; };

        // The branches back: a quick transfer's jump to a label at or before
        // its own line.
        std::vector<std::string> entries;
        std::vector<std::pair<size_t, std::string>> backs;
        for (size_t i = from; i < blocks_end; ++i) {
            if (!general_[i].starts_with(kQuickIf)) continue;
            for_gotos(general_[i], [&](const std::string& t) {
                const auto it = label_line.find(t);
                if (it == label_line.end() || it->second > i) return;
                backs.push_back({i, t});
                if (std::find(entries.begin(), entries.end(), t) == entries.end()) entries.push_back(t);
            });
        }
        if (entries.empty()) return false;

        for (size_t i = from; i < blocks_end;) i = copy_function_line(i, blocks_end);
        close_segment();
        if (lj != std::string::npos && !copy_switch(lj, ex)) return false;
        // A dispatch loop's cases are all its way round (each turn takes
        // one): the entry looks up the words of every piece on a way round.
        // Any other loop's entry looks up those of the pieces every turn
        // passes: a branch taken rarely would keep the copy shut until it
        // ran.
        if (regs_.empty()) return false;  // nothing to keep in locals
        std::vector<bool> round, on_way;
        if (!loop_is_known(entries, lj != std::string::npos, &round, &on_way)) return false;
        leave_off_way(on_way);
        for (size_t k = 0; k < segments_.size(); ++k)
            if (round[k]) hits_on_entry(segments_[k].begin, segments_[k].end);
        const std::string usual = usual_loads();
        const uint32_t margin = room_margin();
        loads_from_runs();
        if (margin) keep_room_tests();
        const std::string held = usual.find("psx_gen_copy_state_settled") != std::string::npos ? hold_load_state()
                                 : !usual.empty()                                              ? hold_pending_state()
                                                                                               : "";

        // The first copy's branches back enter the copy.
        for (const auto& [i, t] : backs) {
            std::string& l = general_[i];
            const size_t at = l.find("goto " + t + ";", kQuickIf.size());
            if (at != std::string::npos) l.replace(at, 6 + t.size(), "goto FE_" + t + ";");
        }
        out.clear();
        put_general(out, 0, ex);
        for (size_t k = 0; k < entries.size(); ++k) {
            out.push_back("FE_" + entries[k] + ":");
            out.push_back("    ft_at = " + std::to_string(k) + ";");
            out.push_back("    goto FT_" + head_ + ";");
        }
        out.push_back("FT_" + head_ + ": {");
        // A jump to the entry the copy was taken for: the first copy's
        // where the entry's test fails, the copy's own past it.
        auto to_entry = [&entries](const std::string& prefix) {
            std::string sw = "    switch (ft_at) {";
            for (size_t k = 0; k < entries.size(); ++k) sw += " case " + std::to_string(k) + ": goto " + prefix + entries[k] + ";";
            return sw + " default: __builtin_unreachable(); }";
        };
        const std::string room =
            margin ? " && cyc + " + std::to_string(margin) + "u < (uint32_t)((uint64_t)fast >> 32)" : std::string();
        out.push_back("    if (!(rv < 0x100u && ((uint32_t)fast & PSX_GEN_FAST_COPY_MASK) == PSX_GEN_FAST_COPY_BITS" + entry_hits_test() +
                      usual + held + room + ")) {");
        out.push_back("    " + to_entry(""));
        out.push_back("    }");
        enter(out);
        hold_locals(out);
        if (margin) {
            // Read back where tested: computed again from `fast` at each
            // turn, as the compiler would, it costs more than the read.
            out.push_back("    volatile const uint32_t ft_room_m = ft_room - " + std::to_string(margin) + "u;");
            out.push_back("    (void)ft_room_m;");
        }
        out.push_back(to_entry("F"));
        for (const std::string& l : fast_) out.push_back(l);
        out.push_back("    }");
        for (size_t i = ex; i < general_.size(); ++i) out.push_back(general_[i]);
        fill_spill(out);
        return true;
    }

private:
    // Lines [from, to) of the first copy, each exit's label before its line.
    void put_general(std::vector<std::string>& out, size_t from, size_t to) const {
        for (size_t i = from; i < to; ++i) {
            if (!before_[i].empty()) out.push_back(before_[i] + ":");
            out.push_back(general_[i]);
        }
    }

    // The quick half of the shared switch at line lj: its cases inside
    // the copy, the rest where the first copy's switch takes them.
    bool copy_switch(size_t lj, size_t ex) {
        if (lj + 1 >= ex || !general_[lj + 1].starts_with(kQuickIf)) return false;
        open_segment("FL_local_jump");
        segment_.room = true;  // its cases are the test's targets
        segment_.room_exit = "L_local_jump";
        fast_.push_back("FL_local_jump: __attribute__((unused));");
        fast_.push_back("    if (__builtin_expect(cyc >= ft_room, 0)) " + exit_to("L_local_jump"));
        // Every quick switch there (a table's cases by index come first),
        // each under the one room test.
        for (size_t q = lj + 1; q < ex && general_[q].starts_with(kQuickIf);) {
            fast_.push_back("    " + general_[q].substr(kQuickIf.size()));
            size_t j = q + 1;
            for (; j < ex && general_[j] != "    }"; ++j) {
                const std::string& l = general_[j];
                if (l == "        default: break;") {
                    fast_.push_back(l);
                    continue;
                }
                if (!l.starts_with("        case ")) return false;
                fast_.push_back(retarget(l));
            }
            if (j == ex) return false;
            fast_.push_back("    }");
            q = j + 1;
        }
        fast_.push_back("    " + exit_to("L_local_jump"));
        close_segment();
        return true;
    }

    static inline const std::string kQuickIf = "    if (__builtin_expect(psx_gen_quick(cyc, fast), 1)) ";

    static bool is_label(const std::string& l) {
        return !l.empty() && l[0] != ' ' && (l.ends_with(":") || l.ends_with(": __attribute__((unused));"));
    }
    static std::string label_name(const std::string& l) { return l.substr(0, l.find(':')); }
    // A declaration with a value: an exit landing past it would cross it.
    static bool declares(const std::string& l) {
        static const char* const kTypes[] = {"const ", "uint32_t ", "int32_t ", "uint64_t ", "int64_t ", "uint16_t ",
                                             "int16_t ", "uint8_t ", "int8_t ", "int ", "unsigned ", "bool ", "auto "};
        for (const char* t : kTypes)
            if (l.starts_with(std::string("    ") + t)) return true;
        return false;
    }

    // The copy's jumps: to its own labels inside it, out of it elsewhere.
    std::string retarget(const std::string& l) {
        return map_gotos(l, [this](const std::string& t) {
            if (!inside_(t)) return exit_to(t);
            segment_.next.push_back("F" + t);
            return "goto F" + t + ";";
        });
    }

    // One statement of the function's blocks into the copy; returns the
    // next line to look at.
    size_t copy_function_line(size_t i, size_t to) {
        const std::string& l = general_[i];
        if (!skips_.empty() && i == skips_.back().first) {
            const size_t next = skips_.back().second + 1;
            skips_.pop_back();
            return next;
        }
        if (is_label(l)) {
            close_segment();
            open_segment("F" + label_name(l));
            fast_.push_back("F" + label_name(l) + ": __attribute__((unused));");
            return i + 1;
        }
        // A call comes back to the block at its link, through the first
        // copy: on the way round all the same.
        const size_t link = l.find("r[31] = 0x");
        if (link != std::string::npos && l.size() >= link + 19 && l.compare(link + 18, 1, "u") == 0) {
            for (const char* p : {"FL_", "FLI_"}) {
                segment_.next.push_back(p + l.substr(link + 10, 8));
                segment_.links.insert(segment_.next.back());
            }
        }
        if (dead_) return i + 1;
        if (l == "    if (__builtin_expect(fast & PSX_GEN_FAST_SLICE, 0)) {") {
            // The copy runs with no slice to check.
            int depth = 0;
            for (size_t j = i; j < to; ++j) {
                depth += brace_delta(general_[j]);
                if (depth == 0) return j + 1;
            }
            return leave(i);
        }
        if (l.starts_with(kQuickIf)) {
            const std::string rest = l.substr(kQuickIf.size());
            if (!plain(strip_gotos(rest))) return leave(i);
            fast_.push_back("    if (__builtin_expect(cyc >= ft_room, 0)) " + exit_to(exit_label(i)));
            segment_.room = true;
            segment_.room_from = segment_.next.size();
            segment_.room_exit = exit_label(i);
            fast_.push_back("    " + rename(retarget(rest)));
            dead_ = true;
            return i + 1;
        }
        if (l.starts_with("    goto ") && l.ends_with(";") && l.find(' ', 9) == std::string::npos) {
            const std::string t = l.substr(9, l.size() - 10);
            if (t == "L_local_jump") {
                fast_.push_back("    goto FL_local_jump;");
                segment_.next.push_back("FL_local_jump");
            } else {
                fast_.push_back(retarget(l));
            }
            dead_ = true;
            return i + 1;
        }
        if (l.starts_with("    if (psx_gen_load_known(") && l.ends_with(") {")) {
            size_t el, end;
            const std::string cond = l.substr(8, l.size() - 8 - 3);
            if (!known_branch(i, to, &el, &end) || !plain(cond)) return leave(i);
            fast_.push_back("    if (__builtin_expect(!(" + rename(cond) + "), 0)) " + exit_to(exit_label(i)));
            skips_.push_back({el, end});
            return i + 1;
        }
        if (declares(l)) return leave(i);
        const size_t before = fast_.size();
        if (!copy_line(i)) {
            fast_.resize(before);
            return leave(i);
        }
        return i + 1;
    }
    // The copy leaves before the statement at line i; the rest of its
    // block is the first copy's.
    size_t leave(size_t i) {
        fast_.push_back("    " + exit_to(exit_label(i)));
        segment_.unknown = true;
        dead_ = true;
        skips_.clear();
        return i + 1;
    }
    static std::string strip_gotos(const std::string& l) {
        return map_gotos(l, [](const std::string&) { return std::string(); });
    }

    // The copy's pieces between its labels, for the check that its loops
    // run without leaving it on purpose.
    struct Segment {
        std::string label;
        size_t begin = 0, end = 0;  // its lines in fast_
        bool unknown = false;
        bool falls = true;
        std::vector<std::string> next;
        std::set<std::string> links;  // of `next`: a call's way back, which comes through the first copy
        // The room test before the transfer that ends it (next[room_from..]
        // its targets), and whether the copy keeps it.
        bool room = false, kept = false;
        size_t room_from = 0;
        std::string room_exit;
    };
    void open_segment(const std::string& label) {
        segment_ = Segment{};
        segment_.label = label;
        segment_.begin = fast_.size();
        dead_ = false;
        skips_.clear();
        depth_at_open_ = depth_of_fast();
    }
    void close_segment() {
        if (segment_.label.empty()) return;
        segment_.falls = !dead_;
        // Braces the first copy closes in lines the copy left out.
        for (int d = depth_of_fast() - depth_at_open_; d > 0; --d) fast_.push_back("    }");
        segment_.end = fast_.size();
        segments_.push_back(segment_);
        segment_ = Segment{};
    }
    int depth_of_fast() const {
        int d = 0;
        for (const std::string& l : fast_) d += brace_delta(l);
        return d;
    }
    // Whether every piece on a way round through an entry runs without a
    // statement the copy does not know (each turn would leave it); `round`
    // gets the pieces on a way round (with `every_piece`) or those every
    // way round passes (their words are fetched at every turn, so the
    // entry finds them in the cache).
    // `on_way` gets every piece on some way round.
    bool loop_is_known(const std::vector<std::string>& entries, bool every_piece, std::vector<bool>* round,
                       std::vector<bool>* on_way) const {
        std::map<std::string, size_t> at;
        for (size_t k = 0; k < segments_.size(); ++k) at[segments_[k].label] = k;
        const size_t n = segments_.size();
        std::vector<std::vector<size_t>> succ(n), pred(n);
        for (size_t k = 0; k < n; ++k) {
            for (const std::string& t : segments_[k].next) {
                const auto it = at.find(t);
                if (it != at.end()) succ[k].push_back(it->second);
            }
            if (segments_[k].falls && k + 1 < n) succ[k].push_back(k + 1);
            for (size_t s : succ[k]) pred[s].push_back(k);
        }
        // The pieces reached from `from` in the graph `g` without passing
        // `avoid`.
        auto walk = [n](const std::vector<size_t>& from, const std::vector<std::vector<size_t>>& g, size_t avoid) {
            std::vector<bool> seen(n);
            std::vector<size_t> todo;
            for (size_t x : from)
                if (x != avoid && !seen[x]) seen[x] = true, todo.push_back(x);
            while (!todo.empty()) {
                const size_t b = todo.back();
                todo.pop_back();
                for (size_t x : g[b])
                    if (x != avoid && !seen[x]) seen[x] = true, todo.push_back(x);
            }
            return seen;
        };
        round->assign(n, false);
        on_way->assign(n, false);
        for (const std::string& e : entries) {
            const auto it = at.find("F" + e);
            if (it == at.end()) return false;
            const size_t e0 = it->second;
            const std::vector<bool> fwd = walk({e0}, succ, n), bwd = walk({e0}, pred, n);
            for (size_t k = 0; k < n; ++k) {
                if (!fwd[k] || !bwd[k]) continue;
                if (segments_[k].unknown) return false;
                (*on_way)[k] = true;
                // A piece every way round passes: the entry cannot come back
                // to itself without it.
                if (every_piece || k == e0 || !walk(succ[e0], succ, k)[e0]) (*round)[k] = true;
            }
        }
        return true;
    }

    // The most cycles the copy's lines [from, to) can charge (false where
    // a line charges in a way not known here): each step at most one, each
    // load at most ten (its issue, the next step's absorb and commit), and
    // what the lines add themselves.
    bool cycles_of(size_t from, size_t to, uint32_t* n) const {
        static const std::string kAdd = "cyc += ";
        for (size_t i = from; i < to; ++i) {
            const std::string& l = fast_[i];
            size_t uses = 0, known = 0;
            for (size_t p = l.find("cyc"); p != std::string::npos; p = l.find("cyc", p + 3))
                if ((p == 0 || !ident_char(l[p - 1])) && (p + 3 >= l.size() || !ident_char(l[p + 3]))) ++uses;
            for (const std::string& c : calls_in(l)) {
                if (c == "psx_gen_step_run" || c == "psx_gen_step_open" || c == "psx_gen_step_acc") *n += 1, ++known;
                else if (c.starts_with("psx_gen_l") && c.ends_with("_copy")) *n += 10, ++known;
                else if (c == "psx_gen_muldiv_set_at") ++known;  // reads the count only
            }
            for (size_t p = l.find(kAdd); p != std::string::npos; p = l.find(kAdd, p + 1)) {
                if ((p > 0 && ident_char(l[p - 1])) || !std::isdigit((unsigned char)l[p + kAdd.size()])) continue;
                *n += (uint32_t)std::stoul(l.substr(p + kAdd.size()));
                ++known;
            }
            if (l.find("cyc >= ft_room") != std::string::npos) ++known;
            if (uses != known) return false;
        }
        return true;
    }
    // Which of the copy's room tests it keeps, and the margin they test
    // with (0: all kept as they are). Every way round passes a kept test,
    // which leaves while fewer cycles are left than the most any way from
    // it (or from the entry, which tests the same) charges before the next
    // kept one: the tests left out on those ways would not leave, so the
    // clock is seen at the same transfers.
    uint32_t room_margin() {
        const size_t n = segments_.size();
        std::map<std::string, size_t> at;
        for (size_t k = 0; k < n; ++k) at[segments_[k].label] = k;
        std::vector<uint32_t> cost(n, 0);
        for (size_t k = 0; k < n; ++k)
            if (!cycles_of(segments_[k].begin, segments_[k].end, &cost[k])) return 0;
        // The ways between kept tests: the targets of each piece's
        // transfer (and its next piece where it falls through); `test`
        // says whether the edge passes the piece's room test.
        struct Edge {
            size_t to;
            bool test;
        };
        auto edges = [&](size_t k) {
            std::vector<Edge> e;
            const Segment& s = segments_[k];
            for (size_t j = 0; j < s.next.size(); ++j) {
                const auto it = at.find(s.next[j]);
                if (it == at.end() || s.links.count(s.next[j])) continue;
                const bool test = s.room && j >= s.room_from;
                if (!(test && s.kept)) e.push_back({it->second, test});
            }
            if (s.falls && k + 1 < n) e.push_back({k + 1, false});
            return e;
        };
        // Pieces in an order where every way runs forward (empty where a
        // way round passes no kept test).
        auto forward_order = [&]() {
            std::vector<int> state(n, 0);  // 0 unseen, 1 on the walk, 2 done
            std::vector<size_t> post;
            bool round = false;
            std::function<void(size_t)> visit = [&](size_t k) {
                state[k] = 1;
                for (const Edge& e : edges(k)) {
                    if (state[e.to] == 1) round = true;
                    if (state[e.to] == 0) visit(e.to);
                }
                state[k] = 2;
                post.push_back(k);
            };
            for (size_t k = 0; k < n; ++k)
                if (state[k] == 0) visit(k);
            if (round) post.clear();
            std::reverse(post.begin(), post.end());
            return post;
        };
        // The most cycles from a kept test (or the entry) to the end of a
        // piece whose test is left out.
        auto margin_of = [&](const std::vector<size_t>& order) {
            std::vector<uint32_t> in(n, 0);
            uint32_t m = 0;
            for (size_t k : order) {
                for (const Edge& e : edges(k)) in[e.to] = std::max(in[e.to], in[k] + cost[k]);
                if (segments_[k].room && !segments_[k].kept) m = std::max(m, in[k] + cost[k]);
            }
            return m;
        };
        // How often a turn passes each piece, taking every way out of a
        // piece as likely as the others (a dispatch switch's cases alike).
        for (Segment& s : segments_) s.kept = false;
        std::vector<double> often(n, 1.0 / double(n));
        for (int round = 0; round < 200; ++round) {
            std::vector<double> next(n, 0.15 / double(n));
            for (size_t k = 0; k < n; ++k) {
                const std::vector<Edge> e = edges(k);
                for (const Edge& x : e) next[x.to] += 0.85 * often[k] / double(e.size());
                if (e.empty())
                    for (double& v : next) v += 0.85 * often[k] / double(n);
            }
            often = next;
        }
        // The fewest tests (one or two) that every way round passes (the
        // loop's head, and a dispatch loop's switch, as a rule), of those
        // the ones a turn passes least often, then the least margin; with
        // none such the tests stay as they are. A margin near the room the
        // clock usually leaves would keep the copy shut.
        std::vector<size_t> rooms;
        for (size_t k = 0; k < n; ++k)
            if (segments_[k].room) rooms.push_back(k);
        std::pair<size_t, size_t> best = {n, n};
        uint32_t best_margin = 0;
        double best_often = 0;
        auto try_keep = [&](size_t a, size_t b) {
            for (Segment& s : segments_) s.kept = false;
            segments_[a].kept = true;
            if (b < n) segments_[b].kept = true;
            const std::vector<size_t> order = forward_order();
            if (order.empty()) return;
            const uint32_t m = margin_of(order);
            const double o = often[a] + (b < n ? often[b] : 0.0);
            if (m == 0 || m > 256) return;
            const bool fewer = o < best_often * (1 - 1e-9), same = !fewer && o <= best_often * (1 + 1e-9);
            if (best.first == n || fewer || (same && m < best_margin)) best = {a, b}, best_margin = m, best_often = o;
        };
        for (size_t a : rooms) try_keep(a, n);
        if (best.first == n)
            for (size_t i = 0; i < rooms.size(); ++i)
                for (size_t j = i + 1; j < rooms.size(); ++j) try_keep(rooms[i], rooms[j]);
        for (Segment& s : segments_) s.kept = false;
        if (best.first == n) return 0;
        segments_[best.first].kept = true;
        if (best.second < n) segments_[best.second].kept = true;
        for (const Segment& s : segments_)
            if (s.room) room_kept_[s.room_exit] = s.kept;
        return best_margin;
    }

    // The room tests as room_margin decided: the kept ones against the
    // room less the margin, the others never true.
    void keep_room_tests() {
        static const std::string kTest = "cyc >= ft_room", kGoto = "goto ";
        for (std::string& l : fast_) {
            if (!l.starts_with("    if (__builtin_expect(" + kTest + ", 0)) ")) continue;
            const size_t g = l.rfind(kGoto);
            const auto it = room_kept_.find(l.substr(g + kGoto.size(), l.find(';', g) - g - kGoto.size()));
            if (it == room_kept_.end()) continue;
            l.replace(l.find(kTest), kTest.size(), it->second ? "cyc >= ft_room_m" : "false");
        }
    }

    // Whether a line of the copy (its loads not yet in their short forms)
    // names a load state the short forms leave out: a load in a general
    // form, after a load, or the pending or last committed load other than
    // to clear the last.
    static bool general_load_state(const std::string& l) {
        if (l.find("ld_pending") != std::string::npos) return true;
        if (l.find("ld_last") != std::string::npos && l != "    fc->ld_last = PSX_LD_NONE;") return true;
        for (const std::string& c : calls_in(l))
            if (c.starts_with("psx_gen_l") && (c.ends_with("_ram") || c.ends_with("_after"))) return true;
        return false;
    }
    // The pieces no way round passes (the function's way out, as a rule)
    // that hold such a line leave the copy at their label: no turn runs
    // them, and without them the loads on the way round may take the short
    // forms (usual_loads). Their transfers are gone with them.
    void leave_off_way(const std::vector<bool>& on_way) {
        for (size_t k = 0; k < segments_.size(); ++k) {
            Segment& s = segments_[k];
            if (on_way[k] || s.end <= s.begin + 1 ||
                !std::any_of(fast_.begin() + s.begin + 1, fast_.begin() + s.end, general_load_state))
                continue;
            // Braces the piece opens or closes for the next stay balanced,
            // and the labels it jumped to named (past the exit, never run).
            int depth = 0;
            std::vector<std::string> named;
            for (size_t i = s.begin + 1; i < s.end; ++i) {
                depth += brace_delta(fast_[i]);
                for_gotos(fast_[i], [&named](const std::string& t) {
                    if (std::find(named.begin(), named.end(), t) == named.end()) named.push_back(t);
                });
                fast_[i] = "   ";
            }
            std::string exit = "    " + exit_to(s.label.substr(1));
            for (const std::string& t : named) exit += " goto " + t + ";";
            for (int d = depth; d > 0; --d) exit += " {";
            for (int d = depth; d < 0; ++d) exit += " }";
            fast_[s.begin + 1] = exit;
            s.next.clear();
            s.links.clear();
            s.falls = false;
            s.room = false;
            s.unknown = true;
        }
    }

    // A copy in the settled shape whose every statement on the load state
    // is a settled load with a known value, a run's end, a cycle step or a
    // step opening a run holds that state in two locals (see
    // psx_gen_step_open_held) and writes it back only on its ways out; the
    // record's stores at each load and run's end were most of what a turn
    // of a dispatch loop stored. Returns the entry's test of the absorbing
    // register and of the shadows it takes as used up (empty where the copy
    // keeps the record).
    std::string hold_load_state() {
        static const std::string kOpen = "psx_gen_step_open(fc, ", kOpenEnd = ", &cyc, fast, &ra, &rv)",
                                 kEnd = "fc->ld_shadow[ra] = rv;";
        static const char* const kKnown[] = {"psx_gen_lw_known_settled_copy", "psx_gen_lh_known_settled_copy",
                                             "psx_gen_lb_known_settled_copy"};
        std::vector<std::string> held = fast_;
        std::set<std::string> targets;
        std::string last_rt;  // of the load the line before, for the run it opens
        for (std::string& l : held) {
            for (size_t p = l.find(kOpen); p != std::string::npos; p = l.find(kOpen, p + 1)) {
                const size_t e = l.find(kOpenEnd, p);
                if (e == std::string::npos) return "";
                l.replace(e, kOpenEnd.size(), ", &cyc, &ra, &rv, &ft_la, &ft_ls)");
                l.replace(p, kOpen.size() - 4, "psx_gen_step_open_held(");
            }
            static const std::string kAcc = "psx_gen_step_acc(fc, ";
            for (size_t p = l.find(kAcc); p != std::string::npos; p = l.find(kAcc, p + 1)) {
                size_t close;
                const std::vector<std::string> a = args_at(l, p + kAcc.size() - 5, &close);
                if (a.size() != 5) return "";
                l.replace(p, close + 1 - p, "psx_gen_step_acc_held(" + a[1] + ", " + a[3] + ", ft_la, &ft_ls)");
            }
            for (size_t p = l.find(kEnd); p != std::string::npos; p = l.find(kEnd, p + 1))
                l.replace(p, kEnd.size(), "ft_ls = (uint8_t)rv;");
            std::string rt;
            for (const char* k : kKnown) {
                const std::string call = std::string(k) + "(";
                const size_t p = l.find(call);
                if (p == std::string::npos) continue;
                size_t close;
                const std::vector<std::string> a = args_at(l, p + call.size() - 1, &close);
                if (a.size() != 9 || a[0] != "fc") return "";
                const std::string n(k, std::strlen(k) - std::strlen("_settled_copy"));
                l.replace(p, close + 1 - p, n + "_held(" + a[1] + ", " + a[2] + ", " + a[4] + ", &ft_la, &ft_ls, " + a[8] + ")");
                rt = a[2];
                targets.insert(a[2]);
            }
            // The run a load opens absorbs in the load's register: the locals
            // keep `ra` the absorbing one.
            if (l.starts_with("    ra = ") && l != "    ra = " + last_rt + ";") return "";
            // The join of a load's two ways in (loads_from_runs) comes right
            // after the second way's load, which the first way's matches.
            if (!rt.empty()) last_rt = rt;
            else if (!blank(l) && !l.starts_with("FLRA_")) last_rt.clear();
            if (l.find("fc->ld_") != std::string::npos || l.find("psx_gen_step_acc(") != std::string::npos ||
                l.find("_copy(") != std::string::npos || l.find("ld_absorb") != std::string::npos)
                return "";
        }
        if (targets.empty()) return "";
        fast_ = held;
        hold_state_ = true;
        std::string test = " && ctx->ld_absorb == ra";
        for (const std::string& t : targets) test += " && (ra == " + t + " || ctx->ld_shadow[" + t + "] == 0)";
        return test;
    }

    // The locals of a copy that holds the load state (hold_load_state,
    // hold_pending_state), from the record as the entry found it.
    void hold_locals(std::vector<std::string>& out) const {
        if (!hold_state_) return;
        out.push_back("    const unsigned ft_a0 = ra;");
        out.push_back("    unsigned ft_la = ra;");
        out.push_back("    uint8_t ft_ls = ctx->ld_shadow[ra];");
        out.push_back("    (void)ft_a0;");
        out.push_back("    (void)ft_la;");
        out.push_back("    (void)ft_ls;");
        if (!hold_pending_) return;
        out.push_back("    uint8_t ft_ll = ctx->ld_last, ft_lp = ctx->ld_pending;");
        out.push_back("    (void)ft_ll;");
        out.push_back("    (void)ft_lp;");
    }

    // A copy in the usual shape with no label inside, whose loads issue
    // from a run or follow the load before, holds the load state in four
    // locals (the two of hold_load_state, the last committed and the
    // pending register) and writes it back only on its ways out. The forms
    // after a load fall back to the general ones where the first load was
    // not known or the address is not RAM; here each must be shown to take
    // the known path: `lk` set from a load_known test that the copy's exit
    // right after makes again as load_fast (the same test with the copy's
    // bits of `fast`), and a load after a load right after the exit that
    // tests its address. Returns the entry's test as hold_load_state.
    std::string hold_pending_state() {
        static const std::string kEnd = "fc->ld_shadow[ra] = rv;", kLk = "    lk = psx_gen_load_known(fc, ";
        static const char* const kKinds = "whb";
        std::vector<std::string> held = fast_;
        std::set<std::string> targets;
        std::string last_rt;           // of the known load the line before, for the run it opens
        bool issued = false;           // a load issued from a run before (the first absorbing shadow used up)
        bool known = false;            // `lk` shown true
        std::string tested;            // the address and kind the line before tested as RAM
        for (size_t i = 0; i < held.size(); ++i) {
            std::string& l = held[i];
            std::string now_tested;
            if (l.find("@SPILL@") != std::string::npos) {
                const std::string t = "!psx_gen_load_fast(";
                const size_t p = l.find(t);
                if (p != std::string::npos) {
                    const std::vector<std::string> a = args_at(l, p + t.size() - 1);
                    if (a.size() == 3 && a[2] == "fast") now_tested = a[0] + ", " + a[1];
                }
            } else if (!l.empty() && l[0] != ' ' && l.back() == ':' && l != "FT_" + head_ + ":") {
                return "";  // a way in other than the copy's head
            }
            if (l.find("lk = ") != std::string::npos) {
                if (l.starts_with(kLk)) {
                    const std::vector<std::string> a = args_at(l, l.find('('));
                    size_t j = i + 1;
                    while (j < held.size() && blank(held[j])) ++j;
                    known = a.size() == 4 && j < held.size() && held[j].find("@SPILL@") != std::string::npos &&
                            held[j].find("!psx_gen_load_fast(" + a[1] + ", " + a[2] + ", fast)") != std::string::npos;
                } else if (l != "    lk = lk && true;") {
                    return "";
                }
            }
            std::string rt;
            for (const char k : std::string(kKinds)) {
                const std::string ram = std::string("psx_gen_l") + k + "_ram_copy(",
                                  after = std::string("psx_gen_l") + k + "_after_ram_copy(",
                                  kafter = std::string("psx_gen_l") + k + "_known_after_copy(",
                                  kcopy = std::string("psx_gen_l") + k + "_known_copy(";
                const std::string kind = std::string("'") + k + "'";
                size_t p, close;
                if ((p = l.find(ram)) != std::string::npos) {
                    const std::vector<std::string> a = args_at(l, p + ram.size() - 1, &close);
                    if (a.size() != 8 || a[0] != "fc" || a[6] != "ra" || a[7] == "-1") return "";
                    l.replace(p, close + 1 - p, std::string("psx_gen_l") + k + "_ram_held(" + a[1] + ", " + a[2] +
                                                    ", &cyc, &ft_la, &ft_ls, &ft_ll, &ft_lp, " + a[7] + ")");
                    issued = true;
                    targets.insert(a[2]);
                } else if ((p = l.find(after)) != std::string::npos) {
                    const std::vector<std::string> a = args_at(l, p + after.size() - 1, &close);
                    if (a.size() != 8 || a[0] != "fc" || a[6] != "&lk" || !known || !issued ||
                        tested != a[1] + ", " + kind)
                        return "";
                    l.replace(p, close + 1 - p, std::string("psx_gen_l") + k + "_ram_after_held(" + a[1] + ", " + a[2] +
                                                    ", " + a[7] + ", &cyc, &ft_la, &ft_ls, &ft_ll, &ft_lp)");
                    targets.insert(a[2]);
                } else if ((p = l.find(kafter)) != std::string::npos) {
                    const std::vector<std::string> a = args_at(l, p + kafter.size() - 1, &close);
                    if (a.size() != 11 || a[0] != "fc" || a[9] != "lk" || !known || !issued) return "";
                    l.replace(p, close + 1 - p, std::string("psx_gen_l") + k + "_known_after_held(" + a[1] + ", " + a[2] +
                                                    ", " + a[10] + ", &cyc, &ft_la, &ft_ls, &ft_ll, &ft_lp)");
                    rt = a[2];
                    targets.insert(a[2]);
                } else if ((p = l.find(kcopy)) != std::string::npos) {
                    const std::vector<std::string> a = args_at(l, p + kcopy.size() - 1, &close);
                    if (a.size() != 9 || a[0] != "fc" || a[7] != "ra" || a[8] == "-1") return "";
                    l.replace(p, close + 1 - p, std::string("psx_gen_l") + k + "_known_issue_held(" + a[1] + ", " + a[2] +
                                                    ", &cyc, &ft_la, &ft_ls, &ft_ll, &ft_lp, " + a[8] + ")");
                    issued = true;
                    rt = a[2];
                    targets.insert(a[2]);
                }
            }
            for (size_t p = l.find(kEnd); p != std::string::npos; p = l.find(kEnd, p + 1))
                l.replace(p, kEnd.size(), "ft_ls = (uint8_t)rv;");
            // A run opened after a known load absorbs in its register.
            if (l.starts_with("    ra = ") && l != "    ra = " + last_rt + ";") return "";
            if (!rt.empty()) last_rt = rt;
            else if (!blank(l)) last_rt.clear();
            if (!blank(l)) tested = now_tested;
            if (l.find("fc->ld_") != std::string::npos || l.find("psx_gen_step_acc(") != std::string::npos ||
                l.find("psx_gen_step_open(") != std::string::npos || l.find("_copy(") != std::string::npos ||
                l.find("ld_absorb") != std::string::npos || l.find("run_open") != std::string::npos)
                return "";
        }
        if (targets.empty()) return "";
        fast_ = held;
        hold_state_ = hold_pending_ = true;
        std::string test = " && ctx->ld_absorb == ra";
        for (const std::string& t : targets) test += " && (ra == " + t + " || ctx->ld_shadow[" + t + "] == 0)";
        return test;
    }

    // The fetch tests of lines [from, to) of the copy as `true`, their
    // words added to `words`. Inside a copy no fetch fills (a miss leaves
    // it), so the tags stay as they are: a word that hits on entry hits
    // all the way round.
    void hits_on_entry(size_t from, size_t to) {
        static const std::string kHit = "psx_gen_fetch_hits(";
        for (size_t i = from; i < to; ++i) {
            std::string& l = fast_[i];
            for (size_t p = l.find(kHit); p != std::string::npos; p = l.find(kHit, p)) {
                size_t end;
                const std::vector<std::string> a = args_at(l, p + kHit.size() - 1, &end);
                if (a.empty() || a.size() > 2) break;
                if (std::find(entry_hits_.begin(), entry_hits_.end(), a[0]) == entry_hits_.end()) entry_hits_.push_back(a[0]);
                l.replace(p, end + 1 - p, "true");
            }
        }
    }
    // The copy's loads in their forms for the load state's usual shape
    // (psx_gen_copy_state_usual), where no statement of the copy sets the
    // pending length, so that nothing inside changes that shape; returns
    // the entry's test of it (empty where the copy keeps the general forms
    // or has no load).
    std::string usual_loads() {
        static const char* const kLoads[] = {
            "psx_gen_lw_known",     "psx_gen_lh_known",     "psx_gen_lb_known",     "psx_gen_lw_known_after",
            "psx_gen_lh_known_after", "psx_gen_lb_known_after", "psx_gen_lw_ram",     "psx_gen_lh_ram",
            "psx_gen_lb_ram",       "psx_gen_lw_after_ram", "psx_gen_lh_after_ram", "psx_gen_lb_after_ram"};
        bool any = false;
        for (const std::string& l : fast_) {
            if (l.find("ld_pending_len") != std::string::npos) return "";
            for (const char* n : kLoads) {
                const std::string call = std::string(n) + "(";
                for (size_t p = l.find(call); p != std::string::npos; p = l.find(call, p + 1)) {
                    if (p > 0 && ident_char(l[p - 1])) continue;
                    any = true;
                    // A load to register 0 would leave its shadow counting,
                    // which the short forms take as used up.
                    const std::vector<std::string> a = args_at(l, p + call.size() - 1);
                    if (a.size() < 3 || a[2] == "0u") return "";
                }
            }
        }
        if (!any) return settled_loads();
        for (std::string& l : fast_)
            for (const char* n : kLoads) l = replace_word(l, n, std::string(n) + "_copy");
        // The short forms of the loads with known values leave no register
        // last committed themselves.
        for (size_t i = 1; i < fast_.size(); ++i) {
            const std::string& prev = fast_[i - 1];
            const bool known = prev.find("_known_copy(") != std::string::npos || prev.find("_known_after_copy(") != std::string::npos;
            if (known && fast_[i] == "    fc->ld_last = PSX_LD_NONE;") fast_[i] = "   ";
        }
        return " && psx_gen_copy_state_usual(ctx, ra, rv)" + settled_loads();
    }
    // Where every load of the copy has a known value and nothing else in
    // it names the pending or last committed load but to clear the last,
    // the loads in their settled forms and those clears left out (entered
    // with neither, the copy never has one); returns the entry's test of
    // that (empty where the copy keeps the forms above).
    std::string settled_loads() {
        bool gain = false;
        for (const std::string& l : fast_) {
            if (l == "    fc->ld_last = PSX_LD_NONE;" || l.find("_known_copy(") != std::string::npos) gain = true;
            if (l.find("_ram_copy(") != std::string::npos || l.find("_after_copy(") != std::string::npos) return "";
            if (l.find("ld_pending") != std::string::npos) return "";
            if (l.find("ld_last") != std::string::npos && l != "    fc->ld_last = PSX_LD_NONE;") return "";
        }
        if (!gain) return "";
        for (std::string& l : fast_) {
            if (l == "    fc->ld_last = PSX_LD_NONE;") l = "   ";
            for (const char* n : {"psx_gen_lw_known", "psx_gen_lh_known", "psx_gen_lb_known"})
                l = replace_word(l, std::string(n) + "_copy", std::string(n) + "_settled_copy");
        }
        return " && psx_gen_copy_state_settled(ctx)";
    }

    // The load a piece opens with, past its own tests (which leave with
    // the shadow stored), from line `from` of the copy: its line, and in
    // `local` the same load issuing from the run's locals, without reading
    // the absorbing register and its shadow back or testing for a pending
    // load (`rv` is the shadow's value there). npos where the piece opens
    // otherwise or the load has no such form.
    size_t head_load(size_t from, const std::string& rv, std::string* local) const {
        static const char* const kSkip[] = {"    if (__builtin_expect(!true, 0)) ", "    lk = psx_gen_load_known(",
                                            "    if (__builtin_expect(!psx_gen_load_fast(",
                                            "    if (__builtin_expect(!(psx_gen_load_known("};
        for (size_t i = from; i < fast_.size(); ++i) {
            const std::string& l = fast_[i];
            if (blank(l) || l == "    {") continue;
            if (std::any_of(std::begin(kSkip), std::end(kSkip), [&l](const char* s) { return l.starts_with(s); })) continue;
            const size_t at = l.find(" v = psx_gen_l");
            if (!l.starts_with("    { const uint") || at == std::string::npos) return std::string::npos;
            const size_t open = l.find('(', at);
            const std::string fn = l.substr(at + 5, open - at - 5);
            size_t close;
            const std::vector<std::string> a = args_at(l, open, &close);
            *local = l;
            if (fn.ends_with("_ram_copy") && fn.find("_after") == std::string::npos && a.size() == 6) {
                local->insert(close, ", ra, " + rv);
                return i;
            }
            if ((fn.ends_with("_known_copy") || fn.ends_with("_known_settled_copy")) && a.size() == 9 && a[7] == "0u" &&
                a[8] == "-1") {
                std::string args = a[0];
                for (size_t k = 1; k < 7; ++k) args += ", " + a[k];
                local->replace(open + 1, close - open - 1, args + ", ra, " + rv);
                return i;
            }
            return std::string::npos;
        }
        return std::string::npos;
    }

    // A function copy's pieces that open with a load get a second way in
    // (FLR_) whose load goes on from the run's locals, taken by the jumps
    // that leave a run's end: the shadow stored just before, or on the way.
    void loads_from_runs() {
        static const std::string kEnd = "    fc->ld_shadow[ra] = rv;", kRoom = "    if (__builtin_expect(cyc >= ft_room, 0)) ";
        static const std::string kRv = "int(rv & 0xFFu)";
        std::set<std::string> heads;
        for (size_t i = 0; i < fast_.size(); ++i) {
            const std::string& l = fast_[i];
            if (!l.starts_with("FLI_") || !is_label(l)) continue;
            std::string local;
            const size_t at = head_load(i + 1, kRv, &local);
            if (at == std::string::npos) continue;
            const std::string h = label_name(l).substr(4);
            // The second way in lies inside the braces the first opens
            // (nothing declared between), so only its tests are repeated.
            std::vector<std::string> second = {"    goto FLRA_" + h + ";", "FLR_" + h + ": __attribute__((unused));"};
            for (size_t k = i + 1; k < at; ++k)
                if (fast_[k] != "    {") second.push_back(fast_[k]);
            second.push_back(local);
            second.push_back("FLRA_" + h + ": __attribute__((unused));");
            fast_.insert(fast_.begin() + at + 1, second.begin(), second.end());
            heads.insert(h);
        }
        for (size_t k = 0; k < fast_.size(); ++k) {
            std::string& l = fast_[k];
            bool after_end = k >= 2 && fast_[k - 1].starts_with(kRoom) &&
                             (l.starts_with("    { if (ft_taken) goto ") || l.starts_with("    goto "));
            // Quiet stores and fetches that hit may come between: they
            // change no load state, and their ways out find the shadow stored.
            size_t e = k - 1;
            while (after_end && e > 0 && fast_[e - 1] != kEnd) {
                const std::string& b = fast_[--e];
                after_end = b.starts_with("    if (__builtin_expect(!psx_gen_store_quiet(") ||
                            b.starts_with("    if (__builtin_expect(!psx_gen_fetch_hits(") ||
                            b.starts_with("    if (__builtin_expect(!true, 0)) ");
            }
            after_end = after_end && e > 0;
            for (const std::string& h : heads) {
                const std::string to = "goto FLI_" + h + ";";
                const std::string stored = "{ fc->ld_shadow[ra] = rv; " + to + " }";
                for (size_t p = l.find(to); p != std::string::npos; p = l.find(to, p + 1)) {
                    const bool on_way = p >= stored.find(to) && l.compare(p - stored.find(to), stored.size(), stored) == 0;
                    if (after_end || on_way) l.replace(p, to.size(), "goto FLR_" + h + ";");
                }
            }
        }
    }

    // The entry's test of those words.
    std::string entry_hits_test() const {
        std::string t;
        for (const std::string& w : entry_hits_) t += " && psx_gen_fetch_hits(" + w + ")";
        return t;
    }

    // The `} else {` and the closing line of the known-value test at line
    // i, both before line `to`.
    bool known_branch(size_t i, size_t to, size_t* el, size_t* end) const {
        *el = std::string::npos;
        int depth = 0;
        for (size_t j = i; j < to; ++j) {
            if (j > i && depth == 1 && general_[j] == "    } else {") *el = j;
            depth += brace_delta(general_[j]);
            if (depth == 0) {
                *end = j;
                return *el != std::string::npos;
            }
        }
        return false;
    }

    // Lines [from, to) of the turn (as the first copy has them), copied
    // into fast_.
    bool lines(size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const std::string& l = general_[i];
            if (l.ends_with(":") || l.ends_with(": __attribute__((unused));")) {
                // Only the block's own labels: the copy enters at one of them.
                if (l.find("_" + head_ + ":") == std::string::npos) return false;
                continue;
            }
            if (l.starts_with("    if (psx_gen_load_known(") && l.ends_with(") {")) {
                // The copy with known values: the copy takes it, and leaves
                // where it does not hold.
                size_t el, end;
                if (!known_branch(i, to, &el, &end)) return false;
                const std::string cond = l.substr(8, l.size() - 8 - 3);
                if (!plain(cond)) return false;
                fast_.push_back("    if (__builtin_expect(!(" + rename(cond) + "), 0)) " + exit_to(exit_label(i)));
                if (!lines(i + 1, el)) return false;
                i = end;
                continue;
            }
            if (!copy_line(i)) return false;
        }
        return true;
    }

    // A statement of a kind both copies share, copied (false where the
    // copy does not know it).
    bool copy_line(size_t i) {
        const std::string& l = general_[i];
        if (blank(l) || l == "    {" || l == "    }") {
            fast_.push_back(l);
            return true;
        }
        if (l.starts_with("    psx_gen_fetch_acc(")) {
            const std::vector<std::string> a = args_at(l, l.find('('));
            if (a.size() < 4 || !l.ends_with(");")) return false;
            fast_.push_back("    if (__builtin_expect(!psx_gen_fetch_hits(" + a[1] + "), 0)) " + exit_to(exit_label(i)));
            return true;
        }
        if (l.starts_with("    psx_gen_store(")) {
            const std::vector<std::string> a = args_at(l, l.find('('));
            if (a.size() < 7 || !l.ends_with(");") || !plain_expr(a[2]) || !plain_expr(a[3])) return false;
            fast_.push_back("    if (__builtin_expect(!psx_gen_store_quiet(" + a[1] + ", " + rename(a[2]) + ", " +
                            rename(a[3]) + ", " + a[4] + ", &fast), 0)) " + exit_to(exit_label(i)));
            return true;
        }
        if (l.starts_with("    if (__builtin_expect(rv == 0")) {
            if (!grouped(i)) return false;
            return true;
        }
        if (l.starts_with("    { const uint") && l.find(" v = psx_gen_l") != std::string::npos) {
            const size_t at = l.find(" v = ") + 5;
            const size_t open = l.find('(', at);
            const std::string fn = l.substr(at, open - at);
            const auto it = checked_loads().find(fn);
            if (it != checked_loads().end()) {
                const std::vector<std::string> a = args_at(l, open);
                // Past the copy's own test, the load's RAM path alone.
                std::string fl = l;
                fl.replace(open - fn.size(), fn.size(), fn + "_ram");
                if (a.size() < 2 || !plain_expr(a[1]) || !plain(fl)) return false;
                fast_.push_back("    if (__builtin_expect(!psx_gen_load_fast(" + rename(a[1]) + ", '" + it->second +
                                "', fast), 0)) " + exit_to(exit_label(i)));
                fast_.push_back(rename(fl));
                return true;
            }
        }
        if (!plain(l)) return false;
        fast_.push_back(rename(l));
        return true;
    }

    // The first copy's lines: the branch's condition lives in the function
    // (`ft_taken`, among the locals), not in the block, since an exit lands
    // past the statement that sets it.
    void take_general() {
        before_.assign(in_.size(), "");
        general_ = in_;
        for (std::string& l : general_) {
            if (l == "    bool taken;") l = "   ";
            else if (l.starts_with("    const bool taken = ")) l = "    taken = " + l.substr(23);
            l = replace_word(l, "taken", "ft_taken");
        }
    }

    // The copy's entry, past its test: the known bits, the clock's base,
    // the load and multiplier state in a local and the registers.
    void enter(std::vector<std::string>& out) {
        out.push_back("    fast = (fast & ~(psx_gen_fast_t)PSX_GEN_FAST_COPY_MASK) | PSX_GEN_FAST_COPY_BITS;");
        out.push_back("    const uint64_t ft_base = psx_cycle_count + g_psx_cyc_batch;");
        // The room (the high word of `fast`) stays as it is inside the copy:
        // only what runs out of line takes it again, and that leaves first.
        out.push_back("    const uint32_t ft_room = (uint32_t)((uint64_t)fast >> 32);");
        // The copy keeps the load and multiplier state in a local of its
        // own, which no RAM store can alias: HI, LO and the fields from
        // muldiv_ready on, the only ones the helpers it copies use. The mask
        // of the shadow changes nothing after the entry's test; it tells the
        // compiler that no lingering count comes in.
        out.push_back("    rv &= 0xFFu;");
        out.push_back("    CPUState ft_state;");
        out.push_back("    __builtin_memcpy(&ft_state.muldiv_ready, &ctx->muldiv_ready, sizeof(CPUState) - offsetof(CPUState, muldiv_ready));");
        out.push_back("    uint32_t ft_hi = ctx->hi, ft_lo = ctx->lo;");
        // The unit's ready cycle counts from the clock's base, so that its
        // helpers add no base (the differences they take come out the same).
        out.push_back("    int32_t ft_ready = psx_gen_muldiv_near(ctx->muldiv_ready, ft_base);");
        out.push_back("    const int32_t ft_ready0 = ft_ready;");
        out.push_back("    (void)ft_ready0;");
        out.push_back("    CPUState* const fc = &ft_state;");
        out.push_back("    (void)fc;");
        out.push_back("    (void)ft_base;");
        out.push_back("    (void)ft_room;");
        out.push_back("    (void)ft_hi;");
        out.push_back("    (void)ft_lo;");
        out.push_back("    (void)ft_ready;");
        std::string decl = "    uint32_t";
        bool first = true;
        for (int n : regs_) {
            decl += std::string(first ? " " : ", ") + "g_" + std::to_string(n) + " = r[" + std::to_string(n) + "]";
            first = false;
        }
        out.push_back(decl + ";");
        std::string unused;
        for (int n : regs_) unused += "(void)g_" + std::to_string(n) + "; ";
        out.push_back("    " + unused);
    }

    void fill_spill(std::vector<std::string>& out) const {
        // The spill text is known only now: every exit names it. It gives
        // back the registers the copy wrote and the state it kept.
        std::string spill;
        for (int n : written_) spill += "r[" + std::to_string(n) + "] = g_" + std::to_string(n) + "; ";
        spill += "__builtin_memcpy(&ctx->muldiv_ready, &fc->muldiv_ready, sizeof(CPUState) - offsetof(CPUState, muldiv_ready)); "
                 "ctx->hi = ft_hi; ctx->lo = ft_lo; if (ft_ready != ft_ready0) ctx->muldiv_ready = ft_base + ft_ready; ";
        if (hold_pending_)
            spill += "psx_gen_held_back_pending(ctx, ft_a0, ft_la, ft_ls, ft_ll, ft_lp); ";
        else if (hold_state_)
            spill += "psx_gen_held_back(ctx, ft_a0, ft_la, ft_ls); ";
        for (std::string& l : out)
            for (size_t p = l.find("@SPILL@"); p != std::string::npos; p = l.find("@SPILL@"))
                l.replace(p, 7, spill);
    }

    // Steps grouped behind one test of a used-up shadow: the other way
    // steps one by one, and a fetch among them leaves the copy for the
    // same statement of the first copy.
    bool grouped(size_t i) {
        const std::string l = general_[i];
        const size_t el = l.find(" } else { ");
        if (el == std::string::npos || !l.ends_with(" }")) return false;
        const std::string test = l.substr(0, el + 10);
        if (!plain(test)) return false;
        const std::string inner = l.substr(el + 10, l.size() - el - 10 - 2);
        std::string fast_inner, general_inner;
        size_t p = 0;
        while (p < inner.size()) {
            const size_t e = inner.find(");", p);
            if (e == std::string::npos) return false;
            const std::string st = inner.substr(p, e + 2 - p);
            p = e + 2;
            while (p < inner.size() && inner[p] == ' ') ++p;
            if (st.starts_with("psx_gen_fetch_acc(")) {
                const std::vector<std::string> a = args_at(st, st.find('('));
                if (a.size() < 4) return false;
                const std::string g = "G_" + head_ + "_" + std::to_string(labels_++);
                general_inner += g + ": " + st + " ";
                fast_inner += "if (__builtin_expect(!psx_gen_fetch_hits(" + a[1] + "), 0)) " + exit_to(g) + " ";
            } else if (st.starts_with("psx_gen_step_run(") && plain(st)) {
                general_inner += st + " ";
                fast_inner += rename(st) + " ";
            } else {
                return false;
            }
        }
        general_[i] = test + general_inner + "}";
        fast_.push_back(rename(test) + fast_inner + "}");
        return true;
    }

    // A line the copy takes as it stands: calls only to the helpers that
    // stay inline, no jump.
    bool plain(const std::string& l) const {
        if (l.find("goto") != std::string::npos || l.find("return") != std::string::npos) return false;
        for (const std::string& c : calls_in(l))
            if (!copy_calls().count(c)) return false;
        return true;
    }
    bool plain_expr(const std::string& e) const { return e.find('(') == std::string::npos && plain(e); }

    // The multiply unit's helpers as the copy has them: the ready cycle a
    // local of the copy's own, counted from the clock's base taken once on
    // entry.
    static std::string at_base(std::string l) {
        static const std::string kStallRun = "psx_gen_muldiv_stall(ctx, &cyc, &fast, ra, &rv)";
        static const std::string kStall = "psx_gen_muldiv_stall(ctx, &cyc, &fast)";
        for (size_t p = l.find(kStallRun); p != std::string::npos; p = l.find(kStallRun))
            l.replace(p, kStallRun.size(), "psx_gen_muldiv_stall_at(&ft_ready, &cyc, 0, &rv)");
        for (size_t p = l.find(kStall); p != std::string::npos; p = l.find(kStall))
            l.replace(p, kStall.size(), "psx_gen_muldiv_wait_in(&ft_ready, &cyc, 0, &ctx->ld_shadow[ctx->ld_absorb])");
        static const std::string kSet = "psx_gen_muldiv_set(";
        for (size_t p = l.find(kSet); p != std::string::npos; p = l.find(kSet)) {
            size_t end;
            const std::vector<std::string> a = args_at(l, p + kSet.size() - 1, &end);
            if (a.size() != 4) break;
            l.replace(p, end + 1 - p, "psx_gen_muldiv_set_at(&ft_ready, " + a[1] + ", cyc, 0)");
        }
        return l;
    }

    // The text with each guest register r[N] as its local and the copy's
    // own state for the CPU's.
    std::string rename(const std::string& src) {
        // HI and LO are locals of the copy's own too.
        const std::string l =
            replace_word(replace_word(replace_word(at_base(src), "ctx", "fc"), "fc->hi", "ft_hi"), "fc->lo", "ft_lo");
        std::string out;
        size_t i = 0;
        while (i < l.size()) {
            const bool word_start = i == 0 || !(ident_char(l[i - 1]) || l[i - 1] == '.' || l[i - 1] == '>');
            if (word_start && l.compare(i, 2, "r[") == 0) {
                size_t j = i + 2;
                while (j < l.size() && std::isdigit((unsigned char)l[j])) ++j;
                if (j > i + 2 && j < l.size() && l[j] == ']') {
                    const int n = std::stoi(l.substr(i + 2, j - i - 2));
                    regs_.insert(n);
                    size_t k = j + 1;
                    if (l.compare(k, 3, " = ") == 0) written_.insert(n);
                    out += "g_" + std::to_string(n);
                    i = j + 1;
                    continue;
                }
            }
            out += l[i++];
        }
        return out;
    }

    std::string exit_label(size_t i) {
        if (before_[i].empty()) before_[i] = "G_" + head_ + "_" + std::to_string(labels_++);
        return before_[i];
    }
    static std::string exit_to(const std::string& label) { return "{ @SPILL@goto " + label + "; }"; }

    const std::vector<std::string>& in_;
    const std::string head_;
    std::vector<std::string> general_, fast_, before_;
    std::set<int> regs_, written_;
    int labels_ = 0;
    // The function copy's state as it goes through the blocks.
    std::function<bool(const std::string&)> inside_;
    std::vector<std::pair<size_t, size_t>> skips_;  // a known-value test's other way: [else, end]
    bool dead_ = false;
    Segment segment_;
    std::vector<Segment> segments_;
    int depth_at_open_ = 0;
    std::vector<std::string> entry_hits_;  // the words the entry finds in the cache
    std::map<std::string, bool> room_kept_;  // room tests by their way out: kept
    bool hold_state_ = false;  // the load state in locals (hold_load_state)
    bool hold_pending_ = false;  // and the last and pending registers (hold_pending_state)
};

}  // namespace

std::vector<std::string> dispatch_fast_copy(const std::vector<std::string>& text) {
    size_t locals = std::string::npos, first = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (locals == std::string::npos && text[i] == "    (void)lk;") locals = i;
        if (first == std::string::npos && text[i].starts_with("LI_") && text[i].size() >= 11) first = i;
    }
    if (locals == std::string::npos || first == std::string::npos || first < locals) return text;
    std::vector<std::string> out;
    Copier c(text, text[first].substr(3, 8));
    if (!c.run_function(out)) return text;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] == "    (void)lk;") {
            out.insert(out.begin() + i + 1, {"    bool ft_taken = false;", "    (void)ft_taken;", "    int ft_at = 0;", "    (void)ft_at;"});
            break;
        }
    return out;
}

std::vector<std::string> loop_fast_copy(const std::vector<std::string>& body, const std::string& head,
                                        std::string* locals) {
    std::vector<std::string> out;
    Copier c(body, head);
    if (!c.run(out)) return body;
    *locals += "    bool ft_taken = false;\n    (void)ft_taken;\n";
    return out;
}

}  // namespace psx_codegen
