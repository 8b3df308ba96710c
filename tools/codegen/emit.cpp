#include "emit.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace psx_codegen {

namespace {

uint32_t RS(uint32_t w) { return (w >> 21) & 31; }
uint32_t RT(uint32_t w) { return (w >> 16) & 31; }
uint32_t RD(uint32_t w) { return (w >> 11) & 31; }
uint32_t SA(uint32_t w) { return (w >> 6) & 31; }

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}
std::string h8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}
std::string simm(uint32_t w) {
    const int32_t i = int16_t(w & 0xFFFF);
    char b[24];
    std::snprintf(b, sizeof b, "0x%08Xu", uint32_t(i));
    return b;
}
std::string uimm(uint32_t w) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%04Xu", w & 0xFFFF);
    return b;
}
std::string R(uint32_t n) { return n == 0 ? std::string("0u") : "r[" + std::to_string(n) + "]"; }
std::string mask_str(uint32_t m) { return hex(m & ~1u) + "u"; }

uint32_t bit(uint32_t a, uint32_t b = 0, uint32_t c = 0) { return ((1u << a) | (1u << b) | (1u << c)) & ~1u; }

}  // namespace

uint32_t step_mask(uint32_t w) {
    const uint32_t op = w >> 26, rs = RS(w), rt = RT(w), rd = RD(w);
    if (op == 0) {
        const uint32_t f = w & 0x3F;
        switch (f) {
            case 0: case 2: case 3: return bit(rt, rd);
            case 4: case 6: case 7: return bit(rs, rt, rd);
            case 8: case 9: return bit(rs, rd);
            case 0x10: case 0x12: return bit(rd);
            case 0x11: case 0x13: return bit(rs);
            case 0x18: case 0x19: case 0x1A: case 0x1B: return bit(rs, rt);
            case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
            case 0x2A: case 0x2B: return bit(rs, rt, rd);
            default: return 0;
        }
    }
    switch (op) {
        case 1: return bit(rs, (rt & 16) ? 31 : 0);
        case 3: return bit(31);
        case 4: case 5: return bit(rs, rt);
        case 6: case 7: return bit(rs);
        case 8: case 9: case 0xA: case 0xB: case 0xC: case 0xD: case 0xE: return bit(rs, rt);
        case 0xF: return bit(rt);
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: return bit(rs);
        case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E: return bit(rs, rt);
        default: return 0;
    }
}

namespace {

// Whether a word is an instruction the R3000A executes.
bool decodes(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op == 0) {
        const uint32_t f = w & 0x3F;
        return f == 0 || f == 2 || f == 3 || f == 4 || f == 6 || f == 7 || f == 8 || f == 9 || f == 0xC ||
               f == 0xD || (f >= 0x10 && f <= 0x13) || (f >= 0x18 && f <= 0x1B) || (f >= 0x20 && f <= 0x27) ||
               f == 0x2A || f == 0x2B;
    }
    if (op == 1) {
        const uint32_t rt = RT(w);
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    if (op >= 2 && op <= 0xF) return true;
    if (op == 0x10) {
        const uint32_t rs = RS(w);
        return rs == 0 || rs == 2 || rs == 4 || rs == 6 || (rs == 16 && (w & 0x3F) == 0x10);
    }
    if (op == 0x12) return true;
    if (op >= 0x20 && op <= 0x26) return true;
    if (op == 0x28 || op == 0x29 || op == 0x2A || op == 0x2B || op == 0x2E || op == 0x32 || op == 0x3A) return true;
    return false;
}

// Instructions that only compute on registers: their cycle step can charge
// into the function's local accumulator.
bool is_plain(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op == 0) {
        const uint32_t f = w & 0x3F;
        return f == 0 || f == 2 || f == 3 || f == 4 || f == 6 || f == 7 || f == 0x11 || f == 0x13 || f == 0x21 ||
               (f >= 0x23 && f <= 0x27) || f == 0x2A || f == 0x2B;
    }
    return op == 9 || (op >= 0xA && op <= 0xF);
}

class FunctionWriter {
public:
    FunctionWriter(const GuestImage& img, const Discovery& d, const Function& f, bool tail, const EmitOptions& opt,
                   std::string& out)
        : img_(img), d_(d), f_(f), tail_(tail), opt_(opt), o_(out) {}
    // BIOS code: named by its key, no slice checks, alignment checks,
    // fall-through through the dispatcher.
    void set_bios(const std::string& name) {
        bios_ = true;
        name_ = name;
    }

