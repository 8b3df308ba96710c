#include <algorithm>
#include <vector>

#include "emit.h"
#include "emit_unit.h"
#include "emit_words.h"
#include "function_writer.h"

namespace psx_codegen {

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
        write_function(img, d, f, FunctionStyle{false, true, fname(f.start)}, opt, body);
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
