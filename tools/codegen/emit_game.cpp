#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

#include "emit.h"
#include "emit_alias.h"
#include "emit_split.h"
#include "emit_unit.h"
#include "emit_words.h"
#include "function_writer.h"

namespace psx_codegen {

namespace {

// Whether f ends by continuing straight into the word after it.
bool runs_on(const GuestImage& img, const Function& f) {
    if (f.last > f.start && decode_transfer(f.last - 4, img.at(f.last - 4)).is) return false;
    return !decode_transfer(f.last, img.at(f.last)).is;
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
    static const std::set<uint32_t> kNone;
    auto aliases_of = [&](const Function& f) -> const std::set<uint32_t>& {
        auto it = d.aliases.find(f.start);
        return it == d.aliases.end() ? kNone : it->second;
    };

    Units u;
    const std::string header = prelude();
    std::string decls;
    for (const Function& f : fns) {
        decls += "void func_" + h8(f.start) + "(CPUState* ctx);\n";
        const std::set<uint32_t>& al = aliases_of(f);
        if (al.empty()) continue;
        decls += "void " + alias_body_name(f.start) + "(CPUState* ctx, uint32_t entry);\n";
        for (uint32_t e : al) decls += "void func_" + h8(e) + "(CPUState* ctx);\n";
    }

    // Each function's text, with its alias body and entries behind it.
    std::vector<std::string> texts(fns.size());
    std::vector<UnitFn> regular;
    for (size_t i = 0; i < fns.size(); ++i) {
        std::string& body = texts[i];
        write_function(img, d, fns[i], FunctionStyle{is_tail[i], false, {}, nullptr}, opt, body);
        const std::set<uint32_t>& al = aliases_of(fns[i]);
        if (!al.empty()) body += write_alias_family(img, d, fns[i], al, opt);
        if (!is_tail[i]) regular.push_back({fns[i].start, fns[i].words(), runs_on(img, fns[i])});
    }
    auto unit_text = [&](size_t from, size_t to) {
        std::string s = header + open_ns(opt) + decls + "\n";
        for (size_t i = from; i < to; ++i) s += texts[i];
        return s + close_ns(opt);
    };
    if (opt.units <= 0) {
        u.functions = unit_text(0, fns.size());
    } else {
        const std::vector<size_t> first = split_units(regular, opt.units, opt.unit_starts);
        for (size_t k = 0; k < first.size(); ++k)
            u.parts.push_back(unit_text(first[k], k + 1 < first.size() ? first[k + 1] : regular.size()));
        u.tail = unit_text(regular.size(), fns.size());
    }

    // Ordinals: functions and alias entries in ascending entry order; an
    // alias entry's code range repeats its function's.
    std::map<uint32_t, uint32_t> ordinal;
    std::string ranges;
    for (const Function& f : fns) {
        const std::string range = "    {" + hex(f.start) + "u, " + std::to_string(4 * f.words()) + "u},\n";
        ordinal[f.start] = uint32_t(ordinal.size());
        ranges += range;
        for (uint32_t e : aliases_of(f)) {
            ordinal[e] = uint32_t(ordinal.size());
            ranges += range;
        }
    }

    // Rows, ranges and the index.
    struct Row {
        uint32_t pc, resume, range;
        std::string fn;
    };
    std::vector<Row> rows;
    for (const Function& f : fns) {
        const std::set<uint32_t>& al = aliases_of(f);
        const std::set<uint32_t> region = al.empty() ? std::set<uint32_t>{} : alias_region(img, f, al);
        const uint32_t a0 = al.empty() ? 0 : *al.begin();
        for (uint32_t h : f.heads) {
            if (h == f.start)
                rows.push_back({h, 0u, ordinal[h], "func_" + h8(h)});
            else if (al.count(h))
                rows.push_back({h, 0u, ordinal[h], "func_" + h8(h)});
            else if (region.count(h))  // resumed in the shared body, through the first alias entry
                rows.push_back({h, h, ordinal[a0], "func_" + h8(a0)});
            else
                rows.push_back({h, h, ordinal[f.start], "func_" + h8(f.start)});
        }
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

}  // namespace psx_codegen