    void write() {
        const std::string name = bios_ ? name_ : "func_" + h8(f_.start);
        const size_t begin = o_.size();
        o_ += "void " + name + "(CPUState* ctx) {\n";
        o_ += "    uint32_t* const r = ctx->r;\n";
        o_ += "    (void)r;\n";
        o_ += "    PSX_GEN_ENTER();\n";
        if (bios_) o_ += "    g_psx_last_fn_entry = " + hex(f_.start & 0x1FFFFFFFu) + "u;\n";
        o_ += "    uint32_t cyc = 0;\n    int fast = PSX_GEN_FAST_NOW();\n";
        o_ += "    unsigned ra = 0;\n    uint8_t rv = 0;\n    (void)ra;\n    (void)rv;\n";
        if (opt_.region.delayed_loads) o_ += "    uint32_t ld_val = 0;\n    (void)ld_val;\n";
        if (tail_ && f_.heads.size() > 1) {
            // One slot per word from the first resume head on: the key is the
            // word index, and every other pc (misaligned, below, beyond) maps
            // past the last slot.
            const uint32_t base = *std::next(f_.heads.begin());
            o_ += "    switch (psx_gen_tail_key(psx_gen_take_resume(ctx), " + hex(base) + "u)) {\n";
            for (uint32_t h : f_.heads)
                if (h != f_.start) o_ += "        case " + std::to_string((h - base) / 4) + "u: goto L_" + h8(h) + ";\n";
            o_ += "        default: break;\n    }\n";
        } else if (f_.heads.size() > 1) {
            o_ += "    switch (psx_gen_take_resume(ctx)) {\n";
            for (uint32_t h : f_.heads)
                if (h != f_.start) o_ += "        case " + hex(h) + "u: goto L_" + h8(h) + ";\n";
            o_ += "        default: break;\n    }\n";
        }
        if (!bios_) o_ += "    g_psx_last_fn_entry = " + hex(f_.start) + "u;\n";
        uint32_t w = f_.start;
        bool first = true;
        while (w <= f_.last) {
            const bool is_head = f_.heads.count(w) != 0;
            if (is_head) flush_load();  // other ways into the head carry no pending load
            if (is_head) head(w, first);
            first = false;
            if (is_head || !(w & 15) || uncached(w)) fetch(w);
            const uint32_t word = img_.at(w);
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
            simple(w, word);
            if (tail_ && !decodes(word)) {
                // The word after a reserved word counts as its delay slot.
                w += 4;
                if (!f_.heads.count(w)) w += 4;
                continue;
            }
            if (w == f_.last) fall_through(w + 4);
            w += 4;
        }
        o_ += "exit:\n    PSX_GEN_SYNC();\n    psx_gen_exit();\n}\n\n";
        o_.replace(begin, std::string::npos, shadow_runs(o_.substr(begin)));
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
            const std::string rest = l.substr(p + kNoCommit.size());
            if (rest.find("psx_") != std::string::npos || rest.find("goto") != std::string::npos ||
                rest.find('{') != std::string::npos || rest.find("ctx->") != std::string::npos)
                return false;
            *mask_end = p;
            return true;
        };
        static const std::string kFetch = "    psx_gen_fetch_acc(ctx, ";
        auto fetch = [&](const std::string& l) { return l.compare(0, kFetch.size(), kFetch) == 0; };
        // A committing step may open a run: it runs through memory, then the run reads the state it left.
        auto opener = [&](const std::string& l) {
            std::string t = l;
            const size_t p = t.find("u, 1, &cyc, fast);");
            if (p == std::string::npos) return false;
            t.replace(p, 18, kNoCommit);
            size_t m = 0;
            return run_step(t, &m);
        };
        auto pure = [&](const std::string& l) { return fetch(l) || l == "    {" || l.compare(0, 24, "    const bool taken = r") == 0 ||
                                                      l.compare(0, 24, "    const bool taken = i") == 0 ||
                                                      l.compare(0, 24, "    const bool taken = 0") == 0; };
        std::vector<std::string> lines;
        for (size_t a = 0; a < text.size();) {
            const size_t e = text.find('\n', a);
            const size_t end = e == std::string::npos ? text.size() : e;
            lines.push_back(text.substr(a, end - a));
            a = end + 1;
        }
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
            if (steps < 2) {
                out += lines[i] + "\n";
                ++i;
                continue;
            }
            if (open_commit) {
                // The committing step hands the run the state it just made.
                const std::string& l = lines[i];
                const size_t p = l.find("u, 1, &cyc, fast);");
                out += "    psx_gen_step_open(ctx, " + l.substr(kStep.size(), p - kStep.size()) + "u, &cyc, fast, &ra, &rv);" +
                       l.substr(p + 18) + "\n";
            } else {
                out += "    psx_gen_run_open(ctx, &ra, &rv);\n";
            }
            // Nothing inside a run sets a shadow again (no commit, no load),
            // so a register cleared by an earlier step of the run stays
            // clear: later steps leave it out of their masks. A fetch that
            // misses runs out of line, so it forgets what was cleared.
            uint32_t cleared = 0;
            for (size_t k = open_commit ? i + 1 : i; k < j; ++k) {
                if (fetch(lines[k])) {
                    cleared = 0;
                    out += "    psx_gen_fetch_acc(ctx, " + lines[k].substr(kFetch.size(), lines[k].size() - kFetch.size() - 15) +
                           ", &cyc, &fast, &ra, &rv);\n";
                } else if (run_step(lines[k], &m)) {
                    const uint32_t mask = uint32_t(std::stoul(lines[k].substr(kStep.size(), m - kStep.size()), nullptr, 16));
                    out += "    psx_gen_step_run(ctx, " + mask_str(mask & ~cleared) +
                           ", &cyc, ra, &rv);" + lines[k].substr(m + kNoCommit.size()) + "\n";
                    cleared |= mask;
                } else {
                    out += lines[k] + "\n";
                }
            }
            // A load right after the run (across a fetch, which keeps the
            // run's state) takes the shadow from the locals.
            auto load = [&](size_t k) {
                return k < lines.size() && (lines[k].starts_with("    { const uint32_t v = psx_gen_l") ||
                                            lines[k].starts_with("    { const uint16_t v = psx_gen_l"));
            };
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
            o_ += "    if (__builtin_expect(g_psx_precise_slice, 0)) {\n        PSX_GEN_SYNC();\n";
            o_ += "        if (psx_gen_block_head(ctx, " + hex(h) + "u, " + std::to_string(block_words(h)) +
                  ")) goto exit;\n        fast = PSX_GEN_FAST_NOW();\n    }\n";
        }
        prev_plain_ = false;
    }

    void fetch(uint32_t pc) { o_ += "    psx_gen_fetch_acc(ctx, " + hex(pc) + "u, &cyc, &fast);\n"; }

    // Leaves for `target`: a local jump when it is one of this function's
    // block heads, else a hand-over to the dispatcher.
    std::string go(uint32_t target) const {
        if (f_.heads.count(target)) {
            if (target == f_.start) return "goto L_entry_" + h8(target) + ";";
            return "goto L_" + h8(target) + ";";
        }
        return "{ ctx->pc = " + hex(target) + "u; goto exit; }";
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
        if (decode_transfer(pc, w).is) {
            // A control word in a delay slot runs only its step.
            if (!(pc & 15) || uncached(pc)) fetch(pc);
            o_ += "    " + plain_step(w) + "\n";
            return;
        }
        if (!(pc & 15) || uncached(pc)) fetch(pc);
        simple(pc, w);
    }

    void transfer(uint32_t pc, uint32_t w, const Transfer& t) {
        const uint32_t op = w >> 26, rs = RS(w), rt = RT(w), rd = RD(w);
        const uint32_t next = pc + 8;
        o_ += "    {\n";
        o_ += "    " + plain_step(w) + "\n";
        if (t.reg_jump) {
            const bool before = opt_.region.jr_target_before_slot;
            if (before) o_ += "    const uint32_t target = " + R(rs) + ";\n";
            if (t.call && rd) o_ += "    r[" + std::to_string(rd) + "] = " + hex(next) + "u;\n";
            flush_load();
            slot(pc + 4);
            flush_load();
            if (!before) o_ += "    const uint32_t target = " + R(rs) + ";\n";
            o_ += "    PSX_GEN_SYNC();\n";
            o_ += "    psx_gen_leave_to_gated(ctx, target);\n    goto exit;\n    }\n";
            return;
        }
        std::string cond;
        switch (op) {
            case 1: cond = (rt & 1) ? "int32_t(" + R(rs) + ") >= 0" : "int32_t(" + R(rs) + ") < 0"; break;
            case 4: cond = R(rs) + " == " + R(rt); break;
            case 5: cond = R(rs) + " != " + R(rt); break;
            case 6: cond = "int32_t(" + R(rs) + ") <= 0"; break;
            case 7: cond = "int32_t(" + R(rs) + ") > 0"; break;
            default: break;
        }
        if (t.conditional) o_ += "    const bool taken = " + cond + ";\n";
        if (t.call) o_ += "    r[31] = " + hex(next) + "u;\n";
        flush_load();
        slot(pc + 4);
        flush_load();
        o_ += "    PSX_GEN_SYNC();\n";
        if (!t.conditional) {
            o_ += "    psx_gen_transfer_gated(ctx, " + hex(t.target) + "u, &fast);\n";
            if (t.call)
                o_ += "    ctx->pc = " + hex(t.target) + "u;\n    goto exit;\n";
            else
                o_ += "    " + go(t.target) + "\n";
            o_ += "    }\n";
            return;
        }
        o_ += "    psx_gen_transfer_gated(ctx, taken ? " + hex(t.target) + "u : " + hex(next) + "u, &fast);\n";
        if (t.call)
            o_ += "    if (taken) { ctx->pc = " + hex(t.target) + "u; goto exit; }\n";
        else
            o_ += "    if (taken) " + go(t.target) + "\n";
        o_ += "    " + go(next) + "\n";
        o_ += "    }\n";
    }

    void store(uint32_t pc, uint32_t w, int size, const std::string& value) {
        o_ += "    " + plain_step(w) + "\n    PSX_GEN_SYNC();\n";
        o_ += "    psx_gen_store(ctx, " + hex(pc) + "u, " + R(RS(w)) + " + " + simm(w) + ", " + value + ", " +
              std::to_string(size) + "u);\n    fast = PSX_GEN_FAST_NOW();\n";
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
        if (delayed) {
            if (prev && prev != rt) o_ += "    r[" + std::to_string(prev) + "] = ld_val;\n";
            o_ += "    ld_val = r[" + std::to_string(rt) + "]; r[" + std::to_string(rt) + "] = ld_old; }\n";
            pend_rt_ = rt;
        } else if (prev) {
            o_ += "    r[" + std::to_string(prev) + "] = ld_val;\n";
        }
    }

    void simple_body(uint32_t pc, uint32_t w) {
        if (is_plain(w) && decodes(w)) return simple_inner(pc, w);
        const uint32_t op = w >> 26, fn = w & 0x3F;
        const bool acc_aware = (op == 0x28 || op == 0x29 || op == 0x2B) ||
                               (op == 0 && (fn == 0x10 || fn == 0x12 || (fn >= 0x18 && fn <= 0x1B)));
        if ((op >= 0x20 && op <= 0x26) || acc_aware) {
            // Loads, stores and the multiply/divide unit charge into the
            // accumulator and sync where they reach the clock.
            simple_inner(pc, w);
            prev_plain_ = false;
            return;
        }
        o_ += "    PSX_GEN_SYNC();\n";
        prev_plain_ = false;
        simple_inner(pc, w);
        o_ += "    fast = PSX_GEN_FAST_NOW();\n";
        prev_plain_ = false;
    }

    void simple_inner(uint32_t pc, uint32_t w) {
        const uint32_t op = w >> 26, rs = RS(w), rt = RT(w), rd = RD(w), sa = SA(w);
        const std::string m = mask_str(step_mask(w));
        const std::string step = "    psx_cyc_step(ctx, " + m + ");";
        auto alu = [&](uint32_t dst, const std::string& expr) {
            o_ += "    " + plain_step(w);
            if (dst) o_ += " r[" + std::to_string(dst) + "] = " + expr + ";";
            o_ += "\n";
        };
        auto reserved = [&]() {
            o_ += "    psx_gen_reserved_instruction(ctx, " + hex(pc) + "u);\n    goto exit;\n";
        };
        auto interp = [&]() {
            o_ += "    { uint32_t np; if (exec_one_fetched(ctx, " + hex(pc) + "u, " + hex(w) +
                  "u, &np)) goto exit; }\n";
        };
        const std::string A = R(rs) + " + " + simm(w);
        if (!decodes(w)) return reserved();
        if (bios_ && (op == 0x21 || op == 0x25 || op == 0x23 || op == 0x29 || op == 0x2B)) {
            const int align = (op == 0x23 || op == 0x2B) ? 3 : 1;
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
                    const uint32_t code = opt_.region.syscall_arg == 0 ? (w >> 6) & 0xFFFFF : 0;
                    const std::string arg = opt_.region.syscall_arg == 2 ? "r[2]" : hex(code) + "u";
                    o_ += step + "\n";
                    // EPC names the SYSCALL itself; an exception it raised
                    // continues wherever the handler left the pc.
                    o_ += "    ctx->pc = " + hex(pc) + "u;\n";
                    if (bios_) {
                        o_ += "    if (psx_syscall(ctx, " + arg + ")) goto exit;\n    ctx->pc = 0;\n";
                        return;
                    }
                    o_ += "    psx_syscall(ctx, " + arg + ");\n";
                    o_ += "    if (ctx->pc) goto exit;\n";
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
                    o_ += "    " + plain_step(w) + " { const int32_t n = int32_t(" + R(rs) + "), d = int32_t(" + R(rt) +
                          "); if (d == 0) { ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u; ctx->hi = uint32_t(n); } "
                          "else if (uint32_t(n) == 0x80000000u && d == -1) { ctx->lo = 0x80000000u; ctx->hi = 0; } "
                          "else { ctx->lo = uint32_t(n / d); ctx->hi = uint32_t(n % d); } psx_gen_muldiv_set(ctx, 37u, &cyc, &fast); }\n";
                    return;
                case 0x1B:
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
                case 0x21: return alu(rd, R(rs) + " + " + R(rt));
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
                    if (rd == 12 || rd == 13) {
                        // Unmasking a pending interrupt takes it before the next instruction.
                        o_ += "    if ((ctx->cop0[12] & ctx->cop0[13] & 0x300u) && (ctx->cop0[12] & 1u)) {\n";
                        o_ += "        ctx->pc = " + hex(pc + 4) + "u; psx_check_interrupts(ctx);\n";
                        o_ += "        if (ctx->pc != " + hex(pc + 4) + "u) goto exit;\n";
                        o_ += "        ctx->pc = 0;\n    }\n";
                    }
                } else {
                    o_ += step + " psx_gen_rfe(ctx);\n";
                }
                return;
            }
            case 0x12: case 0x32: case 0x3A: return interp();
            case 0x20:
                o_ += "    { const uint32_t v = psx_gen_lb(ctx, " + A + ", " + std::to_string(rt) + "u, " + m + ", &cyc, &fast);";
                if (rt) o_ += " r[" + std::to_string(rt) + "] = uint32_t(int32_t(int8_t(v)));";
                o_ += " (void)v; }\n";
                return;
            case 0x24:
                o_ += "    { const uint32_t v = psx_gen_lb(ctx, " + A + ", " + std::to_string(rt) + "u, " + m + ", &cyc, &fast);";
                if (rt) o_ += " r[" + std::to_string(rt) + "] = v & 0xFFu;";
                o_ += " (void)v; }\n";
                return;
            case 0x21: case 0x25:
                o_ += "    { const uint16_t v = psx_gen_lh(ctx, " + A + ", " + std::to_string(rt) + "u, " + m + ", &cyc, &fast);";
                if (rt) o_ += op == 0x21 ? " r[" + std::to_string(rt) + "] = uint32_t(int32_t(int16_t(v)));"
                                        : " r[" + std::to_string(rt) + "] = v;";
                o_ += " (void)v; }\n";
                return;
            case 0x23:
                o_ += "    { const uint32_t v = psx_gen_lw(ctx, " + A + ", " + std::to_string(rt) + "u, " + m + ", &cyc, &fast);";
                if (rt) o_ += " r[" + std::to_string(rt) + "] = v;";
                o_ += " (void)v; }\n";
                return;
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
    uint32_t pend_rt_ = 0;  // register whose delayed load value waits in ld_val
    bool prev_plain_ = false;  // the last instruction was a plain step (its commit left no load pending)
};

}  // namespace

