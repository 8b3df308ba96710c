/*
 * Turns a line-based reference text into a TableReference, checks that an executable image is the
 * one it describes, sets the translation options from it and compares the finished layout with it.
 * Parsing stops at the first bad record with a message, while the final comparison collects every
 * difference it finds. Optional fields left empty mean the reference makes no claim, so they are
 * not compared. reference_matches belongs before apply_reference, which copies addresses into the
 * image and options without testing them against the image.
 */
#include "table_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "exe_image.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace psx_codegen {

namespace {

// Ten characters leave room for a 0x prefix and eight digits, since strtoul in base 16 accepts the
// prefix. Ten digits without a prefix can exceed 32 bits, hence the range test. v is written only
// on success.
bool hex_u32(const std::string& s, uint32_t& v) {
    if (s.empty() || s.size() > 10) return false;
    char* end = nullptr;
    const unsigned long x = std::strtoul(s.c_str(), &end, 16);
    if (*end || x > 0xFFFFFFFFul) return false;
    v = uint32_t(x);
    return true;
}

// Nine digits at most keeps the largest value, 999999999, inside 32 bits, so no overflow test is
// needed. The digit test also refuses signs and blanks, which strtoul alone would accept.
bool dec_u32(const std::string& s, uint32_t& v) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    v = uint32_t(std::strtoul(s.c_str(), nullptr, 10));
    return true;
}

std::string x8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

}  // namespace

