// psx_codegen: translates the code of a PS-X EXE into C++ host functions in
// the generated game shape, with the game dispatch tables beside them.
//
//   psx_codegen --exe prog.exe --out-dir DIR --stem NAME [--elf prog.elf]
//               [--entries FILE] [--text-end ADDR] [--namespace NS]
//               [--tables-name NAME] [--no-install] [--no-tail]
//               [--no-data-pointers] [--jr-target before|after]
//               [--syscall-arg code|zero|r2] [--load-delay immediate|delayed]
//               [--text-start ADDR] [--tail-start ADDR] [--units N [--unit-starts A,B,...]] [--no-alias]
// --text-start: the code begins at ADDR; the words before it are data (a
// jump table there still names alias entries).
// --tail-start ends function discovery at ADDR (+N: N bytes after the load
// address); from there to the end of the
// text one catch-all tail function takes every word.
//   psx_codegen --rom image.bin --entries FILE --out-dir DIR --stem NAME
//               [--bios-prefix PREFIX] [--jr-target ...] [--syscall-arg ...]
// The second form translates BIOS ROM code (run at 0xBFC00000) from the
// listed entries into functions, resume stubs and a BIOS dispatch table.
// Writes DIR/NAME_functions.cpp and DIR/NAME_dispatch.cpp (with --units N:
// DIR/NAME_unit1.cpp .. NAME_unitN.cpp, NAME_tail.cpp and NAME_dispatch.cpp);
// files whose contents did not change are left alone. --no-alias makes
// jump-table targets inside a function plain entries that cut it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/ps1_exe.h"
#include "discover.h"
#include "elf_text.h"
#include "emit.h"
#include "platform/atomic_file.h"

namespace {

int fail(const std::string& m) {
    std::fprintf(stderr, "psx_codegen: %s\n", m.c_str());
    return 1;
}

bool parse_u32(const std::string& s, uint32_t& v) {
    char* end = nullptr;
    const unsigned long x = std::strtoul(s.c_str(), &end, 0);
    if (s.empty() || *end || x > 0xFFFFFFFFul) return false;
    v = uint32_t(x);
    return true;
}

// One hexadecimal address per line, optionally followed by "alias" (an
// alias entry of the function that holds it); '#' starts a comment.
bool read_entries(const std::string& path, std::vector<uint32_t>& out, std::string& err,
                  std::vector<uint32_t>* aliases = nullptr) {
    std::ifstream in(path);
    if (!in) {
        err = "cannot read the entry list " + path;
        return false;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        line = line.substr(0, line.find('#'));
        std::istringstream ls(line);
        std::string tok;
        if (!(ls >> tok)) continue;
        if (tok.rfind("0x", 0) != 0 && tok.rfind("0X", 0) != 0) tok = "0x" + tok;
        uint32_t v;
        if (!parse_u32(tok, v) || (v & 3)) {
            err = path + ":" + std::to_string(n) + ": not a word address: " + line;
            return false;
        }
        std::string kind;
        if (ls >> kind) {
            if (kind != "alias" || !aliases) {
                err = path + ":" + std::to_string(n) + ": unknown entry kind: " + line;
                return false;
            }
            aliases->push_back(v);
            continue;
        }
        out.push_back(v);
    }
    return true;
}

bool write_if_changed(const std::string& path, const std::string& text, std::string& err) {
    std::string old;
    if (psx::read_file(path, old) && old == text) return true;
    return psx::atomic_write_file(path, text, &err);
}

}  // namespace