std::set<uint32_t> tail_heads(const GuestImage& img, uint32_t start, uint32_t last) {
    std::set<uint32_t> heads{start};
    for (uint32_t a = start; a <= last; a += 4) {
        const uint32_t w = img.at(a);
        const Transfer t = decode_transfer(a, w);
        // After every control word's delay slot (a reserved word counts as
        // having one), and at every target inside the tail.
        if ((t.is || !decodes(w)) && a + 8 <= last) heads.insert(a + 8);
        if (t.is && t.constant && t.target >= start && t.target <= last && !(t.target & 3)) heads.insert(t.target);
    }
    return heads;
}

namespace {

std::string open_ns(const EmitOptions& o) { return o.ns.empty() ? "" : "namespace " + o.ns + " {\n\n"; }
std::string close_ns(const EmitOptions& o) { return o.ns.empty() ? "" : "}  // namespace " + o.ns + "\n"; }

}  // namespace

namespace {

// Includes and the unit-local helpers every generated unit carries.
std::string prelude() {
    return std::string("// Generated by psx_codegen; do not edit.\n") +
        
        "#include \"psx_codegen.h\"\n#include \"psx_interp.h\"\n#include \"psx_irq.h\"\n#include \"core/bus_internal.h\"\n\n"
        "// The transfer of the contract, with the interrupt check called only\n"
        "// when it can do anything: an enabled request, a software interrupt, or\n"
        "// a handler running.\n"

        "// Register-only instructions charge into a local accumulator while the\n"
        "// batch takes charges as they come (no scale, replay or conservative\n"
        "// stepping); it joins the batch before anything else reads it.\n"
        "#define PSX_GEN_FAST_NOW() \\\n"
        "    (g_psx_gcs_recip_q16 == 0x10000u && !(g_ls_replay_active | g_event_step_conservative | psx_in_device_service))\n"
        "// With `fast` off the accumulator counts single-cycle charges instead,\n"
        "// made one by one when it joins: nothing between reads the clock, and\n"
        "// the hot path keeps no call that would clobber the cached registers.\n"
        "static inline __attribute__((always_inline)) void psx_gen_fold(uint32_t* cyc, int fast) {\n"
        "    uint32_t n = *cyc;\n"
        "    if (!n) return;\n"
        "    *cyc = 0;\n"
        "    if (fast) {\n"
        "        g_psx_cyc_batch += n;\n"
        "        return;\n"
        "    }\n"
        "    do psx_cyc_charge(1);\n"
        "    while (--n);\n"
        "}\n"
        "#define PSX_GEN_SYNC() psx_gen_fold(&cyc, fast)\n"
        "// `fast` is recomputed only where something out of line ran.\n"
        "static inline __attribute__((always_inline)) void psx_gen_transfer_gated(CPUState* ctx, uint32_t next, int* fast) {\n"
        "    const uint32_t a = g_psx_cyc_batch;\n"
        "    if (a) {\n"
        "        g_psx_cyc_batch = 0;\n"
        "        g_psx_cyc_batch_limit = 0;\n"
        "        if (g_ls_replay_active | g_event_step_conservative) {\n"
        "            psx_advance_cycles_slow(a);\n"
        "            *fast = PSX_GEN_FAST_NOW();\n"
        "        } else {\n"
        "            psx_cycle_count += a;\n"
        "            if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) {\n"
        "                psx_devices_service_to_now();\n"
        "                *fast = PSX_GEN_FAST_NOW();\n"
        "            }\n"
        "        }\n"
        "    }\n"
        "    if ((i_stat & i_mask) | (ctx->cop0[PSX_COP0_CAUSE] & ctx->cop0[PSX_COP0_SR] & 0x300u) | in_exception) {\n"
        "        psx_check_interrupts_at(ctx, next);\n"
        "        *fast = PSX_GEN_FAST_NOW();\n"
        "    }\n"
        "}\n"
        "// The header's shadow clear and commit, storing only what changes: a\n"
        "// byte store may alias anything, so the compiler would reload every\n"
        "// guest register after it.\n"
        "static inline __attribute__((always_inline)) void psx_gen_clear_mask(CPUState* ctx, uint32_t mask) {\n"
        "    mask &= ~1u;\n"
        "    while (mask) {\n"
        "        const unsigned i = (unsigned)__builtin_ctz(mask);\n"
        "        if (ctx->ld_shadow[i]) ctx->ld_shadow[i] = 0;\n"
        "        mask &= mask - 1;\n"
        "    }\n"
        "}\n"
        "// Indexed as the field itself (not through a pointer) so that the\n"
        "// compiler sees it cannot touch the guest registers.\n"
        "static inline __attribute__((always_inline)) void psx_gen_absorb(CPUState* ctx, uint32_t* cyc, int fast) {\n"
        "    const unsigned a = ctx->ld_absorb;\n"
        "    if (ctx->ld_shadow[a])\n        --ctx->ld_shadow[a];\n    else\n        ++*cyc;\n    (void)fast;\n"
        "}\n"
        "// A run of steps holding the absorbing register's shadow in rv.\n"
        "static inline __attribute__((always_inline)) void psx_gen_run_open(CPUState* ctx, unsigned* ra, uint8_t* rv) {\n"
        "    *ra = ctx->ld_absorb;\n"
        "    *rv = ctx->ld_shadow[*ra];\n"
        "}\n"
        "static inline __attribute__((always_inline)) void psx_gen_step_run(CPUState* ctx, uint32_t mask, uint32_t* cyc,\n"
        "                                                                 unsigned ra, uint8_t* rv) {\n"
        "    if (*rv)\n        --*rv;\n    else\n        ++*cyc;\n"
        "    mask &= ~1u;\n"
        "    while (mask) {\n"
        "        const unsigned i = (unsigned)__builtin_ctz(mask);\n"
        "        if (i == ra)\n            *rv = 0;\n"
        "        else if (ctx->ld_shadow[i])\n            ctx->ld_shadow[i] = 0;\n"
        "        mask &= mask - 1;\n"
        "    }\n"
        "}\n"
        "// A committing step that opens a run: the absorbing register and its\n"
        "// shadow come from the values just stored, not read back through ctx.\n"
        "static inline __attribute__((always_inline)) void psx_gen_step_open(CPUState* ctx, uint32_t mask, uint32_t* cyc,\n"
        "                                                                  int fast, unsigned* ra, uint8_t* rv) {\n"
        "    psx_gen_absorb(ctx, cyc, fast);\n"
        "    psx_gen_clear_mask(ctx, mask);\n"
        "    const uint8_t t = ctx->ld_pending;\n"
        "    if (__builtin_expect(t == PSX_LD_NONE, 1)) {\n"
        "        const uint8_t len = (uint8_t)ctx->ld_pending_len;\n"
        "        if (ctx->ld_shadow[PSX_LD_NONE] != len) ctx->ld_shadow[PSX_LD_NONE] = len;\n"
        "        if (ctx->ld_last != PSX_LD_NONE) ctx->ld_last = PSX_LD_NONE;\n"
        "        psx_gen_run_open(ctx, ra, rv);\n"
        "        return;\n"
        "    }\n"
        "    const uint8_t len = (uint8_t)ctx->ld_pending_len;\n"
        "    const unsigned a = ctx->ld_absorb | (t & 31u);\n"
        "    ctx->ld_shadow[t] = len;\n"
        "    ctx->ld_last = t;\n"
        "    ctx->ld_absorb = (uint8_t)a;\n"
        "    ctx->ld_pending = PSX_LD_NONE;\n"
        "    *ra = a;\n"
        "    *rv = a == t ? len : ctx->ld_shadow[a];\n"
        "}\n"
        "// An instruction fetch inside a run: a miss stores the run's shadow,\n"
        "// and reads the state back after the fill has charged it.\n"
        "static inline __attribute__((always_inline)) void psx_gen_fetch_acc(CPUState* ctx, uint32_t pc, uint32_t* cyc,\n"
        "                                                                  int* fast, unsigned* ra, uint8_t* rv) {\n"
        "    if (g_psx_icache_active > 0 && g_psx_icache_tv[(pc >> 2) & 0x3FF] == pc) return;\n"
        "    if (!g_psx_icache_active) return;\n"
        "    ctx->ld_shadow[*ra] = *rv;\n"
        "    psx_gen_fold(cyc, *fast);\n"
        "    psx_icache_fetch(ctx, pc);\n"
        "    *fast = PSX_GEN_FAST_NOW();\n"
        "    psx_gen_run_open(ctx, ra, rv);\n"
        "}\n"
        "static inline __attribute__((always_inline)) void psx_gen_commit(CPUState* ctx) {\n"
        "    const uint8_t t = ctx->ld_pending;\n"
        "    if (__builtin_expect(t == PSX_LD_NONE, 1)) {\n"
        "        const uint8_t len = (uint8_t)ctx->ld_pending_len;\n"
        "        if (ctx->ld_shadow[PSX_LD_NONE] != len) ctx->ld_shadow[PSX_LD_NONE] = len;\n"
        "        if (ctx->ld_last != PSX_LD_NONE) ctx->ld_last = PSX_LD_NONE;\n"
        "        return;\n"
        "    }\n"
        "    psx_cyc_commit(ctx);\n"
        "}\n"
        "// The cycle step; commit = 0 where the previous instruction was such a\n"
        "// step too, so that no load can be pending.\n"
        "static inline __attribute__((always_inline)) void psx_gen_step_acc(CPUState* ctx, uint32_t mask, int commit,\n"
        "                                                                 uint32_t* cyc, int fast) {\n"
        "    psx_gen_absorb(ctx, cyc, fast);\n"
        "    psx_gen_clear_mask(ctx, mask);\n"
        "    if (commit) psx_gen_commit(ctx);\n"
        "}\n"
        "static inline __attribute__((always_inline)) void psx_gen_fetch_acc(CPUState* ctx, uint32_t pc, uint32_t* cyc, int* fast) {\n"
        "    if (g_psx_icache_active > 0 && g_psx_icache_tv[(pc >> 2) & 0x3FF] == pc) return;\n"
        "    if (!g_psx_icache_active) return;\n"
        "    psx_gen_fold(cyc, *fast);\n"
        "    psx_icache_fetch(ctx, pc);\n"
        "    *fast = PSX_GEN_FAST_NOW();\n"
        "}\n"
        "// Stores: plain RAM through the bus's own inline path (the one the\n"
        "// interpreter takes), everything else through the CPU's callbacks.\n"
        "static inline __attribute__((always_inline)) void psx_gen_store(CPUState* ctx, uint32_t pc, uint32_t addr,\n"
        "                                                              uint32_t v, uint32_t size) {\n"
        "    g_debug_last_store_pc = pc;\n"
        "    const uint32_t phys = addr & 0x1FFFFFFFu;\n"
        "    if (phys < 0x800000u && addr < 0xC0000000u && ctx->write_word == psx_write_word && psx_core::store_fast_ok()) {\n"
        "        ++g_guest_store_count;\n"
        "        if (g_psx_track_last_store) {\n"
        "            g_guest_last_store_addr = size == 4 ? addr : 0xFFFFFFFFu;\n"
        "            if (size == 4) g_guest_last_store_val = v;\n"
        "        }\n"
        "        const uint32_t off = phys & g_psx_ram_mask & ~(size - 1);\n"
        "        psx_core::ram_notify(off, v, size);\n"
        "        __builtin_memcpy(psx_ram + off, &v, size);\n"
        "        return;\n"
        "    }\n"
        "    if (size == 4)\n        ctx->write_word(addr, v);\n"
        "    else if (size == 2)\n        ctx->write_half(addr, v & 0xFFFFu);\n"
        "    else\n        ctx->write_byte(addr, v & 0xFFu);\n"
        "}\n"
        "// Timed loads from plain RAM inline, charging into the accumulator; the\n"
        "// rest through the bus's timed paths.\n"
        "// A load right after a run takes the run's shadow (rv >= 0) and stores it.\n"
        "static inline __attribute__((always_inline)) void psx_gen_load_issue(CPUState* ctx, uint32_t rt, uint32_t mask,\n"
        "                                                                   uint32_t* cyc, int fast, unsigned ra, int rv) {\n"
        "    if (rv >= 0 && __builtin_expect(g_psx_load_delay > 0, 1)) {\n"
        "        if (rv)\n            ctx->ld_shadow[ra] = (uint8_t)(rv - 1);\n        else\n            ctx->ld_shadow[ra] = 0, ++*cyc;\n"
        "    } else {\n"
        "        if (rv >= 0) ctx->ld_shadow[ra] = (uint8_t)rv;\n"
        "        if (__builtin_expect(g_psx_load_delay < 0, 0)) psx_load_delay_enabled();\n"
        "        if (!g_psx_load_delay) return;\n"
        "        psx_gen_absorb(ctx, cyc, fast);\n"
        "    }\n"
        "    psx_gen_clear_mask(ctx, mask);\n"
        "    // Every index and the charge come from values read once up front:\n"
        "    // each read back through ctx would wait on the byte stores before it.\n"
        "    const uint8_t t = ctx->ld_pending;\n"
        "    const int same = rt == t;\n"
        "    const uint8_t old_absorb = ctx->ld_absorb;\n"
        "    const uint8_t len = (uint8_t)ctx->ld_pending_len;\n"
        "    const uint8_t last = same ? 0 : t;\n"
        "    ctx->ld_shadow[last] = len;\n"
        "    ctx->ld_last = last;\n"
        "    ctx->ld_pending = PSX_LD_NONE;\n"
        "    ctx->ld_shadow[(last & 31u) | old_absorb] = 0;\n"
        "    ctx->ld_absorb = 0;\n"
        "    ctx->ld_pending_len = 5;\n"
        "    const uint32_t n = last == PSX_LD_NONE ? 7u : 5u;\n"
        "    if (fast) {\n        *cyc += n;\n    } else {\n        psx_gen_fold(cyc, fast);\n        psx_cyc_charge(n);\n    }\n"
        "    ctx->ld_pending = (uint8_t)rt;\n"
        "}\n"
        "#define PSX_GEN_SLOW_LOAD(ra, rv, call)    \\\n"
        "    do {                                   \\\n"
        "        if ((rv) >= 0) ctx->ld_shadow[ra] = (uint8_t)(rv); \\\n"
        "        psx_gen_fold(cyc, *fast);          \\\n"
        "        const uint32_t v_ = (call);        \\\n"
        "        *fast = PSX_GEN_FAST_NOW();        \\\n"
        "        return v_;                         \\\n"
        "    } while (0)\n"
        "static inline __attribute__((always_inline)) uint32_t psx_gen_lw(CPUState* ctx, uint32_t addr, uint32_t rt,\n"
        "                                                               uint32_t mask, uint32_t* cyc, int* fast,\n"
        "                                                               unsigned ra = 0, int rv = -1) {\n"
        "    if (!psx_cyc_load_fast_ok(addr)) PSX_GEN_SLOW_LOAD(ra, rv, psx_cyc_load_word_slow(ctx, addr, rt, mask));\n"
        "    psx_gen_load_issue(ctx, rt, mask, cyc, *fast, ra, rv);\n"
        "    uint32_t v;\n"
        "    __builtin_memcpy(&v, g_psx_ram_base + (addr & 0x1FFFFFFFu & g_psx_ram_mask & ~3u), 4);\n"
        "    return v;\n"
        "}\n"
        "static inline __attribute__((always_inline)) uint32_t psx_gen_lh(CPUState* ctx, uint32_t addr, uint32_t rt,\n"
        "                                                               uint32_t mask, uint32_t* cyc, int* fast,\n"
        "                                                               unsigned ra = 0, int rv = -1) {\n"
        "    if (!psx_cyc_load_fast_ok(addr)) PSX_GEN_SLOW_LOAD(ra, rv, psx_cyc_load_half_slow(ctx, addr, rt, mask) & 0xFFFFu);\n"
        "    psx_gen_load_issue(ctx, rt, mask, cyc, *fast, ra, rv);\n"
        "    uint16_t v;\n"
        "    __builtin_memcpy(&v, g_psx_ram_base + (addr & 0x1FFFFFFFu & g_psx_ram_mask & ~1u), 2);\n"
        "    return v;\n"
        "}\n"
        "static inline __attribute__((always_inline)) uint32_t psx_gen_lb(CPUState* ctx, uint32_t addr, uint32_t rt,\n"
        "                                                               uint32_t mask, uint32_t* cyc, int* fast,\n"
        "                                                               unsigned ra = 0, int rv = -1) {\n"
        "    if (!psx_cyc_load_fast_ok(addr) || g_ram_read_watch || g_dma_exec_depth)\n"
        "        PSX_GEN_SLOW_LOAD(ra, rv, psx_cyc_load_byte(ctx, addr, rt, mask));\n"
        "    psx_gen_load_issue(ctx, rt, mask, cyc, *fast, ra, rv);\n"
        "    return psx_ram[addr & 0x1FFFFFFFu & g_psx_ram_mask];\n"
        "}\n"
        "// The clock made current for the multiply/divide unit (the batch flush\n"
        "// of its out-of-line forms).\n"
        "static inline __attribute__((always_inline)) void psx_gen_muldiv_flush(uint32_t* cyc, int* fast) {\n"
        "    psx_gen_fold(cyc, *fast);\n"
        "    const uint32_t a = g_psx_cyc_batch;\n"
        "    if (!a) return;\n"
        "    g_psx_cyc_batch = 0;\n"
        "    g_psx_cyc_batch_limit = 0;\n"
        "    if (g_ls_replay_active | g_event_step_conservative) {\n"
        "        psx_advance_cycles_slow(a);\n"
        "        *fast = PSX_GEN_FAST_NOW();\n"
        "        return;\n"
        "    }\n"
        "    psx_cycle_count += a;\n"
        "    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) {\n"
        "        psx_devices_service_to_now();\n"
        "        *fast = PSX_GEN_FAST_NOW();\n"
        "    }\n"
        "}\n"
        "static inline __attribute__((always_inline)) void psx_gen_muldiv_set(CPUState* ctx, uint32_t latency, uint32_t* cyc,\n"
        "                                                                   int* fast) {\n"
        "    psx_gen_muldiv_flush(cyc, fast);\n"
        "    ctx->muldiv_ready = psx_cycle_count + (g_psx_gcs_recip_q16 != 0x10000u ? psx_gcs_scale(latency) : latency);\n"
        "}\n"
        "static inline __attribute__((always_inline)) uint32_t psx_gen_mult_latency(uint32_t v) {\n"
        "    return v < 0x800u ? 7u : (v < 0x100000u ? 10u : 14u);\n"
        "}\n"
        "// MFHI/MFLO: waits for the unit, as the interpreter's stall does.\n"
        "static inline __attribute__((always_inline)) void psx_gen_muldiv_stall(CPUState* ctx, uint32_t* cyc, int* fast) {\n"
        "    psx_gen_muldiv_flush(cyc, fast);\n"
        "    if (ctx->muldiv_ready <= psx_cycle_count) return;\n"
        "    if (ctx->muldiv_ready == psx_cycle_count + 1) {\n"
        "        --ctx->muldiv_ready;\n"
        "        return;\n"
        "    }\n"
        "    const uint64_t d = ctx->muldiv_ready - psx_cycle_count;\n"
        "    uint8_t* s = &ctx->ld_shadow[ctx->ld_absorb];\n"
        "    *s = d >= *s ? 0 : (uint8_t)(*s - d);\n"
        "    psx_advance_cycles((uint32_t)d);\n"
        "    *fast = PSX_GEN_FAST_NOW();\n"
        "}\n"
        "// Resume key of a tail unit: the word index from its first resume head,\n"
        "// rotated so that misaligned pcs land past every slot.\n"
        "static inline uint32_t psx_gen_tail_key(uint32_t pc, uint32_t base) {\n"
        "    const uint32_t d = pc - base;\n"
        "    return (d >> 2) | (d << 30);\n"
        "}\n"
        "static inline __attribute__((always_inline)) void psx_gen_leave_to_gated(CPUState* ctx, uint32_t next) {\n"
        "    int fast = 0;\n"
        "    psx_gen_transfer_gated(ctx, next, &fast);\n"
        "    ctx->pc = next;\n"
        "}\n\n";
}

}  // namespace

