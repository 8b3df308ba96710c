#include "layout_exe.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace codegen_test {

namespace {

using psx_codegen::RefFunction;
using psx_codegen::TableReference;

constexpr uint32_t kFiller = 0x25080001u;  // addiu t0, t0, 1
constexpr uint32_t kReturn = 0x03E00008u;  // jr ra
constexpr uint32_t kJumpT0 = 0x01000008u;  // jr t0

uint32_t jal(uint32_t target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }
uint32_t bne_t0(uint32_t at, uint32_t target) {
    return 0x15000000u | ((uint32_t(int32_t(target - (at + 4)) >> 2)) & 0xFFFFu);
}
bool is_call(uint32_t pc, uint32_t w) {
    const psx_codegen::Transfer t = psx_codegen::decode_transfer(pc, w);
    return t.is && t.call;
}

std::string x8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// How a function ends: a return, a branch whose delay slot is the next
// function's first word (that word is translated twice), or straight into
// the next function.
enum class End { Closing, Overlap, RunsOn };
constexpr End kEnds[] = {End::Closing, End::Overlap, End::RunsOn};

struct Fn {
    uint32_t e = 0, nb = 0;  // entry; where the next code (function, gap or tail) begins
    const RefFunction* ref = nullptr;
    std::vector<uint32_t> aliases;  // ascending
    uint32_t region_resumes = 0;    // resume rows of the first alias entry
    bool next_is_entry = false;
    std::vector<End> options;  // the endings the reference allows and the words can give
    bool decided = false;
    End end = End::Closing;

    uint32_t last(End how) const {
        if (ref->bytes) return e + *ref->bytes - 4;
        return how == End::Overlap ? nb : nb - 4;
    }
    bool can(End how) const { return std::find(options.begin(), options.end(), how) != options.end(); }
};

bool allowed(const Fn& f, End how) {
    const std::optional<bool>& ro = f.ref->runs_on;
    if (!f.aliases.empty() || !f.next_is_entry) return how == End::Closing && f.last(how) >= f.e + 4;
    if (ro && *ro != (how == End::RunsOn)) return false;
    // A return or a branch takes its own word and its slot's.
    if (how != End::RunsOn && f.last(how) < f.e + 4) return false;
    if (!f.ref->bytes) return true;
    return f.last(how) == (how == End::Overlap ? f.nb : f.nb - 4);
}

// Adds n resume points in [lo, hi] to `points`, each made by a call at the
// point less 8 (not before min_call) and at least `step` bytes from every
// other point; none in no_head, no call in no_call. False when they do not
// fit.
bool place(std::set<uint32_t>& points, uint32_t lo, uint32_t hi, uint32_t n, uint32_t step, uint32_t min_call,
           const std::set<uint32_t>& no_head, const std::set<uint32_t>& no_call) {
    std::set<uint32_t> got = points;
    uint32_t added = 0;
    for (uint32_t h = lo; added < n && h <= hi; h += 4) {
        if (h < min_call + 8 || no_head.count(h) || no_call.count(h - 8)) continue;
        auto next = got.lower_bound(h);
        if (next != got.end() && *next - h < step) continue;
        if (next != got.begin() && h - *std::prev(next) < step) continue;
        got.insert(h);
        ++added;
    }
    if (added < n) return false;
    points = got;
    return true;
}

// The resume points of a function with this ending: the reference's own, or
// as many as it counts, each returned to by a call 8 bytes before it. The
// identity words that are calls make theirs. False with the reason when the
// words cannot give them.
bool plan_heads(const Fn& f, End how, bool prev_overlap, const std::map<uint32_t, uint32_t>& fixed,
                std::set<uint32_t>& heads, std::string& why) {
    const uint32_t e = f.e, last = f.last(how);
    std::set<uint32_t> no_call, no_head;
    if (prev_overlap) no_call.insert(e);  // the previous function's last word
    if (how != End::RunsOn) no_call.insert(last - 4);
    if (how == End::Closing) no_call.insert(last);
    for (uint32_t a : f.aliases) {
        no_head.insert(a);
        no_call.insert(a - 4);  // an alias entry is never a delay slot
    }
    const uint32_t hi = how == End::RunsOn ? last : last - 4;
    std::set<uint32_t> forced;
    for (const auto& [a, w] : fixed)
        if (a >= e && a <= last) {
            if (!is_call(a, w)) {
                no_call.insert(a);
            } else if (a + 8 > hi) {
                return why = x8(a) + ": an identity call returns past its function", false;
            } else {
                forced.insert(a + 8);
            }
        }
    const uint32_t split = f.aliases.empty() ? last + 4 : f.aliases.front();
    const uint32_t own = f.ref->resumes.value_or(0);
    heads.clear();
    if (f.ref->points) {
        heads.insert(f.ref->points->begin(), f.ref->points->end());
    } else if (own) {
        // The first point where the entry block says, the rest 8 bytes apart
        // (4 where 8 does not fit: a call in a call's slot).
        const uint32_t lo = f.ref->block ? e + 4 * *f.ref->block : e + (prev_overlap ? 12 : 8);
        bool ok = false;
        for (uint32_t step : {8u, 4u}) {
            heads = forced;
            if (own > forced.size()) {
                const bool first = !f.ref->block || forced.count(lo) || place(heads, lo, lo, 1, 4, e, no_head, no_call);
                ok = first && place(heads, lo, std::min(hi, split - 4), own - uint32_t(heads.size()), step, e, no_head,
                                    no_call);
            } else {
                ok = heads.size() == own;
            }
            if (ok) break;
        }
        if (!ok) return why = x8(e) + ": its resume points do not fit", false;
        if (f.ref->block && *heads.begin() != lo) return why = x8(e) + ": its entry block cannot be met", false;
    }
    if (!f.aliases.empty() && f.region_resumes) {
        // The shared body: points reached by straight flow from the alias
        // entries, each call the first control word of its block.
        if (!place(heads, f.aliases.front() + 8, hi, f.region_resumes, 8, f.aliases.front(), no_head, no_call))
            return why = x8(e) + ": the alias entries' resume points do not fit", false;
    }
    for (uint32_t h : forced)
        if (!heads.count(h)) return why = x8(h) + ": an identity call's return is no resume point of " + x8(e), false;
    for (uint32_t h : heads)
        if (h < e + 8 || h > hi || no_head.count(h) || no_call.count(h - 8))
            return why = x8(h) + ": no call can make this resume point of " + x8(e), false;
    return true;
}

}  // namespace

