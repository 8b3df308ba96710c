#include "emit_alias.h"

#include <vector>

#include "emit_words.h"
#include "function_writer.h"

namespace psx_codegen {

std::string alias_body_name(uint32_t owner) { return "psx_alias_body_" + h8(owner); }

std::set<uint32_t> alias_region(const GuestImage& img, const Function& f, const std::set<uint32_t>& entries) {
    std::set<uint32_t> region;
    std::vector<uint32_t> work(entries.begin(), entries.end());
    auto push = [&](uint32_t a) {
        if (f.heads.count(a) && !region.count(a)) work.push_back(a);
    };
    while (!work.empty()) {
        const uint32_t h = work.back();
        work.pop_back();
        if (!region.insert(h).second) continue;
        auto it = f.heads.upper_bound(h);
        const uint32_t end = it == f.heads.end() ? f.last + 4 : *it;
        bool ended = false;
        for (uint32_t w = h; w < end && !ended; w += 4) {
            const Transfer t = decode_transfer(w, img.at(w));
            if (!t.is) continue;
            if (t.constant && !t.call) push(t.target);
            if (t.conditional || t.call || (t.reg_jump && t.reg != 31)) push(w + 8);
            ended = true;
        }
        if (!ended) push(end);  // straight flow into the next block
    }
    return region;
}

std::string write_alias_family(const GuestImage& img, const Discovery& d, const Function& f,
                               const std::set<uint32_t>& entries, const EmitOptions& opt) {
    AliasBody body;
    body.name = alias_body_name(f.start);
    body.blocks = alias_region(img, f, entries);
    body.entries = entries;
    FunctionStyle style;
    style.alias = &body;
    std::string out;
    write_function(img, d, f, style, opt, out);
    for (uint32_t e : entries) {
        out += "void func_" + h8(e) + "(CPUState* ctx) {\n";
        out += "    g_psx_last_fn_entry = " + hex(e) + "u;\n";
        out += "    " + body.name + "(ctx, " + hex(e) + "u);\n}\n\n";
    }
    return out;
}

}  // namespace psx_codegen
