#include "function_writer.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "emit_tail.h"
#include "emit_words.h"
#include "jump_tables.h"
#include "loop_regions.h"

namespace psx_codegen {

namespace {

class FunctionWriter {
public:
    FunctionWriter(const GuestImage& img, const Discovery& d, const Function& f, bool tail, const EmitOptions& opt,
                   std::string& out)
        : img_(img), d_(d), f_(f), tail_(tail), opt_(opt), o_(out) {}
    // BIOS code: named by its key, no slice checks, alignment checks,
    // fall-through through the dispatcher.
    void set_bios(const std::string& name, const BiosHooks* hooks) {
        bios_ = true;
        name_ = name;
        hooks_ = hooks;
    }
    void set_alias(const AliasBody* a) { alias_ = a; }
    void set_piece(const std::string& name, uint32_t piece_of) {
        name_ = name;
        piece_of_ = piece_of;
    }

    void write() {
        const std::string name = alias_ ? alias_->name : bios_ || piece_of_ ? name_ : "func_" + h8(f_.start);
        const size_t begin = o_.size();
        o_ += "void " + name +
              (alias_ ? "(CPUState* ctx, uint32_t entry) {\n" : piece_of_ ? "(CPUState* ctx, uint32_t resume) {\n    (void)resume;\n" : "(CPUState* ctx) {\n");
        o_ += "    uint32_t* const r = ctx->r;\n";
        o_ += "    (void)r;\n";
        // An alias body runs inside its entry's call and leaves the nesting count alone.
        if (!alias_) o_ += "    PSX_GEN_ENTER();\n";
        if (bios_) o_ += "    g_psx_last_fn_entry = " + hex(hooks_ ? hooks_->entry_key : f_.start & 0x1FFFFFFFu) + "u;\n";
        o_ += "    uint32_t cyc = 0;\n    psx_gen_fast_t fast = PSX_GEN_FAST_NOW();\n";
        o_ += "    unsigned ra = 0;\n    uint32_t rv = 0;\n    (void)ra;\n    (void)rv;\n";
        if (opt_.region.delayed_loads) o_ += "    uint32_t ld_val = 0;\n    (void)ld_val;\n";
        if (!bios_ && !tail_) o_ += "    uint32_t local_target = 0;\n    (void)local_target;\n";
        if (!bios_ && !tail_) jt_sites_ = find_jump_tables(img_, f_, alias_ ? alias_->blocks : f_.heads);
        if (!jt_sites_.empty()) o_ += "    uint32_t jt_key = 0;\n    (void)jt_key;\n";
        if (!bios_) o_ += "    bool lk = false;\n    (void)lk;\n";
        if (alias_) {
            alias_switch();
        } else if (tail_ && f_.heads.size() > 1) {
            // One slot per word from the first resume head on: the key is the
            // word index, and every other pc (misaligned, below, beyond) maps
            // past the last slot.
            const uint32_t base = *std::next(f_.heads.begin());
            o_ += "    switch (psx_gen_tail_key(" + std::string(piece_of_ ? "resume" : "psx_gen_take_resume(ctx)") + ", " + hex(base) +
                  "u)) {\n";
            for (uint32_t h : f_.heads)
                if (h != f_.start) o_ += "        case " + std::to_string((h - base) / 4) + "u: goto L_" + h8(h) + ";\n";
            o_ += "        default: break;\n    }\n";
        } else if (f_.heads.size() > 1) {
            o_ += "    switch (psx_gen_take_resume(ctx)) {\n";
            for (uint32_t h : f_.heads)
                if (h != f_.start) o_ += "        case " + hex(h + (hooks_ ? hooks_->label_delta : 0)) + "u: goto L_" + h8(h) + ";\n";
            o_ += "        default: break;\n    }\n";
        }
        if (!bios_ && !alias_) o_ += "    g_psx_last_fn_entry = " + hex(piece_of_ ? piece_of_ : f_.start) + "u;\n";
        // A branch back to the entry lands here, past the locals: the cycles
        // held in `cyc` across the branch stay held, and no resume is taken.
        const size_t entry_at = o_.size();
        uint32_t w = f_.start;
        bool first = !alias_;  // every block of an alias body is entered by label
        while (w <= f_.last) {
            if (hooks_ && hooks_->data && hooks_->data->count(w)) {
                w += 4;  // data inside the body: no flow reaches it
                continue;
            }
            const bool is_head = f_.heads.count(w) != 0;
            if (is_head && pend_rt_ && bios_ && !first && decodes(img_.at(w)) && !decode_transfer(w, img_.at(w)).is) {
                // A label in a load's delay slot: straight flow runs the slot
                // with the load still pending; a resume arrives without one.
                guard(w);
                fetch(w);
                simple(w, img_.at(w));
                const uint32_t pend = pend_rt_;
                o_ += "    goto L_after_" + h8(w) + ";\n";
                pend_rt_ = 0;
                head(w, false);
                guard(w);
                fetch(w);
                simple(w, img_.at(w));
                pend_rt_ = pend;
                o_ += "L_after_" + h8(w) + ":\n";
                if (w == f_.last) fall_through(w + 4);
                w += 4;
                continue;
            }
            if (alias_ && is_head && !alias_->blocks.count(w)) {
                w = next_head(w);
                continue;
            }
            if (is_head) flush_load();  // other ways into the head carry no pending load
            if (is_head) head(w, first);
            first = false;
            guard(w);
            const uint32_t word = img_.at(w);
            const TailWord tk = tail_ ? tail_word(word) : TailWord::Normal;
            // A reserved word is neither fetched nor charged.
            if ((is_head || !(w & 15) || uncached(w)) && tk != TailWord::Reserved) fetch(w);
            const Transfer t = decode_transfer(w, word);
            if (t.is && w + 4 <= f_.last) {
                transfer(w, word, t);
                w += 4;  // the slot: emitted again only when it is a block head
                if (!f_.heads.count(w)) w += 4;
                continue;
            }
            if (t.is) {
                // A transfer whose slot lies outside the text: the interpreter runs it.
                o_ += "    ctx->pc = " + hex(w) + "u;\n    goto exit;\n";
                w += 4;
                continue;
            }
            if (tk == TailWord::BareLeave && w + 4 <= f_.last) {
                bare_leave(w, word);
                w += 4;
                if (!f_.heads.count(w)) w += 4;
                continue;
            }
            simple(w, word);
            if (tk == TailWord::Reserved) {
                // The word after a reserved word counts as its delay slot.
                w += 4;
                if (!f_.heads.count(w)) w += 4;
                continue;
            }
            if (w == f_.last) fall_through(w + 4);
            w += 4;
        }
        if (local_jumps_) local_jump_targets();
        // A function that only loops (a halt) never jumps to its exit.
        if (alias_)
            o_ += "exit: __attribute__((unused));\n    PSX_GEN_SYNC();\n}\n\n";
        else
            o_ += "exit: __attribute__((unused));\n    PSX_GEN_SYNC();\n    psx_gen_exit();\n}\n\n";
        if (!alias_ && o_.find("goto L_entry_" + h8(f_.start) + ";", entry_at) != std::string::npos)
            o_.insert(entry_at, "L_entry_" + h8(f_.start) + ":\n");
        std::string body = known_entries(group_steps(shadow_runs(o_.substr(begin))));
        // The BIOS keeps its loads as they are: its delayed loads interleave them with the value's landing.
        if (!bios_) body = load_chains(body);
        if (!bios_ && !tail_ && !alias_) body = split_loop_regions(body, name);
        o_.replace(begin, std::string::npos, body);
    }

private:
    bool uncached(uint32_t pc) const { return pc >= 0xA0000000u; }