// Clears `out` first and fills it record by record, so after a failure it can still hold the
// records read before the bad line. Each branch checks its own shape, and a keyword with the wrong
// number of fields may fall through to the last branch.
bool parse_table_reference(const std::string& text, const std::string& name, TableReference& out, std::string& err) {
    out = TableReference{};
    std::istringstream in(text);
    std::string line;
    int n = 0;
    // Returns false so that a branch can set the message and leave in one statement. n counts from
    // 1 inside the loop; for the checks after the loop it is the number of the last line read.
    auto bad = [&](const std::string& why) {
        err = name + ":" + std::to_string(n) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++n;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ls(line);
        std::vector<std::string> tok;
        for (std::string t; ls >> t;) tok.push_back(t);
        if (tok.empty()) continue;
        const std::string& kw = tok[0];
        // key=value fields after the positional ones.
        std::map<std::string, std::string> kv;
        std::vector<std::string> pos;
        for (size_t i = 1; i < tok.size(); ++i) {
            // Splits at the first '=', so a value may contain further ones. A key given twice
            // keeps its last value.
            const size_t eq = tok[i].find('=');
            if (eq == std::string::npos) pos.push_back(tok[i]);
            else kv[tok[i].substr(0, eq)] = tok[i].substr(eq + 1);
        }
        // Takes one optional decimal field. A missing key succeeds and leaves dst empty; only a
        // malformed number fails. A key that was read is erased from kv, so whatever remains
        // afterwards is an unknown field and the record can be refused.
        auto count = [&](const char* k, std::optional<uint32_t>& dst) {
            auto it = kv.find(k);
            if (it == kv.end()) return true;
            uint32_t v = 0;
            if (!dec_u32(it->second, v)) return false;
            dst = v;
            kv.erase(it);
            return true;
        };
        // Reads positional field i as a word address: it must exist, be hexadecimal and be a
        // multiple of 4.
        auto addr = [&](size_t i, uint32_t& v) { return i < pos.size() && hex_u32(pos[i], v) && (v & 3) == 0; };
        if (kw == "release" && pos.size() == 1 && kv.empty()) {
            // A repeated release record replaces the earlier name.
            out.release = pos[0];
        } else if (kw == "text" && pos.size() == 2 && kv.empty()) {
            if (!addr(0, out.text_first) || !addr(1, out.text_end) || out.text_end <= out.text_first)
                return bad("text takes FIRST END");
        } else if (kw == "anchor" && pos.size() == 2 && kv.empty()) {
            uint32_t a = 0, w = 0;
            // Only the address must be aligned; the expected word may have any value.
            if (!addr(0, a) || !hex_u32(pos[1], w)) return bad("anchor takes ADDR WORD");
            out.anchors.emplace_back(a, w);
        } else if (kw == "unit") {
            RefUnit u;
            uint32_t num = 0;
            if (pos.empty() || !dec_u32(pos[0], num) || num < 1 || num > 64 || pos.size() < 2 || !hex_u32(pos[1], u.start) ||
                (u.start & 3))
                return bad("unit takes N START");
            u.number = int(num);
            // `partial` is accepted only as the third positional field, although key=value fields
            // may stand anywhere among them.
            if (pos.size() == 3 && pos[2] == "partial") u.partial = true;
            else if (pos.size() != 2) return bad("unit: unknown field " + pos.back());
            if (!count("functions", u.functions) || !count("rows", u.rows) || !count("words", u.words) ||
                !count("extents", u.extents) || !count("run-ons", u.run_ons))
                return bad("unit: bad count");
            if (!kv.empty()) return bad("unit: unknown field " + kv.begin()->first);
            // Keeps units[k].number equal to k + 1, which lets later code take units[k + 1].start
            // as the end of unit k.
            if (int(out.units.size()) + 1 != u.number) return bad("units must be numbered 1, 2, .. in order");
            out.units.push_back(u);
        } else if (kw == "tail") {
            // A tail_start of 0 stands for no tail record in all later code.
            if (pos.size() != 1 || !addr(0, out.tail_start)) return bad("tail takes START");
            if (!count("rows", out.tail_rows) || !count("bytes", out.tail_bytes) || !kv.empty())
                return bad("tail: bad field");
        } else if (kw == "entry" && pos.size() == 1 && kv.empty()) {
            uint32_t a = 0;
            if (!addr(0, a)) return bad("entry takes ADDR");
            out.extra_entries.push_back(a);
        } else if (kw == "totals" && pos.empty()) {
            if (!count("rows", out.total_rows) || !count("ranges", out.total_ranges) || !count("index", out.total_index) ||
                !kv.empty())
                return bad("totals: bad field");
        } else if (kw == "fn") {
            RefFunction f;
            if (!addr(0, f.entry)) return bad("fn takes ADDR");
            // The last of several `runs-on` and `ends` marks counts. With neither, runs_on stays
            // empty and the check does not ask.
            for (size_t i = 1; i < pos.size(); ++i) {
                if (pos[i] == "runs-on") f.runs_on = true;
                else if (pos[i] == "ends") f.runs_on = false;
                else return bad("fn: unknown field " + pos[i]);
            }
            if (!count("bytes", f.bytes) || !count("resumes", f.resumes) || !count("block", f.block))
                return bad("fn: bad count");
            // The body address is hexadecimal, so it cannot go through the decimal count helper.
            // It must be erased here by hand, or the unknown-field test below would refuse it.
            if (auto it = kv.find("body"); it != kv.end()) {
                uint32_t b = 0;
                if (!hex_u32(it->second, b)) return bad("fn: bad body");
                f.body = b;
                kv.erase(it);
            }
            // The list is one token, so it cannot contain blanks. An empty value, `points=`, still
            // sets the field, to an empty list, which states that the function has no resume
            // points; leaving the key out states nothing.
            if (auto it = kv.find("points"); it != kv.end()) {
                std::vector<uint32_t> pts;
                std::istringstream ps(it->second);
                for (std::string p; std::getline(ps, p, ',');) {
                    uint32_t a = 0;
                    if (!hex_u32(p, a)) return bad("fn: bad resume point " + p);
                    pts.push_back(a);
                }
                std::sort(pts.begin(), pts.end());
                f.points = pts;
                kv.erase(it);
            }
            if (!kv.empty()) return bad("fn: unknown field " + kv.begin()->first);
            // A second fn record would silently replace the first one in the map, so it is
            // refused.
            if (out.functions.count(f.entry)) return bad("fn " + x8(f.entry) + " listed twice");
            out.functions[f.entry] = f;
        } else if (kw == "gap" && (pos.size() == 1 || pos.size() == 2) && kv.empty()) {
            // Without a count the gap is a single word. A second record for the same address
            // replaces the earlier count.
            uint32_t a = 0, words = 1;
            if (!addr(0, a) || (pos.size() == 2 && (!dec_u32(pos[1], words) || words == 0)))
                return bad("gap takes ADDR [WORDS]");
            out.gaps[a] = words;
        } else if (kw == "span" && pos.size() == 2) {
            RefSpan s;
            std::optional<uint32_t> fns;
            // The count helper accepts a missing key, so `!fns` is what makes functions=N
            // compulsory for a span.
            if (!addr(0, s.start) || !addr(1, s.end) || s.end <= s.start || !count("functions", fns) || !fns || !kv.empty())
                return bad("span takes START END functions=N");
            s.functions = *fns;
            out.spans.push_back(s);
        } else {
            return bad("unknown or malformed record " + kw);
        }
    }
    // A valid text record has an end above its start, so text_end is never 0 once one was read.
    if (!out.text_end) return bad("no text record");
    // Tested after the loop because the tail record may come before the text record. A tail start
    // equal to the end of the text is accepted.
    if (out.tail_start && (out.tail_start < out.text_first || out.tail_start > out.text_end))
        return bad("tail outside the text");
    return true;
}

