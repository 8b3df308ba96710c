#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

#include "emit.h"
#include "emit_alias.h"
#include "emit_split.h"
#include "emit_tail.h"
#include "game_layout.h"
#include "emit_unit.h"
#include "emit_words.h"
#include "function_writer.h"

namespace psx_codegen {

Units emit_game(const GuestImage& img, const Discovery& d, const EmitOptions& opt) {
    const GameLayout g = lay_out_game(img, d, opt);
    const std::vector<Function>& fns = g.fns;
    const std::vector<bool>& is_tail = g.is_tail;
    static const std::set<uint32_t> kNone;
    auto aliases_of = [&](const Function& f) -> const std::set<uint32_t>& {
        auto it = d.aliases.find(f.start);
        return it == d.aliases.end() ? kNone : it->second;
    };

    Units u;
    const std::string header = prelude();
    // Units whose code calls the widescreen functions at configured sites.
    const std::string ws = opt.shard_sites.empty() ? std::string() : "#include \"psx_codegen_ws.h\"\n\n";
    std::string decls;
    for (const Function& f : fns) {
        decls += "void func_" + h8(f.start) + "(CPUState* ctx);\n";
        const std::set<uint32_t>& al = aliases_of(f);
        if (al.empty()) continue;
        decls += "void " + alias_body_name(f.start) + "(CPUState* ctx, uint32_t entry);\n";
        for (uint32_t e : al) decls += "void func_" + h8(e) + "(CPUState* ctx);\n";
    }

    // A cut tail: its pieces, and the tail's own function routing to them.
    std::vector<Function> pieces;
    std::string piece_decls;
    if (opt.units > 0 && opt.tail_units > 1 && g.regular() < fns.size() && aliases_of(fns.back()).empty())
        pieces = tail_pieces(img, fns.back(), opt.tail_units);
    std::vector<std::string> piece_texts(pieces.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
        const std::string name = tail_piece_name(pieces[k].start);
        piece_decls += "void " + name + "(CPUState* ctx, uint32_t resume);\n";
        write_function(img, d, pieces[k], FunctionStyle{true, false, name, nullptr, nullptr, fns.back().start}, opt,
                       piece_texts[k]);
    }

    // Each function's text, with its alias body and entries behind it.
    std::vector<std::string> texts(fns.size());
    for (size_t i = 0; i < fns.size(); ++i) {
        std::string& body = texts[i];
        if (!pieces.empty() && i + 1 == fns.size()) {
            body = write_tail_router(fns[i], pieces) + piece_texts.front();
            break;
        }
        write_function(img, d, fns[i], FunctionStyle{is_tail[i], false, {}, nullptr}, opt, body);
        const std::set<uint32_t>& al = aliases_of(fns[i]);
        if (!al.empty()) body += write_alias_family(img, d, fns[i], al, opt);
    }
    auto unit_text = [&](size_t from, size_t to, const std::string& more_decls = std::string(),
                         const std::string& head = std::string()) {
        std::string s = (head.empty() ? prelude() : head) + ws + open_ns(opt) + decls + more_decls + "\n";
        for (size_t i = from; i < to; ++i) s += texts[i];
        return s + close_ns(opt);
    };
    if (opt.units <= 0) {
        u.functions = unit_text(0, fns.size());
    } else {
        const std::vector<size_t>& first = g.unit_first;
        for (size_t k = 0; k < first.size(); ++k) {
            const size_t from = first[k], to = k + 1 < first.size() ? first[k + 1] : g.regular();
            // A unit's files: its functions cut as units are, each file
            // beginning with a function the one before does not run on into
            // where that can be had. A unit of fewer functions than files
            // fills its first files; the rest are written empty.
            std::vector<UnitFn> own;
            for (size_t i = from; i < to; ++i) own.push_back({fns[i].start, fns[i].words(), runs_on(img, fns[i])});
            const int files = std::max(opt.unit_files, 1);
            std::vector<size_t> cut = split_units(own, files, {});
            cut.push_back(own.size());
            cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
            std::vector<std::string> texts_of_unit;
            for (size_t f = 0; f + 1 < cut.size(); ++f) texts_of_unit.push_back(unit_text(from + cut[f], from + cut[f + 1]));
            while (texts_of_unit.size() < size_t(files)) texts_of_unit.push_back(unit_text(to, to));
            u.parts.push_back(texts_of_unit.front());
            u.part_files.emplace_back(texts_of_unit.begin() + 1, texts_of_unit.end());
        }
        u.tail = unit_text(g.regular(), fns.size(), piece_decls, tail_prelude());
        // Every further tail unit is written, one with no piece too: the
        // build's list of sources stays the same for every executable.
        for (int k = 1; k < opt.tail_units; ++k)
            u.tail_parts.push_back(tail_prelude() + ws + open_ns(opt) + decls + piece_decls + "\n" +
                                   (size_t(k) < pieces.size() ? piece_texts[size_t(k)] : std::string()) + close_ns(opt));
    }

    std::string ranges;
    for (const auto& [start, bytes] : g.ranges)
        ranges += "    {" + hex(start) + "u, " + std::to_string(bytes) + "u},\n";
    const std::vector<LaidRow>& rows = g.rows;
    const std::vector<uint16_t>& index = g.index;
    const uint32_t base = g.index_base;
    const uint32_t index_count = uint32_t(index.size());
    const uint32_t last = index_count ? base + 4 * (index_count - 1) : 0;
    const uint32_t first_page = (img.base & 0x1FFFFFFFu) & ~0x7FFu;
    const uint32_t page_end = ((img.text_end & 0x1FFFFFFFu) + 0x7FFu) & ~0x7FFu;

    std::string& s = u.dispatch;
    s = header + "#include \"psx_game_module.h\"\n\n" + open_ns(opt) + decls + "\n";
    s += "static const PsxGameDispatchRow k_psx_game_dispatch[] = {\n";
    for (const LaidRow& r : rows)
        s += "    {" + hex(r.pc) + "u, " + hex(r.resume) + "u, " + std::to_string(r.range) + "u, 1u, func_" + h8(r.host) +
             "},\n";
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
    // Where the units begin, for a game module's load report.
    const uint32_t tail_start = g.regular() < fns.size() ? fns.back().start : img.text_end;
    std::string starts;
    for (size_t k = 0; k < g.unit_first.size() && k < 8; ++k)
        starts += (k ? ", " : "") + hex(g.unit_first[k] < fns.size() ? fns[g.unit_first[k]].start : tail_start) + "u";
    s += "static const PsxGameModuleLayout k_psx_game_layout = {" + std::to_string(std::min<size_t>(g.unit_first.size(), 8)) +
         "u, {" + (starts.empty() ? "0u" : starts) + "}, " + hex(tail_start) + "u, " + hex(img.text_end) + "u};\n\n";
    s += "const PsxGameModuleLayout* " + acc + "_layout(void) { return &k_psx_game_layout; }\n\n";
    s += "static __attribute__((constructor)) void psx_cps_mark_game_ctor(void) {\n    g_psx_cps_mode = 1;\n";
    if (opt.install_ctor) s += "    psx_game_tables_install(&k_psx_game_tables);\n";
    s += "}\n\n" + close_ns(opt);
    if (opt.module_tags)
        s += "\n// What these units were translated from.\nextern \"C\" {\n"
             "__attribute__((visibility(\"default\"))) extern const uint32_t psx_game_module_config_hash;\n"
             "__attribute__((visibility(\"default\"))) extern const uint32_t psx_game_module_entries_tag;\n"
             "const uint32_t psx_game_module_config_hash = " + hex(opt.config_hash) + "u;\n"
             "const uint32_t psx_game_module_entries_tag = " + hex(opt.entries_tag) + "u;\n}\n";
    return u;
}

}  // namespace psx_codegen