    // Consecutive register-only steps without a commit keep the absorbing
    // register's shadow in a local: through memory, each step's
    // decrement would wait on the previous one's store.
    static std::string shadow_runs(const std::string& text) {
        static const std::string kStep = "    psx_gen_step_acc(ctx, ";
        static const std::string kNoCommit = "u, 0, &cyc, fast);";
        auto run_step = [&](const std::string& l, size_t* mask_end) {
            if (l.compare(0, kStep.size(), kStep) != 0) return false;
            const size_t p = l.find(kNoCommit, kStep.size());
            if (p == std::string::npos || l.find('(', kStep.size()) < p) return false;
            std::string rest = l.substr(p + kNoCommit.size());
            // The multiply/divide unit touches no load shadow but the
            // absorbing one, which its stall takes from the run.
            for (const char* ok : {"psx_gen_muldiv_set(", "psx_gen_mult_latency(", "psx_gen_muldiv_stall(", "ctx->hi", "ctx->lo"})
                for (size_t q = rest.find(ok); q != std::string::npos; q = rest.find(ok)) rest.erase(q, std::string(ok).size());
            if (rest.find("psx_") != std::string::npos || rest.find("goto") != std::string::npos ||
                rest.find("ctx->") != std::string::npos)
                return false;
            if (rest.find('{') != std::string::npos && l.find("psx_gen_mu") == std::string::npos) return false;
            *mask_end = p;
            return true;
        };
        static const std::string kFetch = "    psx_gen_fetch_acc(ctx, ";
        auto fetch = [&](const std::string& l) { return l.compare(0, kFetch.size(), kFetch) == 0; };
        // A store inside a run keeps the run's shadow in the locals: only
        // its out-of-line path hands them over.
        static const std::string kStore = "    psx_gen_store(ctx, ";
        static const std::string kStoreEnd = ", &cyc, &fast);";
        auto store = [&](const std::string& l) { return l.starts_with(kStore) && l.ends_with(kStoreEnd); };
        auto run_stall = [](std::string rest) {
            static const std::string kStall = "psx_gen_muldiv_stall(ctx, &cyc, &fast);";
            const size_t q = rest.find(kStall);
            if (q != std::string::npos) rest.replace(q, kStall.size(), "psx_gen_muldiv_stall(ctx, &cyc, &fast, ra, &rv);");
            return rest;
        };
        // A committing step may open a run: it runs through memory, then the run reads the state it left.
        auto opener = [&](const std::string& l) {
            std::string t = l;
            const size_t p = t.find("u, 1, &cyc, fast);");
            if (p == std::string::npos) return false;
            t.replace(p, 18, kNoCommit);
            size_t m = 0;
            return run_step(t, &m);
        };
        auto pure = [&](const std::string& l) { return fetch(l) || store(l) || l == "    {" || l.compare(0, 24, "    const bool taken = r") == 0 ||
                                                      (l.starts_with("    local_target = r[") && l.find("psx_") == std::string::npos) ||
                                                      l.compare(0, 24, "    const bool taken = i") == 0 ||
                                                      l.compare(0, 24, "    const bool taken = 0") == 0; };
        const std::vector<std::string> lines = split_lines(text);
        auto load = [&](size_t k) {
            return k < lines.size() && (lines[k].starts_with("    { const uint32_t v = psx_gen_l") ||
                                        lines[k].starts_with("    { const uint16_t v = psx_gen_l"));
        };
        std::string out;
        for (size_t i = 0; i < lines.size();) {
            size_t m = 0;
            const bool open_commit = opener(lines[i]);
            size_t j = open_commit ? i + 1 : i, steps = open_commit ? 1 : 0;
            while (j < lines.size() && (run_step(lines[j], &m) || (steps && pure(lines[j])))) {
                if (run_step(lines[j], &m)) ++steps;
                ++j;
            }
            while (j > i + 1 && !run_step(lines[j - 1], &m)) --j;  // end on a step
            // A committing step after a load, with only fetches and an
            // opening brace between: the lines between (already written).
            size_t between = 0;
            if (open_commit) {
                size_t k = i;
                while (k > 0 && (lines[k - 1] == "    {" || (fetch(lines[k - 1]) && lines[k - 1].ends_with("u, &cyc, &fast);")))) --k;
                if (k > 0 && load(k - 1)) between = i - k;
            }
            const bool after_load = open_commit && i > between && load(i - between - 1);
            if (steps < 2 && !after_load) {
                out += lines[i] + "\n";
                ++i;
                continue;
            }
            // Nothing inside a run sets a shadow again (no commit, no load),
            // so a register cleared by an earlier step of the run stays
            // clear: later steps leave it out of their masks. A fetch that
            // misses runs out of line, so it forgets what was cleared.
            // With `hit_tests`, the fetches are left out and their hit
            // tests gathered there instead (for a copy taken only when they
            // all hit: a hit charges nothing and leaves the state alone).
            // A store may run out of line (and change the cache with it), so
            // the fetches after one stay in place.
            // With `copy`, the lines are one of two copies inside an if: a
            // block's opening brace is left to the caller, and the branch
            // condition assigns a `taken` declared before the if.
            auto run_lines = [&](size_t from, size_t to, uint32_t cleared, std::string* hit_tests = nullptr, bool copy = false) {
                std::string t;
                for (size_t k = from; k < to; ++k) {
                    if (copy && lines[k] == "    {") continue;
                    if (copy && lines[k].starts_with("    const bool taken = ")) {
                        t += "    taken = " + lines[k].substr(23) + "\n";
                    } else if (hit_tests && fetch(lines[k])) {
                        *hit_tests += " && psx_gen_fetch_hits(" + lines[k].substr(kFetch.size(), lines[k].find(", &cyc") - kFetch.size()) +
                                      ", fast)";
                    } else if (store(lines[k])) {
                        hit_tests = nullptr;
                        cleared = 0;
                        t += lines[k].substr(0, lines[k].size() - 2) + ", &ra, &rv);\n";
                    } else if (fetch(lines[k])) {
                        cleared = 0;
                        t += "    psx_gen_fetch_acc(ctx, " + lines[k].substr(kFetch.size(), lines[k].size() - kFetch.size() - 15) +
                             ", &cyc, &fast, &ra, &rv);\n";
                    } else if (run_step(lines[k], &m)) {
                        const uint32_t mask = uint32_t(std::stoul(lines[k].substr(kStep.size(), m - kStep.size()), nullptr, 16));
                        t += "    psx_gen_step_run(ctx, " + mask_str(mask & ~cleared) +
                             ", &cyc, ra, &rv);" + run_stall(lines[k].substr(m + kNoCommit.size())) + "\n";
                        cleared |= mask;
                    } else {
                        t += lines[k] + "\n";
                    }
                }
                return std::make_pair(t, cleared);
            };
            size_t from = i;
            uint32_t cleared = 0;
            if (open_commit) {
                // The committing step hands the run the state it just made.
                const std::string& l = lines[i];
                const size_t p = l.find("u, 1, &cyc, fast);");
                const std::string m2 = l.substr(kStep.size(), p - kStep.size());
                const std::string open = "    psx_gen_step_open(ctx, " + m2 + "u, &cyc, fast, &ra, &rv);" + run_stall(l.substr(p + 18)) + "\n";
                from = i + 1;
                // Right after a load on its RAM path the state the step's
                // commit reads is known: the steps up to the first other
                // line are written twice, once from those known values (the
                // compiler folds their charges) and once as they are. Fetches
                // between the load and the step must hit for that (a miss
                // clears the shadow the commit absorbs from).
                size_t ls = out.size() < 2 ? std::string::npos : out.rfind('\n', out.size() - 2);
                for (size_t b = 0; b < between && ls != std::string::npos; ++b)
                    ls = ls == 0 ? std::string::npos : out.rfind('\n', ls - 1);
                const std::string prev_all = ls == std::string::npos ? std::string() : out.substr(ls + 1);
                const std::string prev = prev_all.substr(0, prev_all.find('\n') + 1);
                const size_t name = prev.find("psx_gen_l");
                const size_t call = prev.find("&cyc, &fast");
                const size_t addr = prev.find("(ctx, ");
                std::string written_between;
                for (size_t b = i - between; b < i; ++b) written_between += lines[b] + "\n";
                if (after_load && prev_all == prev + written_between && name != std::string::npos && call != std::string::npos && addr != std::string::npos &&
                    prev.find("_open") == std::string::npos) {
                    // The copies run to the end of the run: where they met
                    // sooner, every step after would test a shadow and an
                    // absorbing register no longer known.
                    const size_t d = j;
                    const char kind = prev[name + 9];  // w, h or b
                    const size_t a0 = addr + 6, a1 = prev.find(", ", a0);
                    const size_t r0 = a1 + 2, r1 = prev.find("u, ", r0);
                    const std::string rt = prev.substr(r0, r1 - r0);
                    std::string known = prev;
                    known.insert(name + 10, "_known");
                    known.replace(known.find("&cyc, &fast", name), 11, "&cyc, &fast, " + m2 + "u");
                    if (known.find("&cyc, &fast, " + m2 + "u);") != std::string::npos)
                        known.replace(known.find("&cyc, &fast, " + m2 + "u);"), 13 + m2.size() + 3, "&cyc, &fast, " + m2 + "u, 0u, -1);");
                    std::string braces, fetches, hits;
                    for (size_t b = i - between; b < i; ++b) {
                        if (lines[b] == "    {") {
                            braces += lines[b] + "\n";
                        } else {
                            fetches += lines[b] + "\n";
                            hits += " && psx_gen_fetch_hits(" + lines[b].substr(kFetch.size(), lines[b].find(", &cyc") - kFetch.size()) + ", fast)";
                        }
                    }
                    const auto body = run_lines(from, d, 0, nullptr, true);
                    // The known copy tests the run's fetches up front too: a
                    // miss inside it would make the shadow unknown again, and
                    // every step after it would be written out in full.
                    const auto body_known = run_lines(from, d, 0, &hits, true);
                    bool taken = false;
                    for (size_t b = from; b < d; ++b) {
                        if (lines[b] == "    {") braces += lines[b] + "\n";
                        taken = taken || lines[b].starts_with("    const bool taken = ");
                    }
                    if (taken) braces += "    bool taken;\n";
                    out.erase(ls + 1);
                    out += braces + "    if (psx_gen_load_known(ctx, " + prev.substr(a0, a1 - a0) + ", '" + kind + "', fast)" + hits + ") {\n";
                    // A step after the commit leaves none committed last.
                    const std::string last = body_known.first.find("psx_gen_step_run(") != std::string::npos
                                                 ? "    ctx->ld_last = PSX_LD_NONE;\n"
                                                 : "";
                    out += known + last + "    ra = " + rt + "u;\n    rv = 5;\n   " + run_stall(l.substr(p + 18)) + "\n" + body_known.first;
                    out += "    } else {\n" + prev + fetches + open + body.first + "    }\n";
                    from = d;
                    cleared = body.second;
                } else {
                    out += open;
                }
            } else {
                out += "    psx_gen_run_open(ctx, &ra, &rv, fast);\n";
            }
            out += run_lines(from, j, cleared).first;
            // A load right after the run (across a fetch, which keeps the
            // run's state) takes the shadow from the locals.
            size_t k = j;
            if (k < lines.size() && fetch(lines[k]) && load(k + 1)) {
                out += "    psx_gen_fetch_acc(ctx, " + lines[k].substr(kFetch.size(), lines[k].size() - kFetch.size() - 15) +
                       ", &cyc, &fast, &ra, &rv);\n";
                ++k;
            }
            if (load(k) && lines[k].find("&cyc, &fast);") != std::string::npos) {
                std::string l = lines[k];
                l.replace(l.find("&cyc, &fast);"), 13, "&cyc, &fast, ra, rv);");
                out += l + "\n";
                i = k + 1;
                continue;
            }
            out += "    ctx->ld_shadow[ra] = rv;\n";
            i = j;
        }
        if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
        return out;
    }