// Reads at most 16 MiB (16 << 20 bytes). The path is passed on as the name, so parse errors read
// as path:line: message.
bool read_table_reference(const std::string& path, TableReference& out, std::string& err) {
    std::string text;
    std::string why;
    if (!psx::read_regular_file(path, text, uint64_t(16) << 20, &why)) {
        err = "cannot read " + path + " (" + why + ")";
        return false;
    }
    return parse_table_reference(text, path, out, err);
}

// Checks that the image covers the whole text, then compares the anchors in file order and stops
// at the first mismatch. With no anchor records, the address range alone decides.
bool reference_matches(const GuestImage& img, const TableReference& ref, std::string& why) {
    const uint32_t image_end = img.base + uint32_t(img.words.size() * 4);
    if (ref.text_first < img.base || ref.text_end > image_end) {
        why = "its code (" + x8(img.base) + " to " + x8(image_end) + ") does not hold the text " + x8(ref.text_first) +
              " to " + x8(ref.text_end);
        return false;
    }
    for (const auto& [a, w] : ref.anchors) {
        // The range tests come first so that img.at is asked only for addresses inside the image.
        // The message below repeats them for the same reason.
        if (a < img.base || a >= image_end || img.at(a) != w) {
            why = "the word at " + x8(a) + " is " + (a < img.base || a >= image_end ? std::string("outside the code") : x8(img.at(a))) +
                  ", not " + x8(w);
            return false;
        }
    }
    return true;
}

void apply_reference(const TableReference& ref, GuestImage& img, DiscoverOptions& dopt, EmitOptions& eo) {
    // text_start becomes 0 when the text begins at the image base, and holds an address only when
    // the text begins later.
    img.text_start = ref.text_first > img.base ? ref.text_first : 0;
    img.text_end = ref.text_end;
    // The reference names every entry that no decoded word names: its extra
    // entries and its alias entries. Code addresses in the data add none.
    dopt.scan_data_pointers = false;
    // Extra entries and aliases are added to what the options already hold, so calling this twice
    // with the same options would list them twice.
    dopt.extra_entries.insert(dopt.extra_entries.end(), ref.extra_entries.begin(), ref.extra_entries.end());
    for (const auto& [e, f] : ref.functions)
        if (f.body) dopt.listed_aliases.push_back(e);
    // A tail that starts at the end of the text has no words and sets no tail range.
    if (ref.tail_start && ref.tail_start < ref.text_end) {
        dopt.tail_start = ref.tail_start;
        dopt.tail_end = ref.text_end;
    }
    if (!ref.units.empty()) {
        eo.units = int(ref.units.size());
        eo.unit_starts.clear();
        // Starts at the second unit, so unit_starts has one element fewer than eo.units: three
        // units give two starts.
        for (size_t k = 1; k < ref.units.size(); ++k) eo.unit_starts.push_back(ref.units[k].start);
    }
}