int main(int argc, char** argv) {
    std::string rom_path, exe_path, out_dir, stem = "game", elf_path, entries_path;
    psx_codegen::EmitOptions eo;
    psx_codegen::DiscoverOptions dopt;
    uint32_t text_end = 0, tail_start = 0, text_start = 0;
    bool tail_relative = false, load_delay_set = false, syscall_arg_set = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto val = [&](std::string& dst) {
            if (i + 1 >= argc) return false;
            dst = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--exe" && val(exe_path)) continue;
        if (a == "--rom" && val(rom_path)) continue;
        if (a == "--bios-prefix" && val(eo.bios_prefix)) continue;
        if (a == "--out-dir" && val(out_dir)) continue;
        if (a == "--stem" && val(stem)) continue;
        if (a == "--elf" && val(elf_path)) continue;
        if (a == "--entries" && val(entries_path)) continue;
        if (a == "--namespace" && val(eo.ns)) continue;
        if (a == "--tables-name" && val(eo.tables_name)) continue;
        if (a == "--no-install") { eo.install_ctor = false; continue; }
        if (a == "--no-tail") { eo.tail = false; continue; }
        if (a == "--no-data-pointers") { dopt.scan_data_pointers = false; continue; }
        if (a == "--no-alias") { dopt.alias_entries = false; continue; }
        if (a == "--units" && val(v)) {
            uint32_t n = 0;
            if (!parse_u32(v, n) || n < 1 || n > 64) return fail("--units takes 1 to 64");
            eo.units = int(n);
            continue;
        }
        if (a == "--unit-starts" && val(v)) {
            std::istringstream ss(v);
            std::string tok;
            while (std::getline(ss, tok, ',')) {
                uint32_t x = 0;
                if (!parse_u32(tok, x) || (x & 3)) return fail("bad --unit-starts address " + tok);
                eo.unit_starts.push_back(x);
            }
            continue;
        }
        if (a == "--text-end" && val(v)) {
            if (!parse_u32(v, text_end)) return fail("bad --text-end " + v);
            continue;
        }
        if (a == "--text-start" && val(v)) {
            if (!parse_u32(v, text_start) || (text_start & 3)) return fail("bad --text-start " + v);
            continue;
        }
        if (a == "--tail-start" && val(v)) {
            tail_relative = !v.empty() && v[0] == '+';
            if (!parse_u32(tail_relative ? v.substr(1) : v, tail_start) || (tail_start & 3))
                return fail("bad --tail-start " + v);
            continue;
        }
        if (a == "--jr-target" && val(v)) {
            if (v != "before" && v != "after") return fail("--jr-target takes before or after");
            eo.region.jr_target_before_slot = v == "before";
            continue;
        }
        if (a == "--load-delay" && val(v)) {
            if (v != "immediate" && v != "delayed") return fail("--load-delay takes immediate or delayed");
            eo.region.delayed_loads = v == "delayed";
            load_delay_set = true;
            continue;
        }
        if (a == "--syscall-arg" && val(v)) {
            if (v == "code") eo.region.syscall_arg = 0;
            else if (v == "zero") eo.region.syscall_arg = 1;
            else if (v == "r2") eo.region.syscall_arg = 2;
            else return fail("--syscall-arg takes code, zero or r2");
            syscall_arg_set = true;
            continue;
        }
        return fail("unknown or incomplete argument " + a);
    }
    std::string err;
    if (!rom_path.empty() && !out_dir.empty()) {
        std::string rom;
        if (!psx::read_file(rom_path, rom)) return fail("cannot read " + rom_path);
        if (rom.empty() || rom.size() > 512 * 1024 || rom.size() % 4) return fail(rom_path + ": not a ROM image");
        if (entries_path.empty()) return fail("a ROM needs --entries");
        if (!read_entries(entries_path, dopt.extra_entries, err)) return fail(err);
        for (uint32_t& e : dopt.extra_entries) e = (e & 0x1FFFFFFFu) | 0xA0000000u;
        psx_codegen::GuestImage img;
        img.base = 0xBFC00000u;
        img.entry = 0;
        img.words.resize(rom.size() / 4);
        std::memcpy(img.words.data(), rom.data(), rom.size());
        img.text_end = img.base + uint32_t(rom.size());
        dopt.scan_data_pointers = false;
        dopt.after_closing = false;
        // ROM code sees a loaded value one instruction late, as the interpreter runs it.
        if (!load_delay_set) eo.region.delayed_loads = true;
        try {
            const psx_codegen::Discovery d = psx_codegen::discover(img, dopt);
            const psx_codegen::Units u = psx_codegen::emit_bios_rom(img, d, eo);
            if (!write_if_changed(out_dir + "/" + stem + "_functions.cpp", u.functions, err) ||
                !write_if_changed(out_dir + "/" + stem + "_dispatch.cpp", u.dispatch, err))
                return fail(err);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        return 0;
    }
    if (exe_path.empty() || out_dir.empty())
        return fail("usage: psx_codegen --exe FILE --out-dir DIR [options] | --rom FILE --entries FILE --out-dir DIR");

    auto exe = Kestrune::PS1ExeParser::parse_file(exe_path, err);
    if (!exe) return fail(exe_path + ": " + err);
    psx_codegen::GuestImage img;
    img.base = exe->header.load_address();
    img.entry = exe->header.entry_pc();
    if ((img.base & 3) || (img.base & 0xE0000000u) != 0x80000000u) return fail("load address is not a KSEG0 word");
    img.words.resize(exe->code.size() / 4);
    std::memcpy(img.words.data(), exe->code.data(), img.words.size() * 4);
    const uint32_t image_end = img.base + uint32_t(img.words.size() * 4);
    if (!elf_path.empty()) {
        uint32_t lo = 0;
        if (!psx_codegen::elf_text_bounds(elf_path, lo, text_end, err)) return fail(err);
        if (!text_start && lo > img.base) text_start = lo;
    }
    img.text_end = text_end ? text_end : image_end;
    if (img.text_end > image_end || img.text_end < img.base || (img.text_end & 3))
        return fail("text end outside the executable's code");
    if (text_start && (text_start < img.base || text_start >= img.text_end))
        return fail("--text-start outside the executable's code");
    img.text_start = text_start;
    if (!entries_path.empty() && !read_entries(entries_path, dopt.extra_entries, err, &dopt.listed_aliases))
        return fail(err);

    // Game functions pass 0 to the SYSCALL service; the tail passes the code field.
    if (!syscall_arg_set) eo.region.syscall_arg = 1;
    if (!eo.unit_starts.empty() && eo.units < 2) return fail("--unit-starts needs --units 2 or more");
    if (eo.unit_starts.size() + 1 > size_t(std::max(eo.units, 1))) return fail("more --unit-starts than units");
    try {
        if (tail_relative) tail_start += img.base;
        if (tail_start && (tail_start < img.first() || tail_start > img.text_end))
            return fail("--tail-start outside the text");
        psx_codegen::GuestImage head = img;
        if (tail_start) {
            head.text_end = tail_start;
            dopt.tail_start = tail_start;
            dopt.tail_end = img.text_end;
        }
        psx_codegen::Discovery d = psx_codegen::discover_game(head, dopt);
        if (tail_start) d.tail_start = tail_start;
        const psx_codegen::Units u = psx_codegen::emit_game(img, d, eo);
        if (eo.units > 0) {
            for (size_t k = 0; k < u.parts.size(); ++k)
                if (!write_if_changed(out_dir + "/" + stem + "_unit" + std::to_string(k + 1) + ".cpp", u.parts[k], err))
                    return fail(err);
            if (!write_if_changed(out_dir + "/" + stem + "_tail.cpp", u.tail, err)) return fail(err);
        } else if (!write_if_changed(out_dir + "/" + stem + "_functions.cpp", u.functions, err)) {
            return fail(err);
        }
        if (!write_if_changed(out_dir + "/" + stem + "_dispatch.cpp", u.dispatch, err)) return fail(err);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}
