#include <algorithm>
#include <stdexcept>
#include <vector>

#include "emit.h"
#include "emit_unit.h"
#include "emit_words.h"
#include "function_writer.h"

namespace psx_codegen {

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
        write_function(img, d, fns[i], FunctionStyle{is_tail[i], false, {}}, opt, body);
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

}  // namespace psx_codegen