    // Steps of a run next to each other (nothing between them but
    // register work and instruction fetches) charge one cycle each while
    // the absorbing shadow is used up, which it nearly always is, and the
    // fetches hit: one test for the lot, and the steps and fetches one by
    // one only when a shadow is left or a fetch misses.
    static std::string group_steps(const std::string& text) {
        static const std::string kRun = "    psx_gen_step_run(ctx, ";
        static const std::string kEnd = ", &cyc, ra, &rv);";
        // The step call of a line and the register work after it.
        auto split = [&](const std::string& l, std::string* call, std::string* rest) {
            if (l.compare(0, kRun.size(), kRun) != 0) return false;
            const size_t e = l.find(kEnd, kRun.size());
            if (e == std::string::npos) return false;
            *call = l.substr(4, e + kEnd.size() - 4);
            *rest = l.substr(e + kEnd.size());
            for (const char* bad : {"cyc", "rv", "ra", "fast", "psx_", "ctx", "goto"})
                if (rest->find(bad) != std::string::npos) return false;
            return true;
        };
        static const std::string kFetch = "    psx_gen_fetch_acc(ctx, ";
        static const std::string kFetchEnd = "u, &cyc, &fast, &ra, &rv);";
        auto fetch_pc = [&](const std::string& l, std::string* pc) {
            if (l.compare(0, kFetch.size(), kFetch) != 0 || !l.ends_with(kFetchEnd)) return false;
            *pc = l.substr(kFetch.size(), l.size() - kFetch.size() - kFetchEnd.size());
            return pc->size() == 10 && pc->compare(0, 2, "0x") == 0;
        };
        auto pure = [](const std::string& l) {
            return l == "    {" || (l.starts_with("    const bool taken = ") && l.find("psx_") == std::string::npos &&
                                   l.find("ctx") == std::string::npos);
        };
        // A group holds at most this many steps: a block of thousands of
        // data words as one test and one fallback takes the compiler many
        // minutes, and a run cut into groups charges the same (each group
        // tests the shadow and its own fetches).
        constexpr size_t kMaxGroup = 64;
        const std::vector<std::string> lines = split_lines(text);
        std::string out, call, rest, pc;
        for (size_t i = 0; i < lines.size();) {
            size_t j = i, steps = 0, last = i;
            bool capped = false;
            while (j < lines.size()) {
                if (split(lines[j], &call, &rest)) {
                    if (steps == kMaxGroup) {
                        capped = true;
                        break;
                    }
                    ++steps;
                    last = j;
                } else if (!(steps && (pure(lines[j]) || fetch_pc(lines[j], &pc)))) {
                    break;
                }
                ++j;
            }
            if (steps < 2) {
                out += lines[i] + "\n";
                ++i;
                continue;
            }
            // Lines after the last step stay where they were.
            std::string calls, hits, body;
            for (size_t k = i; k <= last; ++k)
                if (split(lines[k], &call, &rest)) {
                    calls += " " + call;
                    if (!rest.empty()) body += "   " + rest + "\n";
                } else if (fetch_pc(lines[k], &pc)) {
                    calls += " " + lines[k].substr(4);
                    hits += " && psx_gen_fetch_hits(" + pc + "u, fast)";
                } else {
                    body += lines[k] + "\n";
                }
            out += "    if (__builtin_expect(rv == 0" + hits + ", 1)) { cyc += " + std::to_string(steps) + "; } else {" + calls +
                   " }\n";
            out += body;
            // Between the groups of one run the compiler is kept from
            // threading the shadow's test through every group after it
            // (a no-op that hides the two values): that threading grows with
            // the square of the run.
            if (capped) out += "    __asm__(\"\" : \"+r\"(rv), \"+r\"(cyc));\n";
            i = last + 1;
        }
        if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
        return out;
    }