Units emit_game(const GuestImage& img, const Discovery& d, const EmitOptions& opt) {
    std::vector<Function> fns = d.functions;
    std::vector<bool> is_tail(fns.size(), false);
    if (opt.tail && d.tail_start < img.text_end) {
        Function t;
        t.start = d.tail_start;
        t.last = img.text_end - 4;
        t.heads = tail_heads(img, t.start, t.last);
        fns.push_back(t);
        is_tail.push_back(true);
    }

    Units u;
    const std::string header = prelude();
    std::string decls;
    for (const Function& f : fns) decls += "void func_" + h8(f.start) + "(CPUState* ctx);\n";

    u.functions = header + open_ns(opt) + decls + "\n";
    for (size_t i = 0; i < fns.size(); ++i) {
        // The entry label lets a branch come back to the entry block.
        std::string body;
        FunctionWriter(img, d, fns[i], is_tail[i], opt, body).write();
        const std::string tag = "    g_psx_last_fn_entry = " + hex(fns[i].start) + "u;\n";
        const size_t p = body.find(tag);
        if (p != std::string::npos && body.find("goto L_entry_") != std::string::npos) body.insert(p + tag.size(), "L_entry_" + h8(fns[i].start) + ":\n");
        u.functions += body;
    }
    u.functions += close_ns(opt);

    // Rows, ranges and the index.
    struct Row {
        uint32_t pc, resume, range;
        std::string fn;
    };
    std::vector<Row> rows;
    std::string ranges;
    for (size_t i = 0; i < fns.size(); ++i) {
        const Function& f = fns[i];
        ranges += "    {" + hex(f.start) + "u, " + std::to_string(4 * f.words()) + "u},\n";
        for (uint32_t h : f.heads) rows.push_back({h, h == f.start ? 0u : h, uint32_t(i), "func_" + h8(f.start)});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.pc < b.pc; });
    if (rows.size() > 0xFFFF) throw std::runtime_error("more rows than the 16-bit index can name");
    const uint32_t base = rows.empty() ? 0 : rows.front().pc & 0x1FFFFFFFu;
    const uint32_t last = rows.empty() ? 0 : rows.back().pc & 0x1FFFFFFFu;
    const uint32_t index_count = rows.empty() ? 0 : (last - base) / 4 + 1;
    std::vector<uint16_t> index(index_count, 0);
    for (size_t i = 0; i < rows.size(); ++i) index[((rows[i].pc & 0x1FFFFFFFu) - base) / 4] = uint16_t(i + 1);
    const uint32_t first_page = (img.base & 0x1FFFFFFFu) & ~0x7FFu;
    const uint32_t page_end = ((img.text_end & 0x1FFFFFFFu) + 0x7FFu) & ~0x7FFu;

    std::string& s = u.dispatch;
    s = header + open_ns(opt) + decls + "\n";
    s += "static const PsxGameDispatchRow k_psx_game_dispatch[] = {\n";
    for (const Row& r : rows)
        s += "    {" + hex(r.pc) + "u, " + hex(r.resume) + "u, " + std::to_string(r.range) + "u, 1u, " + r.fn + "},\n";
    if (rows.empty()) s += "    {0u, 0u, 0u, 0u, nullptr},\n";
    s += "};\n\nstatic const PsxGameCodeRange k_psx_game_code_ranges[] = {\n" + ranges + "    {0u, 0u},\n};\n\n";
    s += "static const uint16_t k_psx_game_dispatch_index[] = {";
    for (size_t i = 0; i < index.size(); ++i) s += (i % 16 ? " " : "\n    ") + std::to_string(index[i]) + ",";
    if (index.empty()) s += "0";
    s += "\n};\n\n";
    s += "static const PsxGameTables k_psx_game_tables = {k_psx_game_dispatch, " + std::to_string(rows.size()) +
         "u, k_psx_game_code_ranges, k_psx_game_dispatch_index, " + std::to_string(index_count) + "u, " + hex(base) +
         "u, " + hex(index_count ? last - base + 1 : 0) + "u, 0x1FFFF800u, " + hex(first_page) + "u, " +
         hex(page_end - first_page) + "u};\n\n";
    const std::string acc = opt.tables_name.empty() ? "psx_generated_game_tables" : opt.tables_name;
    s += "const PsxGameTables* " + acc + "(void) { return &k_psx_game_tables; }\n\n";
    s += "static __attribute__((constructor)) void psx_cps_mark_game_ctor(void) {\n    g_psx_cps_mode = 1;\n";
    if (opt.install_ctor) s += "    psx_game_tables_install(&k_psx_game_tables);\n";
    s += "}\n\n" + close_ns(opt);
    return u;
}