bool layout_exe_from_reference(const TableReference& ref, std::vector<uint8_t>& exe, std::string& err) {
    if (!ref.spans.empty()) return err = "spans name functions the reference does not list", false;
    if (!ref.total_index || !ref.tail_rows || !ref.tail_start)
        return err = "the reference needs the total index and a tail with rows", false;
    const uint32_t base = ref.text_first & ~0x7FFu;
    std::vector<uint32_t> words(((((ref.text_end + 0x7FFu) & ~0x7FFu)) - base) / 4, 0);
    auto at = [&](uint32_t a) -> uint32_t& { return words[(a - base) / 4]; };
    std::map<uint32_t, uint32_t> fixed;
    for (const auto& [a, w] : ref.anchors) at(a) = fixed[a] = w;

    // Functions with code of their own, their alias entries, and where the
    // next code begins after each.
    std::map<uint32_t, Fn> fns;
    for (const auto& [e, f] : ref.functions)
        if (!f.body) {
            fns[e].e = e;
            fns[e].ref = &f;
        }
    for (const auto& [e, f] : ref.functions) {
        if (!f.body) continue;
        auto it = fns.find(*f.body);
        if (it == fns.end()) return err = x8(e) + ": alias entry of an unlisted function", false;
        it->second.aliases.push_back(e);
        it->second.region_resumes += f.resumes.value_or(0);
    }
    std::set<uint32_t> bounds{ref.tail_start};
    for (const auto& [e, f] : fns) bounds.insert(e);
    for (const auto& [a, n] : ref.gaps) {
        bounds.insert(a);
        if (!fns.count(a + 4 * n) && a + 4 * n != ref.tail_start) return err = x8(a) + ": a gap must end at code", false;
    }
    for (auto& [e, f] : fns) {
        f.nb = *bounds.upper_bound(e);
        f.next_is_entry = fns.count(f.nb) != 0;
        std::sort(f.aliases.begin(), f.aliases.end());
        std::set<uint32_t> heads;
        std::string why;
        for (End how : kEnds)
            if (allowed(f, how) && plan_heads(f, how, false, fixed, heads, why)) f.options.push_back(how);
        if (f.options.empty()) return err = why.empty() ? x8(e) + ": no ending fits its code range" : why, false;
        if (f.options.size() == 1) {
            f.end = f.options[0];
            f.decided = true;
        }
    }

    // Per unit: functions that share their last word with the next one make
    // up the words translated twice; the endings still open run on until the
    // unit's count, else return. Functions that cannot return go first.
    for (size_t k = 0; k < ref.units.size(); ++k) {
        const psx_codegen::RefUnit& u = ref.units[k];
        const uint32_t uend = k + 1 < ref.units.size() ? ref.units[k + 1].start : ref.tail_start;
        std::vector<Fn*> in;
        for (auto& [e, f] : fns)
            if (e >= u.start && e < uend) in.push_back(&f);
        auto words_now = [&] {
            uint32_t w = 0;
            for (Fn* f : in) w += (f->last(f->decided ? f->end : End::Closing) - f->e) / 4 + 1;
            return w;
        };
        auto count = [&](End how) {
            uint32_t n = 0;
            for (Fn* f : in) n += f->decided && f->end == how;
            return n;
        };
        auto pick = [&](End how, uint32_t want, auto&& counted, bool closing_last) {
            for (int pass = 0; pass < 2; ++pass)
                for (Fn* f : in) {
                    if (counted() >= want) return;
                    if (f->decided || !f->can(how) || (pass == 0 && closing_last && f->can(End::Closing))) continue;
                    if (how == End::Overlap && f->ref->bytes) continue;
                    if (how == End::Overlap) {
                        // The next function's first word must be able to be its slot.
                        const Fn& next = fns[f->nb];
                        std::set<uint32_t> h;
                        std::string why;
                        bool fits = false;
                        for (End n : next.options) fits = fits || plan_heads(next, n, true, fixed, h, why);
                        if (!fits) continue;
                    }
                    f->decided = true;
                    f->end = how;
                }
        };
        if (u.extents) pick(End::Overlap, *u.extents, words_now, true);
        if (u.run_ons) pick(End::RunsOn, *u.run_ons, [&] { return count(End::RunsOn); }, true);
        for (Fn* f : in)
            if (!f->decided) {
                f->decided = true;
                f->end = f->can(End::Closing) ? End::Closing : f->can(End::RunsOn) ? End::RunsOn : End::Overlap;
            }
        if (u.extents && words_now() != *u.extents)
            return err = "unit " + std::to_string(u.number) + ": its words translated cannot be met", false;
        if (u.run_ons && count(End::RunsOn) != *u.run_ons)
            return err = "unit " + std::to_string(u.number) + ": its run-ons cannot be met", false;
    }

    // The words: calls that make the resume points, the endings, and plain
    // arithmetic everywhere else (gaps stay zero).
    bool prev_overlap = false;
    for (auto& [e, f] : fns) {
        std::set<uint32_t> heads;
        if (!plan_heads(f, f.end, prev_overlap, fixed, heads, err)) return false;
        const uint32_t last = f.last(f.end);
        for (uint32_t h : heads)
            if (!fixed.count(h - 8)) at(h - 8) = jal(e);
        if (f.end == End::Closing) at(last - 4) = kReturn;
        // A conditional branch back to the entry: its slot is the next
        // function's first word, which it shares.
        if (f.end == End::Overlap) at(last - 4) = bne_t0(last - 4, e);
        for (uint32_t a = e; a < f.nb; a += 4)
            if (at(a) == 0 && !fixed.count(a)) at(a) = kFiller;
        prev_overlap = f.end == End::Overlap;
    }

    // The tail: its identity words, then one control word a row, each
    // returning into the next but one word; the first of them call every
    // function entry (an entry no decoded word names otherwise), the rest
    // jump through t0. The last row is where the index ends.
    const uint32_t first_row = fns.empty() ? ref.tail_start : fns.begin()->first;
    const uint32_t last_row = first_row + 4 * (*ref.total_index - 1);
    psx_codegen::GuestImage probe;
    probe.base = base;
    probe.words = words;
    probe.text_end = ref.text_end;
    const std::set<uint32_t> anchor_heads = psx_codegen::tail_heads(probe, ref.tail_start, ref.text_end - 4);
    if (anchor_heads.size() > *ref.tail_rows) return err = "the tail's identity words make too many rows", false;
    const uint32_t n = *ref.tail_rows - uint32_t(anchor_heads.size());
    if (n > 0) {
        const uint32_t a1 = last_row - 8, a0 = a1 - 4 * (n - 1);
        if (a0 <= *anchor_heads.rbegin() || a1 + 8 > ref.text_end - 4) return err = "the tail's rows do not fit", false;
        if (fns.size() > n) return err = "the tail has fewer rows than there are functions to name", false;
        auto next = fns.begin();
        for (uint32_t a = a0; a <= a1; a += 4) at(a) = next != fns.end() ? jal((next++)->first) : kJumpT0;
    }

    // The PS-X EXE: header, then the words from the load address.
    exe.assign(2048 + words.size() * 4, 0);
    auto put = [&](size_t o, uint32_t v) {
        for (int i = 0; i < 4; ++i) exe[o + i] = uint8_t(v >> (8 * i));
    };
    std::memcpy(exe.data(), "PS-X EXE", 8);
    put(0x10, first_row);
    put(0x18, base);
    put(0x1C, uint32_t(words.size() * 4));
    put(0x30, 0x801FFFF0u);
    const char* marker = "Sony Computer Entertainment Inc. for Europe area";
    std::memcpy(&exe[0x4C], marker, std::strlen(marker));
    for (size_t i = 0; i < words.size(); ++i) put(2048 + 4 * i, words[i]);
    return true;
}

}  // namespace codegen_test