    // A quick local jump from the end of a run leaves ctx holding what the
    // run's locals hold (absorbing register, its shadow, no load pending,
    // lingering counts as `fast` says): a head that opens a run there can
    // go on from the locals, without testing that the two agree. Such
    // heads get a second way in (LK_), which the jump takes when nothing
    // between the run's end and it can change the state but a store or a
    // fetch, whose out-of-line paths then take the locals back from ctx.
    static std::string known_entries(const std::string& text) {
        static const std::string kIn = "LI_", kInEnd = ": __attribute__((unused));";
        static const std::string kOpen = "    psx_gen_step_open(ctx, ", kOpenEnd = ", &cyc, fast, &ra, &rv);";
        static const std::string kQuick = "    if (__builtin_expect(psx_gen_quick(cyc, fast), 1)) ";
        static const std::string kEnd = "    ctx->ld_shadow[ra] = rv;";
        static const std::string kStore = "    psx_gen_store(ctx, ", kFetch = "    psx_gen_fetch_acc(ctx, ";
        static const std::string kPlainEnd = ", &cyc, &fast);", kRunEnd = ", &cyc, &fast, &ra, &rv);";
        static const std::string kMoved = "\x01";  // a line no longer there
        std::vector<std::string> lines = split_lines(text);
        // The head of a head's label line ("LI_<8 hex>: ..."), else empty.
        auto head_of = [&](const std::string& l) {
            return l.starts_with(kIn) && l.size() == kIn.size() + 8 + kInEnd.size() && l.ends_with(kInEnd)
                       ? l.substr(kIn.size(), 8)
                       : std::string();
        };
        // Heads whose block opens with its fetch and a committing step: the step's mask.
        std::map<std::string, std::string> openers;
        for (size_t i = 0; i + 2 < lines.size(); ++i) {
            const std::string h = head_of(lines[i]);
            if (h.empty()) continue;
            if (lines[i + 1] != kFetch + "0x" + h + "u" + kPlainEnd || !lines[i + 2].starts_with(kOpen)) continue;
            const size_t e = lines[i + 2].find(kOpenEnd, kOpen.size());
            if (e == std::string::npos) continue;
            openers[h] = lines[i + 2].substr(kOpen.size(), e - kOpen.size());
        }
        if (openers.empty()) return text;
        std::set<std::string> used;
        // Whether the locals hold the state at line i: the stores and fetches between to hand them back.
        auto known_at = [&](size_t i, std::vector<size_t>* convert, size_t* end = nullptr) {
            for (size_t k = i; k-- > 0;) {
                const std::string& l = lines[k];
                if (l == kEnd) {
                    if (end) *end = k;
                    return true;
                }
                if ((l.starts_with(kStore) || l.starts_with(kFetch)) && l.ends_with(kPlainEnd)) {
                    convert->push_back(k);
                    continue;
                }
                const bool pure = l == "    {" || l == "    bool taken;" ||
                                  ((l.starts_with("    const bool taken = ") || l.starts_with("    local_target = r[")) &&
                                   l.find("psx_") == std::string::npos && l.find("ctx") == std::string::npos &&
                                   l.find("goto") == std::string::npos);
                if (!pure) return false;
            }
            return false;
        };
        // Rewrites the jumps of line i to heads with a second way in.
        auto enter_known = [&](std::string& q) {
            bool any = false;
            for (size_t p = q.find("goto LI_"); p != std::string::npos; p = q.find("goto LI_", p + 1)) {
                const std::string h = q.substr(p + 8, 8);
                if (!openers.count(h) || q.compare(p + 16, 1, ";") != 0) continue;
                q.replace(p + 5, 3, "LK_");
                used.insert(h);
                any = true;
            }
            return any;
        };
        auto hand_back = [&](const std::vector<size_t>& convert) {
            for (size_t k : convert) lines[k] = lines[k].substr(0, lines[k].size() - kPlainEnd.size()) + kRunEnd;
        };
        std::vector<size_t> local_convert;
        bool local_known = true, local_any = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == "    goto L_local_jump;") {
                // The shared switch of the register jumps takes the known
                // ways in only when every jump to it comes from a run's end.
                local_any = true;
                local_known = local_known && known_at(i, &local_convert);
                continue;
            }
            if (!lines[i].starts_with(kQuick) || lines[i].find("goto LI_") == std::string::npos) continue;
            std::vector<size_t> convert;
            size_t end = 0;
            if (!known_at(i, &convert, &end) || !enter_known(lines[i])) continue;
            hand_back(convert);
            // Only the ways that do not go on from the locals need the
            // shadow in ctx: the run's store moves onto them, the slow way
            // after the quick test and each quick jump to a plain way in
            // (the stores and fetches between hand the locals over on their
            // own out-of-line paths).
            std::string& q = lines[i];
            for (size_t p = q.find("goto "); p != std::string::npos; p = q.find("goto ", p + 1)) {
                if (q.compare(p, 8, "goto LK_") == 0) continue;
                const size_t e = q.find(';', p);
                if (e == std::string::npos) break;
                q.insert(e + 1, " }");
                q.insert(p, "{" + kEnd.substr(3) + " ");
                p = e + kEnd.size() - 1;
            }
            lines[end] = kMoved;
            q += "\n" + kEnd;
        }
        if (local_any && local_known) {
            bool any = false;
            for (size_t i = 0; i + 1 < lines.size(); ++i) {
                if (lines[i] != "L_local_jump:" || !lines[i + 1].starts_with(kQuick)) continue;
                // Each quick switch there: the cases by a table's index, then those by the target.
                for (size_t q = i + 1; q < lines.size() && lines[q].starts_with(kQuick);) {
                    size_t k = q + 1;
                    for (; k < lines.size() && lines[k].starts_with("        case "); ++k) any = enter_known(lines[k]) || any;
                    while (k < lines.size() && lines[k] == "        default: break;") ++k;
                    if (k >= lines.size() || lines[k] != "    }") break;
                    q = k + 1;
                }
                break;
            }
            if (any) hand_back(local_convert);
        }
        std::string out;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == kMoved) continue;
            out += lines[i];
            if (i + 1 < lines.size() || text.ends_with('\n')) out += "\n";
            const std::string h = head_of(lines[i]);
            if (h.empty() || !used.count(h)) continue;
            // The fetch as it was, then the step split from the register work after it.
            const std::string& open = lines[i + 2];
            const size_t e = open.find(kOpenEnd, kOpen.size()) + kOpenEnd.size();
            const std::string& mask = openers[h];
            out += lines[i + 1] + "\n" + open.substr(0, e) + "\n    goto LKA_" + h + ";\nLK_" + h + ":\n";
            out += kFetch + "0x" + h + "u" + kRunEnd + "\n    ctx->ld_last = PSX_LD_NONE;\n";
            out += "    psx_gen_step_run(ctx, " + mask + ", &cyc, ra, &rv);\nLKA_" + h + ":\n";
            const std::string rest = open.substr(e);
            if (!rest.empty()) out += "   " + rest + "\n";
            i += 2;
        }
        return out;
    }

    // Loads one after another (with fetches between): while each runs on
    // its RAM path with the load delay on, nothing lingering and the
    // accumulator in use, the next one's issue knows the state the last
    // one left, and a local flag says whether it did. Fetches between must
    // hit (tested before they run: a miss would fill the line).
    static std::string load_chains(const std::string& text) {
        static const std::string kFetch = "    psx_gen_fetch_acc(ctx, ", kFetchEnd = "u, &cyc, &fast);";
        static const std::string kPlainEnd = "&cyc, &fast);";
        auto fetch_pc = [&](const std::string& l, std::string* pc) {
            if (!l.starts_with(kFetch) || !l.ends_with(kFetchEnd)) return false;
            *pc = l.substr(kFetch.size(), l.size() - kFetch.size() - kFetchEnd.size());
            return pc->size() == 10 && pc->starts_with("0x");
        };
        // A timed load line: its address, loaded register, kind, and where its call's arguments end.
        struct Load {
            std::string addr, rt;
            char kind;
            size_t name, end;
        };
        auto load = [&](const std::string& l, bool plain, Load* ld) {
            if (!l.starts_with("    { const uint32_t v = psx_gen_l") && !l.starts_with("    { const uint16_t v = psx_gen_l"))
                return false;
            ld->name = l.find("psx_gen_l");
            ld->kind = l[ld->name + 9];
            if ((ld->kind != 'w' && ld->kind != 'h' && ld->kind != 'b') || l.compare(ld->name + 10, 6, "(ctx, ") != 0) return false;
            const size_t a0 = ld->name + 16, a1 = l.find(", ", a0);
            const size_t r1 = a1 == std::string::npos ? a1 : l.find("u, ", a1 + 2);
            if (r1 == std::string::npos) return false;
            ld->addr = l.substr(a0, a1 - a0);
            ld->rt = l.substr(a1 + 2, r1 - a1 - 2);
            if (ld->rt.empty() || ld->rt.find_first_not_of("0123456789") != std::string::npos) return false;
            ld->end = l.find(kPlainEnd, r1);
            if (ld->end != std::string::npos) return true;
            // After a run the first load of a chain takes the run's locals.
            ld->end = plain ? std::string::npos : l.find("&cyc, &fast, ra, rv);", r1);
            return ld->end != std::string::npos;
        };
        std::vector<std::string> lines = split_lines(text);
        // The fetches from line k on: their hit tests, and the line after them.
        auto fetches = [&](size_t k, std::string* hits) {
            hits->clear();
            std::string pc;
            while (k < lines.size() && fetch_pc(lines[k], &pc)) {
                *hits += " && psx_gen_fetch_hits(" + pc + "u, fast)";
                ++k;
            }
            return k;
        };
        // A load that opens a copy with known values (see shadow_runs): the
        // line of its known copy's load, which can take the flag too.
        auto known_copy = [&](size_t k) -> size_t {
            while (k < lines.size() && (lines[k] == "    {" || lines[k] == "    bool taken;")) ++k;
            if (k + 1 >= lines.size() || !lines[k].starts_with("    if (psx_gen_load_known(ctx, ")) return 0;
            const std::string& l = lines[k + 1];
            const size_t n = l.find("_known(ctx, ");
            if (n == std::string::npos || !l.starts_with("    { const ") || l.find(", 0u, -1);", n) == std::string::npos) return 0;
            return k + 1;
        };
        std::string out, hits;
        for (size_t i = 0; i < lines.size();) {
            Load a{}, b{};
            size_t j = fetches(i + 1, &hits);
            if (!load(lines[i], false, &a) || j >= lines.size() || (!load(lines[j], true, &b) && !known_copy(j))) {
                out += lines[i] + "\n";
                ++i;
                continue;
            }
            out += "    lk = psx_gen_load_known(ctx, " + a.addr + ", '" + std::string(1, a.kind) + "', fast);\n";
            out += lines[i] + "\n";
            // Each next load of the chain, after the fetches before it
            // (whose hits were tested before they ran).
            size_t from = i + 1;
            while (true) {
                if (!hits.empty()) out += "    lk = lk" + hits + ";\n";
                for (size_t f = from; f < j; ++f) out += lines[f] + "\n";
                if (const size_t kc = known_copy(j); kc && !load(lines[j], true, &b)) {
                    std::string& l = lines[kc];
                    const size_t n = l.find("_known(ctx, ");
                    l.replace(l.find(", 0u, -1);", n), 10, ", 0u, -1, lk, " + a.rt + "u);");
                    l.insert(n + 6, "_after");
                    i = j;
                    break;
                }
                std::string l = lines[j];
                l.replace(b.end, kPlainEnd.size(), "&cyc, &fast, &lk, " + a.rt + "u);");
                l.insert(b.name + 10, "_after");
                out += l + "\n";
                a = b;
                from = j + 1;
                const size_t k = fetches(from, &hits);
                if (k < lines.size() && (load(lines[k], true, &b) || known_copy(k))) {
                    j = k;
                    continue;
                }
                i = from;
                break;
            }
        }
        if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
        return out;
    }

    uint32_t next_head(uint32_t h) const {
        auto it = f_.heads.upper_bound(h);
        return it == f_.heads.end() ? f_.last + 4 : *it;
    }

    // The body's way in: a resume label of its blocks when the pc field
    // holds one, else the block of the entry selector; any other selector
    // returns at once.
    void alias_switch() {
        o_ += "    {\n        const uint32_t resume = ctx->pc;\n        if (resume) {\n            ctx->pc = 0;\n";
        o_ += "            switch (resume) {\n";
        for (uint32_t h : alias_->blocks)
            if (!alias_->entries.count(h)) o_ += "                case " + hex(h) + "u: goto L_" + h8(h) + ";\n";
        o_ += "                default: break;\n            }\n        }\n    }\n";
        o_ += "    switch (entry) {\n";
        for (uint32_t e : alias_->entries) o_ += "        case " + hex(e) + "u: goto L_" + h8(e) + ";\n";
        o_ += "        default: goto exit;\n    }\n";
    }

    // A branch encoding that is no branch of the CPU: its step, its slot's
    // step, and out with the pc field as the entry left it.
    void bare_leave(uint32_t pc, uint32_t w) {
        o_ += "    " + plain_step(w) + "\n";
        if (!((pc + 4) & 15)) fetch(pc + 4);
        o_ += "    " + plain_step(img_.at(pc + 4)) + "\n    goto exit;\n";
    }

    uint32_t block_words(uint32_t h) const {
        auto it = f_.heads.upper_bound(h);
        const uint32_t end = it == f_.heads.end() ? f_.last + 4 : *it;
        return (end - h) / 4;
    }

    void head(uint32_t h, bool first) {
        if (!first) o_ += "L_" + h8(h) + ":\n";
        // Every way in keeps `fast` current and the accumulator may run on;
        // only a precise slice looks at the clock here.
        if (!bios_) {
            o_ += "    if (__builtin_expect(fast & PSX_GEN_FAST_SLICE, 0)) {\n        PSX_GEN_SYNC();\n";
            // A COP0 write of the tail goes to the slice whatever the next event.
            if (tail_ && tail_word(img_.at(h)) == TailWord::Cop0Write)
                o_ += "        if (psx_slice_block_impl(ctx, " + hex(h) + "u, " + std::to_string(block_words(h)) + "u, 1)) goto exit;\n";
            else
                o_ += "        if (psx_gen_block_head(ctx, " + hex(h) + "u, " + std::to_string(block_words(h)) + ")) goto exit;\n";
            o_ += "        fast = PSX_GEN_FAST_NOW();\n    }\n";
            if (has_in(h)) o_ += "LI_" + h8(h) + ": __attribute__((unused));\n";
            // A sprite-tagging function tags the packet its a0 names on every way in.
            if (shard_site_at(opt_.shard_sites, h, img_.at(h), ShardSite::SpriteTag))
                o_ += "    psx_ws_sprite_tag(ctx);\n";
        }
        prev_plain_ = false;
    }

    // Whether the head has a second way in past its slice check, for the
    // transfers whose quick test found the room (no slice to check).
    bool has_in(uint32_t h) const {
        return !bios_ && f_.heads.count(h) && !(tail_ && tail_word(img_.at(h)) == TailWord::Cop0Write);
    }
    // The local jump of a transfer whose quick test held; empty when the
    // target is no block of this function.
    std::string go_in(uint32_t target) const {
        if (!has_in(target) || (alias_ && !alias_->blocks.count(target))) return "";
        return "goto LI_" + h8(target) + ";";
    }

    void guard(uint32_t pc) {
        if (hooks_ && hooks_->guard) o_ += hooks_->guard(pc);
    }

    void fetch(uint32_t pc) { o_ += "    psx_gen_fetch_acc(ctx, " + hex(pc) + "u, &cyc, &fast);\n"; }

    // Leaves for `target`: a local jump when it is one of this function's
    // block heads, else a hand-over to the dispatcher.
    std::string go(uint32_t target) const {
        if (f_.heads.count(target)) {
            if (target == f_.start && !alias_) return "goto L_entry_" + h8(target) + ";";
            return "goto L_" + h8(target) + ";";
        }
        return "{ ctx->pc = " + hex(target) + "u; goto exit; }";
    }

    // The label a call's return address continues at inside this function
    // (empty: it is no block of this function).
    std::string resume_label(uint32_t ret) const {
        if (alias_ ? !alias_->blocks.count(ret) : !f_.heads.count(ret) || ret == f_.start) return "";
        return "L_" + h8(ret);
    }

    // The load issued by the previous instruction reaches its register.
    void flush_load() {
        if (!pend_rt_) return;
        o_ += "    r[" + std::to_string(pend_rt_) + "] = ld_val;\n";
        pend_rt_ = 0;
    }

    void fall_through(uint32_t next) {
        flush_load();
        const bool entry = d_.entries.count(next) && img_.in_text(next) && !tail_;
        if (tail_ || bios_) {
            o_ += "    PSX_GEN_SYNC();\n    psx_gen_leave_to_gated(ctx, " + hex(next) + "u);\n    goto exit;\n";
        } else if (entry) {
            o_ += "    PSX_GEN_SYNC();\n    PSX_GEN_GAME_FALLTHROUGH(ctx, " + hex(next) + "u, func_" + h8(next) + ");\n    goto exit;\n";
        } else {
            o_ += "    ctx->pc = " + hex(next) + "u;\n    goto exit;\n";
        }
    }

    // The delay slot's instruction, inside a transfer's sequence.
    void slot(uint32_t pc) {
        const uint32_t w = img_.at(pc);
        guard(pc);
        if (decode_transfer(pc, w).is) {
            // A control word in a delay slot runs only its step; in the tail a
            // JALR there still links and leaves its target in the pc field.
            if (!(pc & 15) || uncached(pc)) fetch(pc);
            o_ += "    " + plain_step(w) + "\n";
            if (tail_ && (w >> 26) == 0 && (w & 0x3F) == 9) {
                o_ += "    { const uint32_t t = " + R(RS(w)) + ";";
                if (RD(w)) o_ += " r[" + std::to_string(RD(w)) + "] = " + hex(pc + 8) + "u;";
                o_ += " ctx->pc = t; }\n";
            }
            return;
        }
        if (!(pc & 15) || uncached(pc)) fetch(pc);
        simple(pc, w);
    }

    // The widescreen sites' parts of a branch's condition, in the order the
    // interpreter decides them: a normal clip's exact sign; a screen-x
    // bound of BLTZ or BGEZ; a kept branch while widened; a masked reject,
    // taken exactly when the tested register meets the site's mask while
    // widened; the wide normal-clip sign.
    std::string site_condition(uint32_t pc, uint32_t w, std::string cond) const {
        const uint32_t op = w >> 26, rs = RS(w), rt = RT(w);
        const std::string v = "int(" + R(rs) + ")", M = "psx_ws_x_margin()";
        auto at = [&](ShardSite::Kind k) { return shard_site_at(opt_.shard_sites, pc, w, k); };
        if (at(ShardSite::NclipExact))
            cond = "psx_ws_rule_nclip_exact(" + std::to_string(op == 1 ? rt & 1 : op) + ", " + v + ", " + hex(pc) + "u) != 0";
        if (at(ShardSite::Bltz))
            cond = "psx_ws_rule_bltz(" + M + ", " + v + ") != 0";
        else if (at(ShardSite::ScreenX))
            cond = "psx_ws_rule_bltz_hi(" + M + ", " + v + ") != 0";
        else if (at(ShardSite::AutoBltz))
            cond = "psx_ws_rule_bltz(" + M + ", " + v + ") != 0";
        if (at(ShardSite::Bgez)) cond = "psx_ws_rule_bgez(" + M + ", " + v + ") != 0";
        if (at(ShardSite::BranchKeep)) cond = "((" + cond + ") && !(" + M + " > 0))";
        if (const ShardSite* site = at(ShardSite::MaskedReject))
            cond = "(" + M + " > 0 ? psx_ws_masked_reject(" + v + ", " + hex(site->a) + "u) != 0 : (" + cond + "))";
        if (at(ShardSite::NclipBranch))
            cond = "psx_ws_nclip_branch(" + hex(pc) + "u, " + hex(w) + "u, " + v + ", " + cond + ") != 0";
        return cond;
    }

    void transfer(uint32_t pc, uint32_t w, const Transfer& tr) {
        const uint32_t op = w >> 26, rs = RS(w), rt = RT(w), rd = RD(w);
        Transfer t = tr;
        // The tail keeps a branch target inside the branch's 512 MiB segment.
        if (tail_ && t.constant && op != 2 && op != 3) t.target = (pc & 0xE0000000u) | (t.target & 0x1FFFFFFFu);
        // ... and links before it reads the operand.
        const bool link_first = tail_ && t.call && !t.reg_jump;
        const uint32_t next = pc + 8;
        o_ += "    {\n";
        o_ += "    " + plain_step(w) + "\n";
        if (link_first) o_ += "    r[31] = " + hex(next) + "u;\n";
        if (t.reg_jump) {
            const bool before = opt_.region.jr_target_before_slot;
            const bool local = !bios_ && !tail_ && !t.call && rs != 31 &&
                               !(hooks_ && hooks_->restore_escape && hooks_->restore_escape->count(pc));
            // A local jump keeps its target in the function's own local:
            // an assignment lets the slot's step stay in the run before it.
            const std::string take = local ? "    local_target = " + R(rs) + ";\n" : "    const uint32_t target = " + R(rs) + ";\n";
            if (before) o_ += take;
            if (t.call && rd) o_ += "    r[" + std::to_string(rd) + "] = " + hex(next) + "u;\n";
            flush_load();
            slot(pc + 4);
            flush_load();
            if (!before) o_ += take;
            if (bios_ && t.call && rd) o_ += "    r[" + std::to_string(rd) + "] = " + hex(next) + "u;\n";
            if (local) {
                // One shared switch per function: a switch at every jump
                // site multiplies the function's edges and the compile time.
                // The held cycles go along: the switch's transfers take them.
                o_ += "    goto L_local_jump;\n    }\n";
                local_jumps_ = true;
                return;
            }
            o_ += "    PSX_GEN_SYNC();\n";
            if (hooks_ && hooks_->jr_targets && !t.call) {
                // Targets of a jump table in the body continue here.
                const auto it = hooks_->jr_targets->find(pc);
                if (it != hooks_->jr_targets->end())
                    for (uint32_t k : it->second)
                        o_ += "    if (target == " + hex(k) + "u) { psx_gen_transfer_gated(ctx, " + hex(k) + "u, &fast); " +
                              go(k) + " }\n";
            }
            o_ += "    psx_gen_leave_to_gated(ctx, target);\n";
            if (t.call && opt_.call_out && !bios_ && !tail_) {
                o_ += opt_.call_out(pc, 0, resume_label(next));
                o_ += "    }\n";
                return;
            }
            // Where the jump register is read after the slot, a JR reads it
            // once more after the interrupt check: a handler run there may
            // have changed it.
            if (bios_ && !before && !t.call && rs) o_ += "    ctx->pc = " + R(rs) + ";\n";
            if (hooks_ && hooks_->restore_escape && hooks_->restore_escape->count(pc))
                o_ += "    psx_restore_state_escape();\n";
            o_ += "    goto exit;\n    }\n";
            return;
        }
        std::string cond;
        switch (op) {
            case 1: cond = (rt & 1) ? "int32_t(" + R(rs) + ") >= 0" : "int32_t(" + R(rs) + ") < 0"; break;
            case 4: cond = rs == rt ? "true" : R(rs) + " == " + R(rt); break;
            case 5: cond = R(rs) + " != " + R(rt); break;
            case 6: cond = "int32_t(" + R(rs) + ") <= 0"; break;
            case 7: cond = "int32_t(" + R(rs) + ") > 0"; break;
            default: break;
        }
        // The interpreter decides every branch at a site, the unconditional
        // ones (B, BGEZ $zero, BGEZAL $zero) too: while widened a kept
        // branch is not taken.
        if (!bios_ && !t.conditional && op != 2 && op != 3 && branch_site_at(opt_.shard_sites, pc, w))
            t.conditional = true;
        if (!bios_ && t.conditional) cond = site_condition(pc, w, cond);
        if (t.conditional) o_ += "    const bool taken = " + cond + ";\n";
        if (t.call && !link_first) o_ += "    r[31] = " + hex(next) + "u;\n";
        flush_load();
        slot(pc + 4);
        flush_load();
        if (bios_ && t.call) o_ += "    r[31] = " + hex(next) + "u;\n";  // again: the slot may have written it
        if (!t.conditional) {
            if (!t.call && !go_in(t.target).empty())
                o_ += "    if (__builtin_expect(psx_gen_quick(cyc, fast), 1)) " + go_in(t.target) + "\n";
            o_ += "    psx_gen_transfer_gated(ctx, " + hex(t.target) + "u, &fast, &cyc);\n";
            if (t.call && opt_.call_out && !bios_ && !tail_)
                o_ += "    ctx->pc = " + hex(t.target) + "u;\n" + opt_.call_out(pc, t.target, resume_label(next));
            else if (t.call && !tail_)
                o_ += "    ctx->pc = " + hex(t.target) + "u;\n    goto exit;\n";
            else  // the tail calls no function: a call to one of its heads goes on there
                o_ += "    " + go(t.target) + "\n";
            o_ += "    }\n";
            return;
        }
        if (!t.call && !(hooks_ && next == hooks_->body_end) && (!go_in(t.target).empty() || !go_in(next).empty())) {
            const std::string a = go_in(t.target).empty() ? go(t.target) : go_in(t.target);
            const std::string b = go_in(next).empty() ? go(next) : go_in(next);
            o_ += "    if (__builtin_expect(psx_gen_quick(cyc, fast), 1)) { if (taken) " + a + " " + b + " }\n";
        }
        o_ += "    psx_gen_transfer_gated(ctx, taken ? " + hex(t.target) + "u : " + hex(next) + "u, &fast, &cyc);\n";
        if (t.call && opt_.call_out && !bios_ && !tail_)
            o_ += "    if (taken) {\n    ctx->pc = " + hex(t.target) + "u;\n" + opt_.call_out(pc, t.target, resume_label(next)) +
                  "    }\n";
        else if (t.call && !tail_)
            o_ += "    if (taken) { ctx->pc = " + hex(t.target) + "u; goto exit; }\n";
        else
            o_ += "    if (taken) " + go(t.target) + "\n";
        if (hooks_ && !t.call && next == hooks_->body_end) {
            // The body ends with the slot: the fall-through checks the next entry again.
            o_ += "    PSX_GEN_SYNC();\n    psx_gen_leave_to_gated(ctx, " + hex(next) + "u);\n    goto exit;\n";
        } else {
            o_ += "    " + go(next) + "\n";
        }
        o_ += "    }\n";
    }

    // A register jump that is no return (a switch's jump table, most
    // often) lands on one of the body's own blocks without the dispatcher:
    // the same transfer, then a local jump.
    // A register jump to one of the function's own blocks goes on there;
    // any other target leaves to the dispatcher.
    void local_jump_targets() {
        const std::set<uint32_t>& labels = alias_ ? alias_->blocks : f_.heads;
        // Keyed by the word index from the lowest label, as the tail's
        // resume switch: a jump table rather than a tree of compares.
        const uint32_t base = *labels.begin();
        o_ += "    goto exit;\nL_local_jump:\n";
        std::string quick;
        for (uint32_t k : labels)
            if (!go_in(k).empty()) quick += "        case " + std::to_string((k - base) / 4) + "u: " + go_in(k) + "\n";
        // A jump through a table goes by the index to the case the image's
        // word names, once the word it loaded is found to be that one.
        std::string by_index;
        for (const auto& [pc, site] : jt_sites_)
            for (size_t i = 0; i < site.targets.size(); ++i)
                if (!go_in(site.targets[i]).empty())
                    by_index += "        case " + std::to_string(site.first_key + i) + "u: if (local_target == " + hex(site.targets[i]) +
                                "u) " + go_in(site.targets[i]) + " break;\n";
        if (!quick.empty() && !by_index.empty())
            o_ += "    if (__builtin_expect(psx_gen_quick(cyc, fast), 1)) switch (jt_key) {\n" + by_index +
                  "        default: break;\n    }\n";
        if (!quick.empty())
            o_ += "    if (__builtin_expect(psx_gen_quick(cyc, fast), 1)) switch (psx_gen_tail_key(local_target, " + hex(base) +
                  "u)) {\n" + quick + "        default: break;\n    }\n";
        o_ += "    switch (psx_gen_tail_key(local_target, " + hex(base) + "u)) {\n";
        for (uint32_t k : labels)
            o_ += "        case " + std::to_string((k - base) / 4) + "u: psx_gen_transfer_gated(ctx, " + hex(k) +
                  "u, &fast, &cyc); " + go(k) + "\n";
        o_ += "        default: break;\n    }\n    PSX_GEN_SYNC();\n    psx_gen_leave_to_gated(ctx, local_target);\n"
              "    goto exit;\n";
    }

    void store(uint32_t pc, uint32_t w, int size, const std::string& value) {
        o_ += "    " + plain_step(w) + "\n";
        if (bios_ && size > 1)  // after the step, before any write
            o_ += "    if ((" + R(RS(w)) + " + " + simm(w) + ") & " + std::to_string(size - 1) + "u) { PSX_GEN_SYNC(); psx_unaligned_access(ctx, " +
                  R(RS(w)) + " + " + simm(w) + ", " + hex(pc) + "u); goto exit; }\n";
        o_ += "    psx_gen_store(ctx, " + hex(pc) + "u, " + R(RS(w)) + " + " + simm(w) + ", " + value + ", " +
              std::to_string(size) + "u, &cyc, &fast);\n";
    }

    std::string plain_step(uint32_t w) {
        const std::string s = "psx_gen_step_acc(ctx, " + mask_str(step_mask(w)) + ", " + (prev_plain_ ? "0" : "1") +
                              ", &cyc, fast);";
        prev_plain_ = true;
        return s;
    }

    void simple(uint32_t pc, uint32_t w) {
        const uint32_t op = w >> 26, rt = RT(w);
        const bool delayed = opt_.region.delayed_loads && op >= 0x20 && op <= 0x26 && rt != 0;
        uint32_t prev = pend_rt_;
        if (prev && (op == 0x22 || op == 0x26) && rt == prev) {
            flush_load();  // LWL/LWR merge into the value just loaded
            prev = 0;
        }
        pend_rt_ = 0;
        if (delayed) o_ += "    { const uint32_t ld_old = r[" + std::to_string(rt) + "];\n";
        simple_body(pc, w);
        // The slot's own write of the loaded register may win over the load.
        const bool lands = prev && !(opt_.region.slot_write_wins && dest_reg(w) == prev);
        if (delayed) {
            if (lands && prev != rt) o_ += "    r[" + std::to_string(prev) + "] = ld_val;\n";
            o_ += "    ld_val = r[" + std::to_string(rt) + "]; r[" + std::to_string(rt) + "] = ld_old; }\n";
            pend_rt_ = rt;
        } else if (lands) {
            o_ += "    r[" + std::to_string(prev) + "] = ld_val;\n";
        }
    }

    void simple_body(uint32_t pc, uint32_t w) {
        if (!bios_ && site_body(pc, w)) return;
        if (tail_) {
            const uint32_t op = w >> 26, fn = w & 0x3F;
            switch (tail_word(w)) {
                case TailWord::Undefined:
                case TailWord::BareLeave:  // in a delay slot: its step only
                    o_ += "    " + plain_step(w) + "\n";
                    return;
                case TailWord::Cop0Write:
                    // No check of its own: the next transfer's check sees the
                    // new SR or CAUSE, so `fast` must not keep the old answer.
                    o_ += "    " + plain_step(w) + " ctx->cop0[" + std::to_string(RD(w)) + "] = " + R(RT(w)) + ";\n";
                    o_ += "    fast = PSX_GEN_FAST_NOW();\n";
                    return;
                default: break;
            }
            // No overflow trap in the tail: ADD, SUB and ADDI compute as their unsigned forms.
            if (op == 0 && (fn == 0x20 || fn == 0x22)) return simple_body(pc, w | 1u);
            if (op == 0x08) return simple_body(pc, w | (1u << 26));
        }
        if (is_plain(w) && decodes(w)) return simple_inner(pc, w);
        const uint32_t op = w >> 26, fn = w & 0x3F;
        const bool acc_aware = (op == 0x28 || op == 0x29 || op == 0x2B) ||
                               (op == 0 && (fn == 0x10 || fn == 0x12 || (fn >= 0x18 && fn <= 0x1B)));
        if ((op >= 0x20 && op <= 0x26) || acc_aware) {
            // Loads, stores and the multiply/divide unit charge into the
            // accumulator and sync where they reach the clock.
            simple_inner(pc, w);
            // The multiply/divide unit and stores leave no load pending.
            if (!(op == 0 && ((fn >= 0x10 && fn <= 0x13) || (fn >= 0x18 && fn <= 0x1B))) && !(op >= 0x28 && op <= 0x2B))
                prev_plain_ = false;
            return;
        }
        o_ += "    PSX_GEN_SYNC();\n";
        prev_plain_ = false;
        simple_inner(pc, w);
        o_ += "    fast = PSX_GEN_FAST_NOW();\n";
        prev_plain_ = false;
    }

    // A configured widescreen site (false: none at pc). Loads and stores
    // keep their timing and pass the value through the runtime's function;
    // the others are decided by site_inner.
    bool site_body(uint32_t pc, uint32_t w) {
        const ShardSite* site = shard_site_at(opt_.shard_sites, pc, w);
        if (!site || (tail_ && (tail_word(w) == TailWord::Undefined || tail_word(w) == TailWord::BareLeave)))
            return false;
        switch (site->kind) {
            case ShardSite::PlaneNx:
            case ShardSite::XclipBound:
                load_value_ = std::string(site->kind == ShardSite::PlaneNx ? "psx_ws_plane_nx" : "psx_ws_xclip_bound") +
                              "(int(v))";
                simple_inner(pc, w);
                load_value_.clear();
                prev_plain_ = false;
                return true;
            case ShardSite::ClipEdge: {
                // The loaded value as the instruction extends it.
                const uint32_t op = w >> 26;
                load_value_ = std::string("psx_ws_rule_clip_edge_x(psx_ws_x_margin(), ") +
                              (op == 0x21 ? "int(int16_t(v))" : "int(v)") + ", " + std::to_string(site->a) + ")";
                simple_inner(pc, w);
                load_value_.clear();
                prev_plain_ = false;
                return true;
            }
            case ShardSite::BackdropX:
                store(pc, w, 2, "uint32_t(psx_ws_backdrop_x(int(" + R(RT(w)) + " & 0xFFFFu)))");
                return true;
            default: break;
        }
        o_ += "    PSX_GEN_SYNC();\n";
        prev_plain_ = false;
        site_inner(pc, w, *site);
        o_ += "    fast = PSX_GEN_FAST_NOW();\n";
        prev_plain_ = false;
        return true;
    }

    // A configured widescreen site: the runtime's function gives the
    // destination's value from the instruction's own result or operands.
    void site_inner(uint32_t pc, uint32_t w, const ShardSite& site) {
        const uint32_t op = w >> 26, rs = RS(w), rt = RT(w);
        const bool special = op == 0;
        const uint32_t dst = special ? RD(w) : rt;
        const bool is_signed = special ? (w & 0x3F) == 0x2A : op == 0x0A;
        const std::string b = special ? R(rt) : std::string(simm(w));
        const std::string plain = is_signed ? "int(int32_t(" + R(rs) + ") < int32_t(" + b + "))"
                                            : "int(" + R(rs) + " < uint32_t(" + b + "))";
        const std::string M = "psx_ws_x_margin()", vs = "int(" + R(rs) + ")";
        const std::string activation = "psx_ws_rule_activation(" + M + ", " + std::to_string(site.a) + ")";
        const uint32_t imm16 = w & 0xFFFF;
        std::string v;
        switch (site.kind) {
            case ShardSite::Cone:
                v = "psx_ws_aspect_cone_result(" + hex(pc) + "u, " + plain + ", " + R(site.regs[0]) + ", int16_t(" +
                    R(site.regs[1]) + "), int16_t(" + R(site.regs[2]) + "), int16_t(" + R(site.regs[3]) + "))";
                break;
            case ShardSite::Keep: v = "psx_ws_cull_keep_result(" + plain + ", " + std::to_string(site.a) + ")"; break;
            case ShardSite::Scale: {
                const std::string half = std::to_string(site.b);
                const std::string l = site.a ? R(rs) : "uint32_t(psx_ws_cull_scale(int(" + R(rs) + "), " + half + "))";
                const std::string r = site.a ? "uint32_t(psx_ws_cull_scale(int(" + R(rt) + "), " + half + "))" : R(rt);
                v = is_signed ? "int(int32_t(" + l + ") < int32_t(" + r + "))" : "int(" + l + " < " + r + ")";
                break;
            }
            case ShardSite::Angle: v = "psx_ws_angle_widen(int16_t(" + hex(w & 0xFFFF) + "u))"; break;
            case ShardSite::PackedX: v = "psx_gen_ws_packed_x(" + R(rs) + ", " + R(rt) + ")"; break;
            case ShardSite::Depth: {
                const std::string bound = "psx_ws_depth_bound(" + std::to_string(int16_t(w & 0xFFFF)) + ")";
                v = is_signed ? "int(int32_t(" + R(rs) + ") < " + bound + ")"
                              : "int(" + R(rs) + " < uint32_t(" + bound + "))";
                break;
            }
            case ShardSite::SignedXBound:
                // ORI takes the raw immediate, ADDIU the signed one; LUI's is a 16.16 bound.
                v = op == 0x0F ? "psx_ws_player_x_bound(int(" + hex((w & 0xFFFF) << 16) + "u))"
                    : op == 0x0D ? "psx_ws_screen_x_bound(" + std::to_string(w & 0xFFFF) + ")"
                                 : "psx_ws_screen_x_bound(" + std::to_string(int16_t(w & 0xFFFF)) + ")";
                break;
            case ShardSite::BackdropValue: {
                // The bound added to the quotient; a move's source is its one nonzero register.
                const std::string operand = special ? R(rt ? rt : rs) : R(rs) + " + " + simm(w);
                v = "psx_ws_backdrop_value(int(" + operand + "), " + std::to_string(site.a) + ", " +
                    std::to_string(site.b) + ")";
                break;
            }
            case ShardSite::Slti: v = "psx_ws_rule_slti(" + M + ", " + vs + ", " + std::to_string(imm16) + ")"; break;
            case ShardSite::SltiLower: v = "psx_ws_rule_slti_lower(" + M + ", " + vs + ", " + hex(w) + "u)"; break;
            case ShardSite::AutoCull:
                v = std::string(op == 0x0A ? "psx_ws_rule_slti(" : "psx_ws_rule_sltiu(") + M + ", " + vs + ", " +
                    std::to_string(imm16) + ")";
                break;
            case ShardSite::ScreenX:
                // LUI of a 16.16 bound, SLTI of a 16.16 x against 0, SLTIU and SLTU bands.
                v = op == 0x0F   ? "psx_ws_rule_lui_hi(" + M + ", " + hex(w) + "u)"
                    : op == 0x0A ? "psx_ws_rule_bltz_hi(" + M + ", " + vs + ")"
                    : op == 0x0B ? "psx_ws_rule_sltiu(" + M + ", " + vs + ", " + std::to_string(imm16) + ")"
                                 : "psx_ws_rule_sltu_band(" + M + ", " + R(rs) + ", " + R(rt) + ")";
                break;
            case ShardSite::Vxrange: v = "psx_ws_rule_vxrange(" + M + ", " + vs + ", " + hex(w) + "u)"; break;
            case ShardSite::Range:
                v = "int(" + R(rs) + " < uint32_t(" + std::to_string(int16_t(imm16)) + " + 2 * " + activation + "))";
                break;
            case ShardSite::BiasLower:
            case ShardSite::Bias:
                v = R(rs) + " + " + simm(w) + (site.kind == ShardSite::Bias ? " + " : " - ") + "uint32_t(" + activation + ")";
                break;
            case ShardSite::Negsub: v = "0u - (uint32_t(" + M + ") + " + R(rt) + ")"; break;
            case ShardSite::Sxy: {
                const uint32_t vertex = site.regs[0];
                v = "psx_ws_rule_sxy_and(" + M + ", " + (vertex == rs ? R(rt) : R(rs)) + ", " + R(vertex) + ")";
                break;
            }
            case ShardSite::PlaneNx:  // loads and stores: site_body
            case ShardSite::XclipBound:
            case ShardSite::ClipEdge:
            case ShardSite::BackdropX:
            case ShardSite::SpriteTag:
            default: v = plain; break;  // branches: site_condition
        }
        // ADDI and SUB trap on overflow before any site changes their result
        // (not in the tail, where they compute as their unsigned forms).
        const bool traps = !tail_ && (op == 0x08 || (special && (w & 0x3F) == 0x22));
        if (traps) {
            o_ += "    psx_cyc_step(ctx, " + mask_str(step_mask(w)) + "); { int32_t ov; if (" +
                  (op == 0x08 ? "__builtin_add_overflow(int32_t(" + R(rs) + "), int32_t(" + simm(w) + "), &ov)"
                              : "__builtin_sub_overflow(int32_t(" + R(rs) + "), int32_t(" + R(rt) + "), &ov)") +
                  ") { ctx->pc = " + hex(pc) + "u; psx_arith_overflow(ctx); goto exit; } }";
        } else {
            o_ += "    " + plain_step(w);
        }
        o_ += dst ? " r[" + std::to_string(dst) + "] = uint32_t(" + v + ");\n" : " (void)" + v + ";\n";
    }

    void simple_inner(uint32_t pc, uint32_t w) {
        const uint32_t op = w >> 26, rs = RS(w), rt = RT(w), rd = RD(w), sa = SA(w);
        const std::string m = mask_str(step_mask(w));
        const std::string step = "    psx_cyc_step(ctx, " + m + ");";
        auto alu = [&](uint32_t dst, const std::string& expr, const std::string& before = std::string()) {
            o_ += "    " + plain_step(w) + before;
            if (dst) o_ += " r[" + std::to_string(dst) + "] = " + expr + ";";
            o_ += "\n";
        };
        auto reserved = [&]() {
            o_ += "    psx_gen_reserved_instruction(ctx, " + hex(pc) + "u);\n    goto exit;\n";
        };
        // The interpreter's instruction: a word it refuses ends the call
        // there, as interpreted (the pc field of a shard's function still
        // holds the entry the loader called it at, which would run it again).
        auto interp = [&]() {
            o_ += "    { uint32_t np; ctx->pc = 0; if (exec_one_fetched(ctx, " + hex(pc) + "u, " + hex(w) +
                  "u, &np)) goto exit; }\n";
        };
        const std::string A = R(rs) + " + " + simm(w);
        // A timed load from the computed address; `value` makes the register's value of v.
        auto load = [&](const char* type, const char* fn, const std::string& value) {
            o_ += std::string("    { const ") + type + " v = " + fn + "(ctx, " + A + ", " + std::to_string(rt) + "u, " + m +
                  ", &cyc, &fast);";
            if (rt)
                o_ += " r[" + std::to_string(rt) + "] = " +
                      (load_value_.empty() ? value : "uint32_t(" + load_value_ + ")") + ";";
            o_ += " (void)v; }\n";
        };
        if (!decodes(w)) return reserved();
        if (bios_ && (op == 0x21 || op == 0x25 || op == 0x23)) {
            const int align = op == 0x23 ? 3 : 1;
            o_ += "    if ((" + A + ") & " + std::to_string(align) + "u) { PSX_GEN_SYNC(); psx_unaligned_access(ctx, " + A + ", " +
                  hex(pc) + "u); goto exit; }\n";
        }
        if (op == 0) {
            switch (w & 0x3F) {
                case 0x00: return alu(rd, R(rt) + " << " + std::to_string(sa));
                case 0x02: return alu(rd, R(rt) + " >> " + std::to_string(sa));
                case 0x03: return alu(rd, "uint32_t(int32_t(" + R(rt) + ") >> " + std::to_string(sa) + ")");
                case 0x04: return alu(rd, R(rt) + " << (" + R(rs) + " & 31)");
                case 0x06: return alu(rd, R(rt) + " >> (" + R(rs) + " & 31)");
                case 0x07: return alu(rd, "uint32_t(int32_t(" + R(rt) + ") >> (" + R(rs) + " & 31))");
                case 0x0C: {
                    // The tail passes the word's code field.
                    const int how = tail_ ? 0 : opt_.region.syscall_arg;
                    const uint32_t code = how == 0 ? (w >> 6) & 0xFFFFF : 0;
                    const std::string arg = how == 2 ? "r[2]" : hex(code) + "u";
                    o_ += step + "\n";
                    // EPC names the SYSCALL itself; an exception it raised
                    // continues wherever the handler left the pc.
                    o_ += "    ctx->pc = " + hex(pc) + "u;\n";
                    if (bios_) {
                        o_ += "    if (psx_syscall(ctx, " + arg + ")) goto exit;\n    ctx->pc = 0;\n";
                        return;
                    }
                    o_ += "    if (psx_syscall(ctx, " + arg + ")) goto exit;\n";
                    return;
                }
                case 0x0D:
                    o_ += step + "\n    psx_break(ctx, " + hex((w >> 6) & 0xFFFFF) + "u, " + hex(pc) +
                          "u);\n    goto exit;\n";
                    return;
                case 0x10: o_ += "    " + plain_step(w) + " psx_gen_muldiv_stall(ctx, &cyc, &fast);"; if (rd) o_ += " r[" + std::to_string(rd) + "] = ctx->hi;"; o_ += "\n"; return;
                case 0x11: o_ += "    " + plain_step(w) + " ctx->hi = " + R(rs) + ";\n"; return;
                case 0x12: o_ += "    " + plain_step(w) + " psx_gen_muldiv_stall(ctx, &cyc, &fast);"; if (rd) o_ += " r[" + std::to_string(rd) + "] = ctx->lo;"; o_ += "\n"; return;
                case 0x13: o_ += "    " + plain_step(w) + " ctx->lo = " + R(rs) + ";\n"; return;
                case 0x18:
                    o_ += "    " + plain_step(w) + " { const int64_t p = int64_t(int32_t(" + R(rs) + ")) * int32_t(" + R(rt) +
                          "); ctx->hi = uint32_t(uint64_t(p) >> 32); ctx->lo = uint32_t(p); psx_gen_muldiv_set(ctx, "
                          "psx_gen_mult_latency(uint32_t(int32_t(" + R(rs) + ") ^ (int32_t(" + R(rs) +
                          ") >> 31))), &cyc, &fast); }\n";
                    return;
                case 0x19:
                    o_ += "    " + plain_step(w) + " { const uint64_t p = uint64_t(" + R(rs) + ") * " + R(rt) +
                          "; ctx->hi = uint32_t(p >> 32); ctx->lo = uint32_t(p); psx_gen_muldiv_set(ctx, "
                          "psx_gen_mult_latency(" + R(rs) + "), &cyc, &fast); }\n";
                    return;
                case 0x1A:
                    // By r0 the quotient is known: no division is written (the
                    // compiler refuses one by a constant 0, even a dead one).
                    if (rt == 0) {
                        o_ += "    " + plain_step(w) + " { const int32_t n = int32_t(" + R(rs) +
                              "); ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u; ctx->hi = uint32_t(n); psx_gen_muldiv_set(ctx, 37u, &cyc, &fast); }\n";
                        return;
                    }
                    o_ += "    " + plain_step(w) + " { const int32_t n = int32_t(" + R(rs) + "), d = int32_t(" + R(rt) +
                          "); if (d == 0) { ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u; ctx->hi = uint32_t(n); } "
                          "else if (uint32_t(n) == 0x80000000u && d == -1) { ctx->lo = 0x80000000u; ctx->hi = 0; } "
                          "else { ctx->lo = uint32_t(n / d); ctx->hi = uint32_t(n % d); } psx_gen_muldiv_set(ctx, 37u, &cyc, &fast); }\n";
                    return;
                case 0x1B:
                    if (rt == 0) {
                        o_ += "    " + plain_step(w) + " { ctx->lo = 0xFFFFFFFFu; ctx->hi = " + R(rs) +
                              "; psx_gen_muldiv_set(ctx, 37u, &cyc, &fast); }\n";
                        return;
                    }
                    o_ += "    " + plain_step(w) + " { const uint32_t n = " + R(rs) + ", d = " + R(rt) +
                          "; if (d == 0) { ctx->lo = 0xFFFFFFFFu; ctx->hi = n; } else { ctx->lo = n / d; ctx->hi = n "
                          "% d; } psx_gen_muldiv_set(ctx, 37u, &cyc, &fast); }\n";
                    return;
                case 0x20:
                case 0x22: {
                    const std::string e = op == 0 && (w & 0x3F) == 0x20 ? R(rs) + " + " + R(rt) : R(rs) + " - " + R(rt);
                    const std::string ov = (w & 0x3F) == 0x20 ? "__builtin_add_overflow" : "__builtin_sub_overflow";
                    o_ += step + " { int32_t v; if (" + ov + "(int32_t(" + R(rs) + "), int32_t(" + R(rt) +
                          "), &v)) { ctx->pc = " + hex(pc) + "u; psx_arith_overflow(ctx); goto exit; }";
                    if (rd) o_ += " r[" + std::to_string(rd) + "] = uint32_t(v);";
                    o_ += " }\n";
                    (void)e;
                    return;
                }
                case 0x21: {
                    // The index of a jump through a table, kept for the
                    // jump: the case is known before the table's word is.
                    const auto jt = jt_sites_.find(pc);
                    if (jt == jt_sites_.end()) return alu(rd, R(rs) + " + " + R(rt));
                    return alu(rd, R(rs) + " + " + R(rt),
                               " jt_key = (" + R(jt->second.index_reg) + " >> 2)" +
                                   (jt->second.first_key ? " + " + hex(jt->second.first_key) + "u" : std::string()) + ";");
                }
                case 0x23: return alu(rd, R(rs) + " - " + R(rt));
                case 0x24: return alu(rd, R(rs) + " & " + R(rt));
                case 0x25: return alu(rd, R(rs) + " | " + R(rt));
                case 0x26: return alu(rd, R(rs) + " ^ " + R(rt));
                case 0x27: return alu(rd, "~(" + R(rs) + " | " + R(rt) + ")");
                case 0x2A: return alu(rd, "uint32_t(int32_t(" + R(rs) + ") < int32_t(" + R(rt) + "))");
                case 0x2B: return alu(rd, "uint32_t(" + R(rs) + " < " + R(rt) + ")");
                default: return reserved();
            }
        }
        switch (op) {
            case 0x08:
                o_ += step + " { int32_t v; if (__builtin_add_overflow(int32_t(" + R(rs) + "), int32_t(" + simm(w) +
                      "), &v)) { ctx->pc = " + hex(pc) + "u; psx_arith_overflow(ctx); goto exit; }";
                if (rt) o_ += " r[" + std::to_string(rt) + "] = uint32_t(v);";
                o_ += " }\n";
                return;
            case 0x09: return alu(rt, R(rs) + " + " + simm(w));
            case 0x0A: return alu(rt, "uint32_t(int32_t(" + R(rs) + ") < int32_t(" + simm(w) + "))");
            case 0x0B: return alu(rt, "uint32_t(" + R(rs) + " < " + simm(w) + ")");
            case 0x0C: return alu(rt, R(rs) + " & " + uimm(w));
            case 0x0D: return alu(rt, R(rs) + " | " + uimm(w));
            case 0x0E: return alu(rt, R(rs) + " ^ " + uimm(w));
            case 0x0F: return alu(rt, hex((w & 0xFFFF) << 16) + "u");
            case 0x10: {
                const uint32_t k = rs;
                if (k == 0 || k == 2) {
                    o_ += step + " psx_gen_mfc0(ctx, " + std::to_string(rt) + "u, " + std::to_string(rd) + "u);\n";
                } else if (k == 4 || k == 6) {
                    o_ += step + "\n";
                    if (rd == 13)
                        o_ += "    ctx->cop0[13] = (ctx->cop0[13] & ~0x300u) | (" + R(rt) + " & 0x300u);\n";
                    else
                        o_ += "    ctx->cop0[" + std::to_string(rd) + "] = " + R(rt) + ";\n";
                    if (!bios_ && (rd == 12 || rd == 13)) {
                        // Unmasking a pending interrupt takes it before the next
                        // instruction, which the handler returns to.
                        o_ += "    if ((ctx->cop0[12] & ctx->cop0[13] & 0x300u) && (ctx->cop0[12] & 1u)) {\n";
                        o_ += "        ctx->pc = " + hex(pc + 4) + "u; psx_check_interrupts_at(ctx, " + hex(pc + 4) + "u);\n";
                        o_ += "        if (ctx->pc != " + hex(pc + 4) + "u) goto exit;\n";
                        o_ += "        ctx->pc = 0;\n    }\n";
                    }
                } else if (opt_.region.rfe_clears_old) {
                    o_ += step + " ctx->cop0[12] = (ctx->cop0[12] & ~0x3Fu) | ((ctx->cop0[12] >> 2) & 0xFu); psx_rfe_mark_escape();\n";
                } else {
                    o_ += step + " psx_gen_rfe(ctx);\n";
                }
                return;
            }
            case 0x12: case 0x32: case 0x3A: return interp();
            case 0x20: return load("uint32_t", "psx_gen_lb", "uint32_t(int32_t(int8_t(v)))");
            case 0x24: return load("uint32_t", "psx_gen_lb", "v & 0xFFu");
            case 0x21: return load("uint16_t", "psx_gen_lh", "uint32_t(int32_t(int16_t(v)))");
            case 0x25: return load("uint16_t", "psx_gen_lh", "v");
            case 0x23: return load("uint32_t", "psx_gen_lw", "v");
            case 0x22: case 0x26:
                o_ += "    { const uint32_t a = " + A + "; const uint32_t v = psx_gen_lw(ctx, a & ~3u, " +
                      std::to_string(rt) + "u, " + m + ", &cyc, &fast);";
                if (rt) o_ += " r[" + std::to_string(rt) + "] = " + (op == 0x22 ? "psx_gen_lwl" : "psx_gen_lwr") +
                              "(r[" + std::to_string(rt) + "], v, a);";
                o_ += " (void)v; }\n";
                return;
            case 0x28: return store(pc, w, 1, R(rt));
            case 0x29: return store(pc, w, 2, R(rt));
            case 0x2B: return store(pc, w, 4, R(rt));
            case 0x2A: case 0x2E:
                o_ += step + " " + (op == 0x2A ? "psx_gen_swl" : "psx_gen_swr") + "(ctx, " + A + ", " + R(rt) +
                      ", " + hex(pc) + "u);\n";
                return;
            default: return reserved();
        }
    }

    const GuestImage& img_;
    const Discovery& d_;
    const Function& f_;
    bool tail_;
    const EmitOptions& opt_;
    std::string& o_;
    bool bios_ = false;
    std::string name_;
    const BiosHooks* hooks_ = nullptr;
    const AliasBody* alias_ = nullptr;
    std::map<uint32_t, JumpTableSite> jt_sites_;  // by the pc of their addu
    uint32_t piece_of_ = 0;  // a tail piece: the tail's entry
    uint32_t pend_rt_ = 0;  // register whose delayed load value waits in ld_val
    bool prev_plain_ = false;  // the last instruction was a plain step (its commit left no load pending)
    bool local_jumps_ = false;  // a register jump went to the shared in-function switch
    std::string load_value_;  // a load site: the register's value made of the loaded v
};

}  // namespace

void write_function(const GuestImage& img, const Discovery& d, const Function& f, const FunctionStyle& style,
                    const EmitOptions& opt, std::string& out) {
    FunctionWriter w(img, d, f, style.tail, opt, out);
    if (style.bios) w.set_bios(style.name, style.hooks);
    if (style.alias) w.set_alias(style.alias);
    if (style.piece_of) w.set_piece(style.name, style.piece_of);
    w.write();
}

}  // namespace psx_codegen