// Returns one line for each difference, and an empty list when everything the reference states
// agrees. It goes on after a mismatch, so one wrong function can also show up in the unit counts
// and the totals.
std::vector<std::string> check_game_tables(const GameLayout& g, const TableReference& ref) {
    std::vector<std::string> diff;
    auto say = [&](const std::string& s) { diff.push_back(s); };
    auto num = [](const std::string& what, uint32_t got, uint32_t want) {
        return what + " " + std::to_string(got) + ", reference " + std::to_string(want);
    };
    std::map<uint32_t, const LaidFunction*> hosts;
    // The map points into g.hosts, which must stay unchanged while the map is in use.
    for (const LaidFunction& h : g.hosts) hosts[h.entry] = &h;
    // Without a tail the last unit reaches to the end of the text.
    const uint32_t tail_start = ref.tail_start ? ref.tail_start : ref.text_end;

    // Units: where each begins, and what it holds.
    for (size_t k = 0; k < ref.units.size(); ++k) {
        const RefUnit& u = ref.units[k];
        // A unit runs up to the next unit's start, and the last one up to the tail.
        const uint32_t end = k + 1 < ref.units.size() ? ref.units[k + 1].start : tail_start;
        const std::string tag = "unit " + std::to_string(u.number);
        const LaidFunction* first = nullptr;
        uint32_t functions = 0, rows = 0, extents = 0, run_ons = 0;
        std::set<uint32_t> seen;
        for (const LaidFunction& h : g.hosts) {
            if (h.tail || h.entry < u.start || h.entry >= end) continue;
            // Takes the first function met in the order of g.hosts, so the start test below relies
            // on that order being ascending.
            if (!first) first = &h;
            // An empty unit_first skips the comparison of unit numbers; membership by address is
            // still checked.
            if (!g.unit_first.empty() && h.unit != u.number)
                say(x8(h.entry) + ": function in unit " + std::to_string(h.unit) + ", reference " + tag);
            ++functions;
            // A function has one row for its entry and one for each resume point, so three resume
            // points make four rows.
            rows += 1 + uint32_t(h.resumes.size());
            if (!h.body) extents += h.range_bytes / 4;
            if (h.runs_on) ++run_ons;
            seen.insert(h.entry);
            // Functions inside a span are only counted, not listed one by one, so they must not be
            // reported as unknown.
            const bool in_span = std::any_of(ref.spans.begin(), ref.spans.end(),
                                             [&](const RefSpan& s) { return h.entry >= s.start && h.entry < s.end; });
            if (!u.partial && !in_span && !ref.functions.count(h.entry))
                say(x8(h.entry) + ": function not in the reference (" + tag + ")");
        }
        if (!first || first->entry != u.start)
            say(x8(u.start) + ": " + tag + " begins " + (first ? "at " + x8(first->entry) : std::string("with no function")) +
                ", reference " + x8(u.start));
        if (u.functions && functions != *u.functions) say(tag + ": " + num("functions", functions, *u.functions));
        if (u.rows && rows != *u.rows) say(tag + ": " + num("rows", rows, *u.rows));
        // Both addresses come from the reference, so this tests its own word count. A unit from
        // 0x80010000 to 0x80010400 has 0x400 / 4 = 256 words.
        if (u.words && (end - u.start) / 4 != *u.words) say(tag + ": " + num("words", (end - u.start) / 4, *u.words));
        if (u.extents && extents != *u.extents) say(tag + ": " + num("words translated", extents, *u.extents));
        if (u.run_ons && run_ons != *u.run_ons) say(tag + ": " + num("functions running on", run_ons, *u.run_ons));
        // This direction also holds for partial units: a listed function must exist even when the
        // list is incomplete.
        for (const auto& [e, f] : ref.functions)
            if (e >= u.start && e < end && !seen.count(e)) say(x8(e) + ": function missing (" + tag + ")");
    }
    if (ref.units.empty())
        for (const auto& [e, f] : ref.functions)
            if (!hosts.count(e)) say(x8(e) + ": function missing");

    for (const RefSpan& s : ref.spans) {
        uint32_t n = 0;
        for (const LaidFunction& h : g.hosts)
            if (!h.tail && h.entry >= s.start && h.entry < s.end) ++n;
        if (n != s.functions) say(x8(s.start) + ": " + num("functions up to " + x8(s.end) + ":", n, s.functions));
    }

    // Functions the reference describes.
    for (const auto& [e, f] : ref.functions) {
        auto it = hosts.find(e);
        // The unit loop or the loop for references without units deals with missing functions, so
        // they are passed over here.
        if (it == hosts.end()) continue;
        const LaidFunction& h = *it->second;
        const std::string at = x8(e) + ": ";
        // A body of 0 in the layout means the function is not an alias.
        if (f.body && h.body != *f.body)
            say(at + (h.body ? "alias entry of " + x8(h.body) : std::string("no alias entry")) + ", reference alias entry of " +
                x8(*f.body));
        if (!f.body && h.body) say(at + "alias entry of " + x8(h.body) + ", reference a function of its own");
        if (f.bytes && h.range_bytes != *f.bytes) say(at + num("code range bytes", h.range_bytes, *f.bytes));
        // An alias entry shares the code of its body, so its range must begin at the body's
        // address and not at its own.
        if (f.body && h.range_start != *f.body) say(at + "code range begins at " + x8(h.range_start) + ", reference " + x8(*f.body));
        if (f.resumes && h.resumes.size() != *f.resumes) say(at + num("resume points", uint32_t(h.resumes.size()), *f.resumes));
        if (f.block && h.entry_block != *f.block) say(at + num("entry block words", h.entry_block, *f.block));
        if (f.runs_on && h.runs_on != *f.runs_on)
            say(at + (h.runs_on ? "runs on into the next entry" : "does not run on") + ", reference " +
                (*f.runs_on ? "runs on" : "does not"));
        if (f.points) {
            // Sets make the order and repeats of resume points irrelevant, and both directions are
            // compared.
            const std::set<uint32_t> got(h.resumes.begin(), h.resumes.end()), want(f.points->begin(), f.points->end());
            for (uint32_t p : want)
                if (!got.count(p)) say(x8(p) + ": resume point of " + x8(e) + " missing");
            for (uint32_t p : got)
                if (!want.count(p)) say(x8(p) + ": resume point of " + x8(e) + " not in the reference");
        }
    }

    // Gap words: in no function and without a row.
    for (const auto& [a, words] : ref.gaps)
        for (uint32_t w = 0; w < words; ++w)
            if (!g.gaps.count(a + 4 * w)) say(x8(a + 4 * w) + ": gap word translated");
    // The reverse test needs units to bound it: only gap words from the first unit's start up to
    // the tail are expected to be listed.
    if (!ref.units.empty()) {
        for (uint32_t a : g.gaps) {
            bool listed = false;
            // A record covers `words` words from s: a start of 0x80010000 with 3 words covers
            // 0x80010000, 0x80010004 and 0x80010008.
            for (const auto& [s, words] : ref.gaps)
                if (a >= s && a < s + 4 * words) listed = true;
            if (!listed && a >= ref.units.front().start && a < tail_start) say(x8(a) + ": word in no function, not a reference gap");
        }
    }

    // The tail.
    if (ref.tail_start) {
        auto it = hosts.find(ref.tail_start);
        // A function at this address is not enough; the layout must have marked it as the tail.
        if (it == hosts.end() || !it->second->tail) {
            say(x8(ref.tail_start) + ": no tail begins here");
        } else {
            const LaidFunction& t = *it->second;
            if (ref.tail_bytes && t.range_bytes != *ref.tail_bytes) say(x8(t.entry) + ": " + num("tail bytes", t.range_bytes, *ref.tail_bytes));
            if (ref.tail_rows && t.resumes.size() + 1 != *ref.tail_rows)
                say(x8(t.entry) + ": " + num("tail rows", uint32_t(t.resumes.size() + 1), *ref.tail_rows));
        }
    }

    // The totals are compared with the whole layout, tail included.
    if (ref.total_rows && g.rows.size() != *ref.total_rows) say(num("total rows", uint32_t(g.rows.size()), *ref.total_rows));
    if (ref.total_ranges && g.ranges.size() != *ref.total_ranges)
        say(num("total code ranges", uint32_t(g.ranges.size()), *ref.total_ranges));
    if (ref.total_index && g.index.size() != *ref.total_index)
        say(num("total index entries", uint32_t(g.index.size()), *ref.total_index));
    return diff;
}

}  // namespace psx_codegen
