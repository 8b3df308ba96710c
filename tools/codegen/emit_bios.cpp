#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "bios_layout.h"
#include "bios_region.h"
#include "emit.h"
#include "emit_unit.h"
#include "emit_words.h"
#include "function_writer.h"
#include "psx_checksum.h"

namespace psx_codegen {

namespace {

struct Row {
    uint32_t key;
    std::string fn;
    bool kernel;
    uint32_t start, end;  // kernel: bounds of the enclosing function
};

struct Stub {
    std::string parent_hex, name, parent;
    uint32_t label;
};

// The jumps whose hand-off leaves by the restore escape: listed JRs, and
// every JR ra of a listed entry's function.
std::set<uint32_t> restore_jumps(const BiosRegion& r, const BiosFunction& F) {
    std::set<uint32_t> out;
    for (uint32_t a = F.f.start; a < F.end; a += 4) {
        if (F.data.count(a)) continue;
        const Transfer t = decode_transfer(a, r.img.at(a));
        if (!t.reg_jump || t.call) continue;
        if (r.restore_escape.count(a) || (t.reg == 31 && r.restore_escape.count(F.f.start))) out.insert(a);
    }
    return out;
}

std::string guard_name(uint32_t lo) { return "k_patch_range_" + h8(lo); }

}  // namespace

Units emit_bios(const std::vector<uint8_t>& rom, const std::vector<BiosRegion>& regions, const EmitOptions& opt,
                const BiosUnitOptions& uo) {
    const std::string& P = opt.bios_prefix;
    auto fname = [&](uint32_t key) { return P + "_func_" + h8(key); };
    const std::string header = prelude() + "#include \"psx_codegen_bios.h\"\n\n";

    std::string decls;
    // The words of each patch range, by its low address, in the order the
    // ranges are listed; a file defines only the ranges its functions compare
    // (a static array no code of the file reads is an unused constant).
    std::vector<std::pair<uint32_t, std::string>> guards;
    std::vector<Row> rows;
    std::vector<Stub> stubs;
    struct Body {
        uint32_t key;
        std::string text;
        std::set<uint32_t> guards;  // low addresses of the ranges it compares
    };
    std::vector<Body> functions;
    struct RangeRow { uint32_t lo, hi; };
    std::vector<RangeRow> ranges;
    const BiosRegion* kernel = nullptr;
    const BiosRegion* shell = nullptr;
    for (const BiosRegion& r : regions) {
        if (r.kind == BiosRegionKind::Kernel) kernel = &r;
        if (r.kind == BiosRegionKind::Shell) shell = &r;
        for (const PatchRange& p : r.patch_ranges) {
            ranges.push_back({p.lo, p.hi});
            std::string g = "static const uint32_t " + guard_name(p.lo) + "[] = {";
            for (uint32_t a = p.lo; a < p.hi; a += 4) g += (a == p.lo ? "" : ", ") + hex(r.img.at(a)) + "u";
            guards.emplace_back(p.lo, g + "};\n");
        }
        const bool is_kernel = r.kind == BiosRegionKind::Kernel;
        const std::vector<BiosFunction> fns = bios_discover(r);
        for (const BiosFunction& F : fns) {
            const uint32_t key = r.key(F.f.start);
            const std::string name = fname(key);
            const std::set<uint32_t> escapes = restore_jumps(r, F);
            BiosHooks hooks;
            hooks.label_delta = r.label(F.f.start) - F.f.start;
            hooks.entry_key = key;
            hooks.body_end = F.end;
            hooks.data = &F.data;
            hooks.jr_targets = &F.jr_targets;
            hooks.restore_escape = &escapes;
            std::set<uint32_t> compared;
            hooks.guard = [&r, &compared](uint32_t pc) -> std::string {
                for (const PatchRange& p : r.patch_ranges)
                    if (pc >= p.lo && pc < p.hi) {
                        compared.insert(p.lo);
                        return "    if (psx_gen_patch_range_differs(ctx, " + hex(p.lo) + "u, " + guard_name(p.lo) + ", " +
                               std::to_string((p.hi - p.lo) / 4) + "u)) { PSX_GEN_SYNC(); psx_gen_leave_to_gated(ctx, " +
                               hex(pc) + "u); goto exit; }\n";
                    }
                return {};
            };
            EmitOptions eo = opt;
            eo.region = r.opt;
            for (const BiosRegion::RangeOption& ro : r.range_options) {
                std::string err;
                if (F.f.start >= ro.lo && F.f.start < ro.hi && !apply_region_option(ro.name, ro.value, eo.region, err))
                    throw std::runtime_error(err);
            }
            Discovery d;
            std::string body;
            write_function(r.img, d, F.f, FunctionStyle{false, true, name, nullptr, &hooks}, eo, body);
            functions.push_back({key, std::move(body), std::move(compared)});
            decls += "void " + name + "(CPUState* ctx);\n";
            rows.push_back({key, name, is_kernel, F.f.start, F.end});
            for (uint32_t l : F.stubs) {
                const std::string s = name + "_cont_" + h8(r.label(l));
                stubs.push_back({h8(key), s, name, r.label(l)});
                decls += "void " + s + "(CPUState* ctx);\n";
                rows.push_back({r.key(l), s, is_kernel, F.f.start, F.end});
            }
        }
        for (uint32_t k : r.bodyless) {
            const std::string name = fname(k);
            decls += "void " + name + "(CPUState* ctx);\n";
            functions.push_back({k, "void " + name + "(CPUState* ctx) { psx_unknown_dispatch(ctx, " +
                                        hex(r.bodyless_alias(k)) + "u, " + hex(k) + "u); }\n\n", {}});
            const bool in_kernel = is_kernel && k < 0x800000u;
            rows.push_back({k, name, in_kernel, k, k + 4});
        }
    }
    std::stable_sort(functions.begin(), functions.end(), [](const Body& a, const Body& b) { return a.key < b.key; });
    std::sort(stubs.begin(), stubs.end(), [](const Stub& a, const Stub& b) {
        return std::tie(a.parent_hex, a.label) < std::tie(b.parent_hex, b.label);
    });
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].key == rows[i - 1].key)
            throw std::runtime_error("two dispatch rows with the key " + hex(rows[i].key) + ": " + rows[i - 1].fn +
                                     " and " + rows[i].fn);
    std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.lo < b.lo; });

    Units u;
    // The functions in key order, cut into files of about equal text; each
    // file has the patch-range words its own functions compare.
    const size_t files = size_t(std::max(uo.files, 1));
    size_t total = 0;
    for (const Body& f : functions) total += f.text.size();
    std::vector<std::string> bodies_of(files);
    std::vector<std::set<uint32_t>> compared_in(files);
    size_t done = 0;
    for (const Body& f : functions) {
        const size_t k = std::min(files - 1, done * files / std::max<size_t>(total, 1));
        bodies_of[k] += f.text;
        compared_in[k].insert(f.guards.begin(), f.guards.end());
        done += f.text.size();
    }
    // The stubs come after every function, ordered by parent and label.
    for (const Stub& s : stubs)
        bodies_of.back() += "PSX_GEN_BIOS_RESUME_STUB(" + s.name + ", " + hex(s.label) + "u, " + s.parent + ")\n";
    for (size_t k = 0; k < files; ++k) {
        std::string words;
        for (const auto& g : guards)
            if (compared_in[k].count(g.first)) words += g.second;
        std::string text = header + open_ns(opt) + decls + "\n" + words + (words.empty() ? "" : "\n") + bodies_of[k] +
                           "\n" + close_ns(opt);
        if (k == 0)
            u.functions = std::move(text);
        else
            u.parts.push_back(std::move(text));
    }

    std::string image_id = uo.image_id;
    if (image_id.empty())
        for (char c : P) image_id += char(std::toupper(static_cast<unsigned char>(c)));
    // A variant image may differ only where no region keeps code.
    for (const BiosUnitOptions::Variant& v : uo.variants) {
        if (v.rom.size() != rom.size())
            throw std::runtime_error("image " + v.image_id + " is not the size of the translated image");
        for (const BiosRegion& r : regions) {
            const uint32_t lo = r.rom_offset, hi = std::min<uint32_t>(uint32_t(rom.size()), lo + (r.img.text_end - r.img.base));
            for (uint32_t i = lo; i < hi; ++i)
                if (v.rom[i] != rom[i])
                    throw std::runtime_error("image " + v.image_id + " differs from the translated image in code at ROM offset " + hex(i));
        }
    }
    std::string& s = u.dispatch;
    s = header + open_ns(opt) + decls + "\n";
    s += "extern const PsxBiosDispatchRow dispatch_table[];\n";
    s += "extern const uint32_t dispatch_table_count;\n";
    s += "extern const PsxBiosKernelBody " + P + "_psx_bios_kernel_bodies[];\n";
    s += "extern const PsxBiosPatchRange " + P + "_psx_bios_kernel_patch_ranges[];\n";
    s += "extern const PsxBiosImage " + P + "_psx_bios_image;\n";
    s += "extern const PsxBiosBackend " + P + "_psx_bios_backend;\n\n";
    s += "const PsxBiosDispatchRow dispatch_table[] = {\n";
    for (const Row& r : rows) s += "    {" + hex(r.key) + "u, 0u, " + r.fn + "},\n";
    if (rows.empty()) s += "    {0u, 0u, nullptr},\n";
    s += "};\n\n";
    s += "const uint32_t dispatch_table_count = " + std::to_string(rows.size()) + "u;\n\n";
    uint32_t body_rows = 0;
    s += "const PsxBiosKernelBody " + P + "_psx_bios_kernel_bodies[] = {\n";
    for (const Row& r : rows)
        if (r.kernel) {
            s += "    {" + hex(r.key) + "u, " + hex(r.start) + "u, " + hex(r.end) + "u},\n";
            ++body_rows;
        }
    if (!body_rows) s += "    {0u, 0u, 0u},\n";
    s += "};\n\n";
    s += "const PsxBiosPatchRange " + P + "_psx_bios_kernel_patch_ranges[] = {\n";
    for (const auto& r : ranges) s += "    {" + hex(r.lo) + "u, " + hex(r.hi) + "u},\n";
    if (ranges.empty()) s += "    {0u, 0u},\n";
    s += "};\n\n";
    const uint32_t k_lo = kernel ? kernel->img.base : 0, k_hi = kernel ? kernel->img.base + kernel->window : 0;
    const uint32_t k_rom = kernel ? 0x1FC00000u + kernel->rom_offset : 0;
    const uint32_t s_ram = shell ? shell->img.base & 0x1FFFFFFFu : 0, s_rom = shell ? 0x1FC00000u + shell->rom_offset : 0;
    const uint32_t s_size = shell ? shell->window : 0;
    s += "static const PsxBiosDispatchTable k_" + P + "_table = {dispatch_table, " + std::to_string(rows.size()) +
         "u, " + hex(k_lo) + "u, " + hex(k_hi) + "u, " + hex(k_rom) + "u, " + hex(s_ram) + "u, " + hex(s_rom) + "u, " +
         hex(s_size) + "u};\n\n";
    // In a namespace the two entries keep its C++ linkage, so that two
    // backends with one prefix (a test's and the shipped one) can meet.
    if (opt.ns.empty())
        s += "extern \"C\" {\nPSX_DEFINE_BIOS_DISPATCH(" + P + ", k_" + P + "_table)\n}\n\n";
    else
        s += "PSX_DEFINE_BIOS_DISPATCH(" + P + ", k_" + P + "_table)\n\n";
    // One image record and backend for the ROM, one more for each variant.
    std::vector<std::string> backends;
    auto image_and_backend = [&](const std::vector<uint8_t>& bytes, const std::string& id, const std::string& suffix) {
        uint32_t sum = 0;
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
            sum += uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                   uint32_t(bytes[i + 3]) << 24;
        const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
        uint8_t digest[32];
        char sha[65];
        psx_sha256_compute(bytes.data(), bytes.size(), digest);
        psx_sha256_hex(digest, sha);
        const std::string image = P + "_psx_bios_image" + suffix, backend = P + "_psx_bios_backend" + suffix;
        if (!suffix.empty())
            s += "extern const PsxBiosImage " + image + ";\nextern const PsxBiosBackend " + backend + ";\n";
        s += "const PsxBiosImage " + image + " = {" + hex(k_lo) + "u, " + hex(k_hi) + "u, " +
             hex(kernel ? kernel->rom_offset : 0) + "u, " + hex(s_ram) + "u, 0u, " + hex(uint32_t(bytes.size())) + "u, " +
             hex(crc) + "u, " + hex(sum) + "u, \"" + sha + "\", \"" + id + "\", " + (uo.bundled ? "1u" : "0u") +
             ", 0u};\n\n";
        s += "const PsxBiosBackend " + backend + " = {&" + image + ", " + P + "_psx_dispatch, " + P +
             "_psx_dispatch_call, " + P + "_psx_bios_kernel_bodies, " + std::to_string(body_rows) + "u, 0u, " + P +
             "_psx_bios_kernel_patch_ranges, " + std::to_string(ranges.size()) + "u, 0u};\n\n";
        backends.push_back(backend);
    };
    image_and_backend(rom, image_id, "");
    for (size_t i = 0; i < uo.variants.size(); ++i)
        image_and_backend(uo.variants[i].rom, uo.variants[i].image_id, "_" + std::to_string(i + 1));
    s += "static __attribute__((constructor)) void psx_cps_mark_bios_ctor(void) { g_psx_cps_mode = 1; }\n\n";
    s += close_ns(opt);
    if (uo.builtin_registry) {
        const std::string q = opt.ns.empty() ? "" : opt.ns + "::";
        s += "\nextern \"C\" {\nconst PsxBiosBackend* const psx_bios_builtin_registry[] = {";
        for (size_t i = 0; i < backends.size(); ++i) s += (i ? ", &" : "&") + q + backends[i];
        s += "};\nconst uint32_t psx_bios_builtin_registry_count = " + std::to_string(backends.size()) + ";\n}\n";
    }
    return u;
}

}  // namespace psx_codegen