Units emit_bios_rom(const GuestImage& img, const Discovery& d, const EmitOptions& opt) {
    const std::string& P = opt.bios_prefix;
    auto fname = [&](uint32_t start) { return P + "_func_" + h8(start & 0x1FFFFFFFu); };
    auto stub = [&](uint32_t start, uint32_t label) { return fname(start) + "_cont_" + h8(label); };
    Units u;
    const std::string header = prelude();
    std::string decls;
    for (const Function& f : d.functions) {
        decls += "void " + fname(f.start) + "(CPUState* ctx);\n";
        for (uint32_t h : f.heads)
            if (h != f.start) decls += "void " + stub(f.start, h) + "(CPUState* ctx);\n";
    }
    u.functions = header + open_ns(opt) + decls + "\n";
    for (const Function& f : d.functions) {
        std::string body;
        FunctionWriter w(img, d, f, false, opt, body);
        w.set_bios(fname(f.start));
        w.write();
        const std::string tag = "    PSX_GEN_ENTER();\n";
        if (body.find("goto L_entry_") != std::string::npos) {
            const size_t p = body.find("    g_psx_last_fn_entry", body.find(tag));
            body.insert(body.find('\n', p) + 1, "L_entry_" + h8(f.start) + ":\n");
        }
        u.functions += body;
        for (uint32_t h : f.heads)
            if (h != f.start)
                u.functions += "PSX_GEN_BIOS_RESUME_STUB(" + stub(f.start, h) + ", " + hex(h) + "u, " + fname(f.start) + ")\n";
        u.functions += "\n";
    }
    u.functions += close_ns(opt);

    struct Row {
        uint32_t key;
        std::string fn;
    };
    std::vector<Row> rows;
    for (const Function& f : d.functions) {
        rows.push_back({f.start & 0x1FFFFFFFu, fname(f.start)});
        for (uint32_t h : f.heads)
            if (h != f.start) rows.push_back({h & 0x1FFFFFFFu, stub(f.start, h)});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    uint32_t crc = 0xFFFFFFFFu, sum = 0;
    for (uint32_t w : img.words) {
        sum += w;
        for (int i = 0; i < 4; ++i) {
            crc ^= (w >> (8 * i)) & 0xFFu;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    crc = ~crc;
    std::string& s = u.dispatch;
    s = header + open_ns(opt) + decls + "\n";
    s += "extern const PsxBiosDispatchRow " + P + "_dispatch_table[];\n";
    s += "extern const uint32_t " + P + "_dispatch_table_count;\n";
    s += "extern const PsxBiosBackend " + P + "_backend;\n\n";
    s += "const PsxBiosDispatchRow " + P + "_dispatch_table[] = {\n";
    for (const Row& r : rows) s += "    {" + hex(r.key) + "u, 0u, " + r.fn + "},\n";
    if (rows.empty()) s += "    {0u, 0u, nullptr},\n";
    s += "};\n\n";
    s += "const uint32_t " + P + "_dispatch_table_count = " + std::to_string(rows.size()) + "u;\n\n";
    s += "static const PsxBiosDispatchTable k_" + P + "_table = {" + P + "_dispatch_table, " +
         std::to_string(rows.size()) + "u, 0u, 0u, 0u, 0u, 0u, 0u};\n\n";
    s += "extern \"C\" {\nPSX_DEFINE_BIOS_DISPATCH(" + P + ", k_" + P + "_table)\n}\n\n";
    s += "static const PsxBiosImage k_" + P + "_image = {0u, 0u, 0u, 0u, 0u, " +
         std::to_string(4 * img.words.size()) + "u, " + hex(crc) + "u, " + hex(sum) + "u, \"\", \"" + P +
         "\", 0u, 0u};\n\n";
    s += "const PsxBiosBackend " + P + "_backend = {&k_" + P + "_image, " + P + "_psx_dispatch, " + P +
         "_psx_dispatch_call, nullptr, 0u, 0u, nullptr, 0u, 0u};\n\n";
    s += "static __attribute__((constructor)) void psx_cps_mark_bios_ctor(void) { g_psx_cps_mode = 1; }\n\n";
    s += close_ns(opt);
    return u;
}

}  // namespace psx_codegen
