// psx_codegen: translates the code of a PS-X EXE into C++ host functions in
// the generated game shape, with the game dispatch tables beside them.
//
// Usage: see kUsage below, or run with --help.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bios_layout.h"
#include "config/game_config.h"
#include "config/overlay_config_hash.h"
#include "discover.h"
#include "disc_set.h"
#include "game_layout.h"
#include "elf_text.h"
#include "emit.h"
#include "exe_image.h"
#include "table_check.h"
#include "emit_overlay.h"
#include "platform/atomic_file.h"
#include "platform/broken_pipe.h"
#include "platform/terminal_text.h"
#include "psx_checksum.h"
#include "platform/regular_file.h"

namespace {

// --json-progress: one JSON object a line on stdout for a host that shows
// progress ("phase" with "pct", "error", and a closing "result").
bool s_json = false;

std::string json_escape(const std::string& t) {
    std::string o;
    for (unsigned char c : t) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += char(c);
        } else if (c < 0x20) {
            // Six characters and the terminating zero fit in the eight bytes.
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += char(c);
        }
    }
    return o;
}

// Does nothing without --json-progress. `phase` goes into the line unescaped, so callers pass
// plain literals; `message` may hold a path and is escaped. `pct` is a fraction of 1, not of 100:
// main sends 0.2, 0.6 and 0.9 before the closing 1.0.
void json_phase(const char* phase, double pct, const std::string& message) {
    if (!s_json) return;
    std::printf("{\"event\":\"phase\",\"phase\":\"%s\",\"pct\":%.2f,\"message\":\"%s\"}\n", phase, pct,
                json_escape(message).c_str());
    // A piped stdout is block-buffered, so without the flush the host would see the phases
    // together at the end of the run.
    std::fflush(stdout);
}

// Reports on stderr in either mode, adds the JSON error event when progress is on, and hands the
// exit status back so that a caller can write `return fail(...)`. s_json is set while the options
// are being read, so an error in an option placed before --json-progress reaches stderr alone.
int fail(const std::string& m, int code = 1) {
    std::fprintf(stderr, "psx_codegen: %s\n", m.c_str());
    if (s_json) {
        std::printf("{\"event\":\"error\",\"message\":\"%s\"}\n", json_escape(m).c_str());
        std::fflush(stdout);
    }
    return code;
}

// Exit status of an executable that is not the one the reference tables
// describe: the caller's disc is the wrong one.
constexpr int kWrongExecutable = 3;

// Base 0 lets the prefix choose the radix: 0x100 is 256, 256 is 256 and 0100 is octal 64. The
// whole string has to be consumed, so "12k" is refused. The empty string needs its own test, since
// strtoul leaves `end` on the terminator there and would pass it as 0. `v` is untouched on
// failure.
bool parse_u32(const std::string& s, uint32_t& v) {
    char* end = nullptr;
    const unsigned long x = std::strtoul(s.c_str(), &end, 0);
    if (s.empty() || *end || x > 0xFFFFFFFFul) return false;
    v = uint32_t(x);
    return true;
}

// A BIOS ROM image is 512 KiB; entry lists and reference tables are some KiB.
constexpr uint64_t kRomBytes = 512 * 1024;
// 16 shifted left by 20 is 16 MiB, a ceiling on what is read into memory for the entry lists'
// checksum.
constexpr uint64_t kMaxListBytes = uint64_t(16) << 20;

// Compares before writing, so that an unchanged unit keeps its modification time and a build does
// not compile it again. The read is limited to the size of the new text because a longer old file
// cannot be equal to it. A file that cannot be read, such as one not there yet, goes on to the
// write.
bool write_if_changed(const std::string& path, const std::string& text, std::string& err) {
    std::string old;
    if (psx::read_regular_file(path, old, text.size()) && old == text) return true;
    // The refusal names the file (a read-only one, a full disk).
    if (psx::atomic_write_file(path, text, &err)) return true;
    // Wraps the reason that atomic_write_file left in `err`, so the path has to be put in front
    // before the old text is lost.
    err = path + " cannot be written (" + err + ")";
    return false;
}

}  // namespace

// Splits LO-HI at the first dash, then cuts an optional suffix off HI. "0x100-0x200/noresume"
// gives lo 0x100, hi 0x200 and resume_at_end false; without the suffix resume_at_end is true.
// Another word after the slash is refused. `p` may be partly filled when the result is false, so
// callers discard it then.
bool parse_patch_range(const std::string& v, psx_codegen::PatchRange& p) {
    const size_t dash = v.find('-');
    if (dash == std::string::npos) return false;
    std::string hi = v.substr(dash + 1);
    p.resume_at_end = true;
    const size_t slash = hi.find('/');
    if (slash != std::string::npos) {
        if (hi.substr(slash + 1) != "noresume") return false;
        p.resume_at_end = false;
        hi = hi.substr(0, slash);
    }
    return parse_u32(v.substr(0, dash), p.lo) && parse_u32(hi, p.hi);
}

// What main gathers from the BIOS options for run_bios. The `_set` flags tell an option that was
// not given from one that emptied a list: with the flag false the built-in defaults stay, with it
// true the list here replaces them, even when it is empty.
struct BiosArgs {
    std::string kernel_entries, shell_entries;
    psx_codegen::KernelLayout kernel;
    psx_codegen::ShellLayout shell;
    uint32_t rom_text_end = 0;
    // Becomes true at the first --patch-range or --no-patch-ranges, the moment the default patch
    // ranges in `kernel` are dropped; later ranges are then added to the list.
    bool ranges_set = false;
    std::vector<uint32_t> restore_escape;
    bool escape_set = false;
    // Name and value pairs in command-line order, kept as text until run_bios has built the
    // regions they apply to. The index has to agree with the one run_bios derives from a region's
    // kind.
    std::vector<std::pair<std::string, std::string>> region_opts[3];  // ROM, kernel, shell
    std::vector<psx_codegen::BiosRegion::RangeOption> rom_ranges;
    bool rom_ranges_set = false;
    psx_codegen::BiosUnitOptions unit;
};

// An overlay capture becomes a shard's three files: NAME_functions.cpp,
// NAME_exports.cpp and NAME.ranges.
int run_overlay(const std::string& capture, const std::string& out_dir, const std::string& stem,
                psx_codegen::EmitOptions eo, psx_codegen::DiscoverOptions dopt, uint64_t pair_id,
                const psx_codegen::ImageSiteRules& found) {
    using namespace psx_codegen;
    GuestImage img;
    std::vector<uint32_t> entries;
    std::string err;
    if (!read_overlay_capture(capture, img, entries, err)) return fail(err);
    // Adds the sites found in this image to those the configuration lists. `eo` is this function's
    // own copy, and the sites have to be in it before emit_overlay reads it.
    add_image_sites(img, found, eo.shard_sites);
    // Set without looking at the command line, so a --syscall-arg option has no effect on an
    // overlay. The value 1 is what "zero" selects in main.
    eo.region.syscall_arg = 1;
    try {
        const Discovery d = discover_overlay(img, dopt, entries);
        const OverlayUnits u = emit_overlay(img, d, eo, pair_id, std::set<uint32_t>(entries.begin(), entries.end()));
        // The chain stops at the first write that fails, with `err` describing that one; files
        // written before it stay in place.
        if (!write_if_changed(out_dir + "/" + stem + "_functions.cpp", u.functions, err) ||
            !write_if_changed(out_dir + "/" + stem + "_exports.cpp", u.exports, err) ||
            !write_if_changed(out_dir + "/" + stem + ".ranges", u.manifest, err))
            return fail(err);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

int run_bios(const std::string& rom_path, const std::string& entries_path, const std::string& out_dir,
             const std::string& stem, const psx_codegen::EmitOptions& eo, const BiosArgs& a) {
    using namespace psx_codegen;
    std::string bytes, err;
    // Judged by its size before a byte is read.
    psx::OpenedFile rom_file = psx::open_file(rom_path, kRomBytes);
    if (rom_file.status == psx::OpenedFile::TooLarge) return fail(rom_path + ": not a ROM image");
    if (!psx::read_opened_file(rom_file, bytes)) return fail("cannot read " + rom_path + " (" + rom_file.why + ")");
    // The image is handled as 32-bit words, so its size has to be a multiple of 4. An image
    // smaller than 512 KiB is accepted here, unlike the one given with --bios.
    if (bytes.empty() || bytes.size() % 4) return fail(rom_path + ": not a ROM image");
    const std::vector<uint8_t> rom(bytes.begin(), bytes.end());
    if (entries_path.empty()) return fail("a ROM needs --entries");
    // The ROM region is made first and stays at index 0, which the range options below rely on.
    // The kernel and shell regions are appended when their entry lists were given.
    std::vector<BiosRegion> regions(1);
    EntryList list;
    if (!read_entry_list(entries_path, kEntryLabels, list, err) || !make_rom_region(rom, a.rom_text_end, list, regions[0], err))
        return fail(err);
    if (!a.kernel_entries.empty()) {
        EntryList kl;
        // Adding an element may move the vector's storage, so the new region is reached through
        // back() and no reference to an earlier region is held across this.
        regions.emplace_back();
        if (!read_entry_list(a.kernel_entries, kEntryLabels, kl, err) || !make_kernel_region(rom, a.kernel, kl, regions.back(), err))
            return fail(err);
    }
    if (!a.shell_entries.empty()) {
        EntryList sl;
        regions.emplace_back();
        if (!read_entry_list(a.shell_entries, kEntryLabels, sl, err) || !make_shell_region(rom, a.shell, sl, regions.back(), err))
            return fail(err);
    }
    // Replaces the region's own range options as a whole. --no-rom-range-options arrives here as
    // an empty list with the flag set, which leaves the ROM with none.
    if (a.rom_ranges_set) regions[0].range_options = a.rom_ranges;
    for (BiosRegion& r : regions) {
        // Maps the region's kind to its slot in region_opts: 0 for ROM, 1 for the kernel, 2 for
        // the shell.
        const int k = r.kind == BiosRegionKind::Rom ? 0 : r.kind == BiosRegionKind::Kernel ? 1 : 2;
        // The pairs are applied in command-line order on top of what the region was built with.
        // This is where an unknown name or value behind a --kernel- or --shell- prefix is refused.
        for (const auto& [n, v] : a.region_opts[k])
            if (!apply_region_option(n, v, r.opt, err)) return fail(err);
        if (a.escape_set) {
            // Each listed address belongs to the region whose code holds it.
            r.restore_escape.clear();
            // An address may be listed in any segment. The low 29 bits are kept and the segment
            // the region runs in is put on top: 0x9FC00100 becomes 0xBFC00100 for ROM, and
            // 0x80000500 becomes 0x500 for the kernel. Each region then keeps the results that
            // fall inside its own text.
            for (uint32_t x : a.restore_escape) {
                const uint32_t run = r.kind == BiosRegionKind::Rom ? (x & 0x1FFFFFFFu) | 0xA0000000u
                                     : r.kind == BiosRegionKind::Kernel ? x & 0x1FFFFFFFu
                                                                        : (x & 0x1FFFFFFFu) | 0x80000000u;
                if (r.img.in_text(run)) r.restore_escape.insert(run);
            }
        }
    }
    try {
        const Units u = emit_bios(rom, regions, eo, a.unit);
        if (!write_if_changed(out_dir + "/" + stem + "_functions.cpp", u.functions, err) ||
            !write_if_changed(out_dir + "/" + stem + "_dispatch.cpp", u.dispatch, err))
            return fail(err);
        // The first file has no number in its name, so the extra ones count from 2: parts[0] goes
        // to NAME_functions_2.cpp.
        for (size_t k = 0; k < u.parts.size(); ++k)
            if (!write_if_changed(out_dir + "/" + stem + "_functions_" + std::to_string(k + 2) + ".cpp", u.parts[k], err))
                return fail(err);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}

namespace {

// Printed by --help. What is accepted is decided by the option loop in main, so an option added or
// changed there has to be described here as well.
const char kUsage[] =
    "Translates guest code into C++ host functions and their dispatch tables.\n"
    "\n"
    "Game code (a PS-X EXE):\n"
    "  psx_codegen --exe prog.exe --out-dir DIR [--stem NAME] [--elf prog.elf]\n"
    "              [--entries FILE] [--text-start ADDR] [--text-end ADDR]\n"
    "              [--tail-start ADDR|+N] [--no-tail] [--units N [--unit-starts A,B,...]]\n"
    "              [--tail-units N] [--unit-files N]\n"
    "              [--no-alias] [--no-data-pointers] [--namespace NS]\n"
    "              [--tables-name NAME] [--no-install] [--json-progress]\n"
    "              [--jr-target before|after] [--syscall-arg code|zero|r2]\n"
    "              [--load-delay immediate|delayed] [--check-tables FILE]...\n"
    "              [--bios IMAGE] [--game-toml FILE] [--module-tags]\n"
    "  --elf          the program's ELF, whose text section adds entries\n"
    "  --entries      extra entries: one hexadecimal address a line, optionally\n"
    "                 followed by \"alias\" (an alias entry of the function holding it)\n"
    "  --text-start   the code begins at ADDR; the words before it are data (a jump\n"
    "                 table there still names alias entries)\n"
    "  --tail-start   function discovery ends at ADDR (+N: N bytes after the load\n"
    "                 address); one catch-all tail function takes every word after\n"
    "  --units N      spread the functions over N units (NAME_unit1.cpp ..) plus\n"
    "                 NAME_tail.cpp; otherwise NAME_functions.cpp\n"
    "  --tail-units N cut the tail into N functions in NAME_tail.cpp and\n"
    "                 NAME_tail2.cpp .. NAME_tailN.cpp (all N written)\n"
    "  --unit-files N write each unit as N files of about equal words, NAME_unitK.cpp\n"
    "                 and NAME_unitK_2.cpp .. NAME_unitK_N.cpp (all N written)\n"
    "  --no-alias     jump-table targets inside a function become plain entries\n"
    "  --check-tables a reference file of a known executable: the first one whose\n"
    "                 identity words the executable holds sets the text, units,\n"
    "                 tail and extra entries; every difference of the translated\n"
    "                 tables from the reference is printed by address, and then\n"
    "                 nothing is written and the exit status is 3 (also when no\n"
    "                 reference describes the executable)\n"
    "  --bios         the 512 KiB BIOS image the game will run with: checked, and\n"
    "                 its CRC-32 recorded in the dispatch unit\n"
    "  --game-toml    the game's configuration: its widescreen sites call the\n"
    "                 runtime's widescreen functions\n"
    "  --module-tags  the dispatch unit exports what the units were translated\n"
    "                 from (a game module's): the configuration's code-generation\n"
    "                 hash and the CRC-32 of the entry lists (the reference tables\n"
    "                 matched, then --entries)\n"
    "\n"
    "A BIOS (a 512 KiB ROM image):\n"
    "  psx_codegen --rom image.bin --entries FILE --out-dir DIR [--stem NAME]\n"
    "              [--bios-prefix PREFIX] [--rom-text-end ADDR]\n"
    "              [--kernel-entries FILE [--kernel-ram-base ADDR]\n"
    "               [--kernel-rom-offset OFF] [--kernel-size N]\n"
    "               [--kernel-text-end ADDR] [--patch-range LO-HI[/noresume]]...\n"
    "               [--no-patch-ranges]]\n"
    "              [--shell-entries FILE [--shell-ram-base ADDR]\n"
    "               [--shell-rom-offset OFF] [--shell-size N] [--shell-text-end ADDR]]\n"
    "              [--restore-escape ADDR]... [--image-id ID] [--bundled]\n"
    "              [--variant-image FILE:ID]...\n"
    "              [--builtin-registry] [--function-files N]\n"
    "              [--[kernel-|shell-]jr-target ...] [--[kernel-|shell-]syscall-arg ...]\n"
    "              [--[kernel-|shell-]load-delay immediate|delayed|slot-write-wins]\n"
    "              [--[kernel-|shell-]rfe keep|clear]\n"
    "              [--rom-range-option LO-HI:NAME=VALUE]... [--no-rom-range-options]\n"
    "  ROM code runs in place at 0xBFC00000, the kernel is copied to low RAM and\n"
    "  the shell to RAM, each from its own entry list (an address a line,\n"
    "  optionally followed by \"label\" for a resume point no transfer shows). The\n"
    "  region options without a prefix apply to ROM code. --function-files N\n"
    "  writes the functions as N files of about equal size, NAME_functions.cpp and\n"
    "  NAME_functions_2.cpp .. NAME_functions_N.cpp (all N written).\n"
    "\n"
    "An overlay (guest code captured from RAM by the overlay loader):\n"
    "  psx_codegen --overlay-capture FILE --out-dir DIR [--stem NAME] [--pair-id HEX] [--game-toml FILE]\n"
    "  writes DIR/NAME_functions.cpp, DIR/NAME_exports.cpp and the manifest\n"
    "  DIR/NAME.ranges of an overlay shard; with --game-toml, the game's widescreen\n"
    "  sites call the runtime's functions, as in game code.\n"
    "  psx_codegen --overlay-autocompile CAPTURES --out-dir TAG_DIR --gcc CC [--runtime-include DIR]...\n"
    "  compiles every capture file without a shard and prints PSX_SHARD_PUBLISHED\n"
    "  and PSX_SHARD_RESULT lines (the overlay autocompile's command).\n"
    "\n"
    "A game's disc set (the [game] table's discs list of its game.toml):\n"
    "  psx_codegen --record-disc-set --game-toml FILE DISC...\n"
    "\n"
    "Writes DIR/NAME_functions.cpp (or the units) and DIR/NAME_dispatch.cpp; files\n"
    "whose contents did not change are left alone.\n";

}  // namespace

// Takes the complete command line, mode word included, and its result becomes the exit status of
// the process.
int overlay_autocompile_mode(int argc, char** argv);

int main(int argc, char** argv) {
    // A host that stops reading the progress (it closed, or gave up on the
    // run) leaves the translation to finish; its files are still written.
    psx_ignore_broken_pipes();
    // The lines of files it reads (a game.toml's error, an executable's
    // name) reach the terminal, or the host's log, only as text.
    psx_terminal_streams_start();
    // The two modes are recognised only as the first argument and have to be handled before the
    // option loop, which does not know their names and would refuse them.
    if (argc > 1 && std::string(argv[1]) == "--overlay-autocompile") return overlay_autocompile_mode(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--record-disc-set") {
        // Five is the smallest count that includes a disc: the program, the mode, --game-toml, its
        // file and one disc. The discs therefore start at argv[4].
        if (argc < 5 || std::string(argv[2]) != "--game-toml") return fail("usage: psx_codegen --record-disc-set --game-toml FILE DISC...");
        std::string err;
        if (!psx_codegen::record_disc_set(argv[3], std::vector<std::string>(argv + 4, argv + argc), err)) return fail(err);
        return 0;
    }
    std::vector<std::string> references;
    std::string overlay_capture, game_toml;
    uint64_t pair_id = 0;
    std::string rom_path, exe_path, out_dir, stem = "game", elf_path, entries_path, bios_path;
    BiosArgs bios;
    psx_codegen::EmitOptions eo;
    psx_codegen::DiscoverOptions dopt;
    // Zero stands for "not given" in these three, and the code below tests them that way.
    uint32_t text_end = 0, tail_start = 0, text_start = 0;
    bool tail_relative = false, syscall_arg_set = false;
    // An option that matches ends in `continue` or in an error. One whose value is absent fails
    // its `&& val(...)` test, falls past the remaining tests and is reported at the bottom of the
    // loop.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return psx_answer_end("psx_codegen", 0);
        }
        // Takes the next argument as the value and moves `i` onto it, or leaves `i` alone when
        // there is none. The option's name has to be compared first, as in `a == "--exe" &&
        // val(...)`, or a test that does not match would swallow an argument.
        auto val = [&](std::string& dst) {
            if (i + 1 >= argc) return false;
            dst = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--exe" && val(exe_path)) continue;
        if (a == "--rom" && val(rom_path)) continue;
        if (a == "--bios" && val(bios_path)) continue;
        if (a == "--overlay-capture" && val(overlay_capture)) continue;
        if (a == "--game-toml" && val(game_toml)) continue;
        if (a == "--pair-id" && val(v)) {
            char* end = nullptr;
            // Base 16 reads the digits with or without a 0x prefix, unlike the addresses, which
            // need the prefix to be hexadecimal.
            pair_id = std::strtoull(v.c_str(), &end, 16);
            if (v.empty() || *end) return fail("bad --pair-id " + v);
            continue;
        }
        if (a == "--bios-prefix" && val(eo.bios_prefix)) continue;
        if (a == "--out-dir" && val(out_dir)) continue;
        if (a == "--stem" && val(stem)) continue;
        if (a == "--elf" && val(elf_path)) continue;
        if (a == "--entries" && val(entries_path)) continue;
        if (a == "--namespace" && val(eo.ns)) continue;
        if (a == "--tables-name" && val(eo.tables_name)) continue;
        if (a == "--no-install") { eo.install_ctor = false; continue; }
        if (a == "--module-tags") { eo.module_tags = true; continue; }
        if (a == "--json-progress") { s_json = true; continue; }
        if (a == "--no-tail") { eo.tail = false; continue; }
        if (a == "--no-data-pointers") { dopt.scan_data_pointers = false; continue; }
        if (a == "--kernel-entries" && val(bios.kernel_entries)) continue;
        if (a == "--shell-entries" && val(bios.shell_entries)) continue;
        if (a == "--image-id" && val(bios.unit.image_id)) continue;
        if (a == "--bundled") { bios.unit.bundled = true; continue; }
        if (a == "--builtin-registry") { bios.unit.builtin_registry = true; continue; }
        if (a == "--function-files" && val(v)) {
            uint32_t n = 0;
            if (!parse_u32(v, n) || n < 1 || n > 64) return fail("--function-files takes 1 to 64");
            bios.unit.files = int(n);
            continue;
        }
        if (a == "--variant-image" && val(v)) {
            // FILE:ID
            const size_t colon = v.rfind(':');
            psx_codegen::BiosUnitOptions::Variant var;
            std::string bytes;
            if (colon == std::string::npos || colon + 1 == v.size()) return fail("bad --variant-image " + v + " (FILE:ID)");
            std::string why;
            if (!psx::read_regular_file(v.substr(0, colon), bytes, kRomBytes, &why))
                return fail("cannot read " + v.substr(0, colon) + " (" + why + ")");
            var.rom.assign(bytes.begin(), bytes.end());
            var.image_id = v.substr(colon + 1);
            bios.unit.variants.push_back(std::move(var));
            continue;
        }
        // Drops the ranges given before it. Those that follow are still added, so the position on
        // the command line matters.
        if (a == "--no-rom-range-options") { bios.rom_ranges.clear(); bios.rom_ranges_set = true; continue; }
        if (a == "--rom-range-option" && val(v)) {
            // LO-HI:NAME=VALUE
            const size_t dash = v.find('-'), colon = v.find(':'), eq = v.find('=');
            psx_codegen::BiosRegion::RangeOption ro;
            // Receives a trial run of the option, so that a bad name or value is refused while the
            // argument can still be quoted. Its contents are not used afterwards; run_bios works
            // from the text kept in `ro`.
            psx_codegen::RegionOptions probe;
            std::string bad;
            // The separators have to come in the order dash, colon, equals sign. Taking the first
            // dash is enough, because the address comes before option names such as jr-target that
            // contain one. In 0xBFC00000-0xBFC01000:jr-target=before the dash is at 10 and the
            // colon at 21, which leaves ten characters for HI.
            if (dash == std::string::npos || colon == std::string::npos || eq == std::string::npos || dash > colon ||
                colon > eq || !parse_u32(v.substr(0, dash), ro.lo) || !parse_u32(v.substr(dash + 1, colon - dash - 1), ro.hi) ||
                !psx_codegen::apply_region_option(v.substr(colon + 1, eq - colon - 1), v.substr(eq + 1), probe, bad))
                return fail("bad --rom-range-option " + v + " (LO-HI:NAME=VALUE)");
            // Both ends are moved to the segment ROM code runs in, as run_bios does for the
            // restore addresses: 0x1FC00000 and 0x9FC00000 both become 0xBFC00000.
            ro.lo = (ro.lo & 0x1FFFFFFFu) | 0xA0000000u;
            ro.hi = (ro.hi & 0x1FFFFFFFu) | 0xA0000000u;
            ro.name = v.substr(colon + 1, eq - colon - 1);
            ro.value = v.substr(eq + 1);
            bios.rom_ranges.push_back(ro);
            bios.rom_ranges_set = true;
            continue;
        }
        if (a == "--no-patch-ranges") { bios.kernel.patch_ranges.clear(); bios.ranges_set = true; continue; }
        {
            // Addresses and sizes of the BIOS regions.
            const struct {
                const char* name;
                uint32_t* dst;
            } nums[] = {{"--rom-text-end", &bios.rom_text_end},           {"--kernel-ram-base", &bios.kernel.ram_base},
                        {"--kernel-rom-offset", &bios.kernel.rom_offset}, {"--kernel-size", &bios.kernel.size},
                        {"--kernel-text-end", &bios.kernel.text_end},     {"--shell-ram-base", &bios.shell.ram_base},
                        {"--shell-rom-offset", &bios.shell.rom_offset},   {"--shell-size", &bios.shell.size},
                        {"--shell-text-end", &bios.shell.text_end}};
            // A `continue` inside the table loop would only go on to the next table row, so the
            // match is carried out of it in this flag.
            bool done = false;
            for (const auto& n : nums) {
                if (a != n.name) continue;
                // Unlike most options, a missing value is reported here directly, because the name
                // has already matched.
                if (!val(v) || !parse_u32(v, *n.dst)) return fail("bad " + a);
                done = true;
            }
            if (done) continue;
        }
        if (a == "--patch-range" && val(v)) {
            psx_codegen::PatchRange p;
            if (!parse_patch_range(v, p)) return fail("bad --patch-range " + v + " (LO-HI or LO-HI/noresume)");
            // The first range on the command line replaces the default ones; the second and later
            // ones add to it.
            if (!bios.ranges_set) bios.kernel.patch_ranges.clear();
            bios.ranges_set = true;
            bios.kernel.patch_ranges.push_back(p);
            continue;
        }
        if (a == "--restore-escape" && val(v)) {
            uint32_t x;
            // Instructions are four bytes long, so an address with either of its two low bits set
            // cannot be one.
            if (!parse_u32(v, x) || (x & 3)) return fail("bad --restore-escape " + v);
            bios.restore_escape.push_back(x);
            bios.escape_set = true;
            continue;
        }
        // Has to stay behind the exact --kernel- and --shell- names above: placed earlier, the
        // prefix test would take --kernel-entries or --shell-size as a region option. The value is
        // not checked here but when run_bios applies it.
        if ((a.rfind("--kernel-", 0) == 0 || a.rfind("--shell-", 0) == 0 || a == "--rfe") && val(v)) {
            const int k = a.rfind("--kernel-", 0) == 0 ? 1 : a.rfind("--shell-", 0) == 0 ? 2 : 0;
            // Strips the prefix to leave the plain option name: nine characters turn
            // --kernel-jr-target into jr-target, eight do it for --shell-, and two turn --rfe into
            // rfe.
            const std::string name = k == 1 ? a.substr(9) : k == 2 ? a.substr(8) : a.substr(2);
            bios.region_opts[k].emplace_back(name, v);
            continue;
        }
        if (a == "--check-tables" && val(v)) {
            references.push_back(v);
            continue;
        }
        if (a == "--no-alias") { dopt.alias_entries = false; continue; }
        if (a == "--units" && val(v)) {
            uint32_t n = 0;
            if (!parse_u32(v, n) || n < 1 || n > 64) return fail("--units takes 1 to 64");
            eo.units = int(n);
            continue;
        }
        if (a == "--tail-units" && val(v)) {
            uint32_t n = 0;
            if (!parse_u32(v, n) || n < 1 || n > 64) return fail("--tail-units takes 1 to 64");
            eo.tail_units = int(n);
            continue;
        }
        if (a == "--unit-files" && val(v)) {
            uint32_t n = 0;
            if (!parse_u32(v, n) || n < 1 || n > 64) return fail("--unit-files takes 1 to 64");
            eo.unit_files = int(n);
            continue;
        }
        if (a == "--unit-starts" && val(v)) {
            std::istringstream ss(v);
            std::string tok;
            // Splits at the commas: "0x80010000,0x80020000" gives two starts. An empty piece
            // between two commas is refused by parse_u32.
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
            // A leading plus marks an offset from the load address, which is not known until the
            // executable has been loaded. The sign is cut off here and the base added later:
            // +0x8000 in a program loaded at 0x80010000 means 0x80018000.
            tail_relative = !v.empty() && v[0] == '+';
            if (!parse_u32(tail_relative ? v.substr(1) : v, tail_start) || (tail_start & 3))
                return fail("bad --tail-start " + v);
            continue;
        }
        // These three options serve both kinds of input. The pair is recorded for the ROM region
        // without moving `i`, so that the tests below can still take the value, check it and set
        // it for game code.
        if (a == "--jr-target" || a == "--load-delay" || a == "--syscall-arg")
            if (i + 1 < argc) bios.region_opts[0].emplace_back(a.substr(2), argv[i + 1]);
        if (a == "--jr-target" && val(v)) {
            if (v != "before" && v != "after") return fail("--jr-target takes before or after");
            eo.region.jr_target_before_slot = v == "before";
            continue;
        }
        if (a == "--load-delay" && val(v)) {
            if (v != "immediate" && v != "delayed" && v != "slot-write-wins")
                return fail("--load-delay takes immediate, delayed or slot-write-wins");
            // "slot-write-wins" is a variant of delayed loads, so it sets both flags; "delayed"
            // sets the first and "immediate" clears both.
            eo.region.delayed_loads = v != "immediate";
            eo.region.slot_write_wins = v == "slot-write-wins";
            continue;
        }
        if (a == "--syscall-arg" && val(v)) {
            if (v == "code") eo.region.syscall_arg = 0;
            else if (v == "zero") eo.region.syscall_arg = 1;
            else if (v == "r2") eo.region.syscall_arg = 2;
            else return fail("--syscall-arg takes code, zero or r2");
            // Remembers that the value was chosen. "code" stores 0, and without the flag the
            // default applied further down would overwrite it with 1.
            syscall_arg_set = true;
            continue;
        }
        return fail("unknown or incomplete argument " + a + " (--help lists the options)");
    }
    // The folder the units go into is the caller's to make: one that is not
    // there is said before any work (not as a failed write at the end).
    if (!out_dir.empty()) {
        std::error_code ec;
        // The overload with an error code does not throw, so a path that cannot be examined ends
        // in the message below.
        const std::filesystem::file_status st = std::filesystem::status(out_dir, ec);
        if (!std::filesystem::exists(st))
            return fail("--out-dir " + out_dir +
                        " does not exist: make the folder first (the generator writes its files into it and makes "
                        "no folder)");
        if (!std::filesystem::is_directory(st)) return fail("--out-dir " + out_dir + " is not a folder");
    }
    std::string err;
    // Starts from the hash of a default configuration, so the units carry a defined value when no
    // --game-toml is given.
    eo.config_hash = KestruneV4::overlay_codegen_config_hash(KestruneV4::GameConfig{});
    // The game's widescreen sites become calls into the runtime, in game
    // code and overlay shards alike; the sites the configuration has found
    // in the code (backdrop bounds, automatic screen-x tests, packed-position
    // chains) are looked for in the image.
    psx_codegen::ImageSiteRules found;
    // The configuration is loaded for overlays and game code; a ROM translation does not open the
    // file.
    if (!game_toml.empty() && (!overlay_capture.empty() || !exe_path.empty())) {
        try {
            const KestruneV4::GameConfig c = KestruneV4::load_game_config(game_toml);
            eo.shard_sites = psx_codegen::shard_sites_of(c);
            found = psx_codegen::image_site_rules_of(c);
            eo.config_hash = KestruneV4::overlay_codegen_config_hash(c);
        } catch (const std::exception& e) {
            // The reader's text names the file already.
            const std::string what = e.what();
            return fail(what.rfind(game_toml, 0) == 0 ? what : game_toml + ": " + what);
        }
    }
    // When several inputs are named, the overlay comes first, then the ROM, then the executable.
    // Without --out-dir neither of the first two starts and the usage error below is reported.
    if (!overlay_capture.empty() && !out_dir.empty())
        return run_overlay(overlay_capture, out_dir, stem, eo, dopt, pair_id, found);
    if (!rom_path.empty() && !out_dir.empty()) return run_bios(rom_path, entries_path, out_dir, stem, eo, bios);
    if (exe_path.empty() || out_dir.empty())
        return fail("usage: psx_codegen --exe FILE --out-dir DIR [options] | --rom FILE --entries FILE --out-dir DIR (--help lists the options)");

    // The BIOS the game will run with: a whole image, recorded by its CRC-32.
    std::string bios_note;
    if (!bios_path.empty()) {
        std::string bytes;
        // Judged by its size before a byte is read: a larger file is not read.
        psx::OpenedFile bios_file = psx::open_file(bios_path, kRomBytes);
        if (bios_file.status == psx::OpenedFile::TooLarge) return fail("the BIOS " + bios_path + " is not a 512 KiB image");
        if (!psx::read_opened_file(bios_file, bytes)) return fail("cannot read the BIOS " + bios_path + " (" + bios_file.why + ")");
        // The size limit at opening stops larger files, so this test is what refuses a shorter
        // one.
        if (bytes.size() != kRomBytes) return fail("the BIOS " + bios_path + " is not a 512 KiB image");
        char b[96];
        std::snprintf(b, sizeof b, "BIOS image CRC-32 0x%08X", crc32_compute(bytes.data(), bytes.size()));
        bios_note = b;
        if (s_json) {
            std::printf("{\"event\":\"log\",\"message\":\"%s\"}\n", json_escape("Translating for the " + bios_note).c_str());
            std::fflush(stdout);
        }
    }

    psx_codegen::GuestImage img;
    if (!psx_codegen::load_exe_image(exe_path, img, err)) return fail(err);
    // The address just past the last loaded word, and the highest value the text end may have.
    const uint32_t image_end = img.base + uint32_t(img.words.size() * 4);
    if (!elf_path.empty()) {
        uint32_t lo = 0;
        // Writes the end of the ELF's text section into text_end, in place of a --text-end value.
        // The section's start is more reserved: it is used when --text-start was not given and
        // lies above the load address.
        if (!psx_codegen::elf_text_bounds(elf_path, lo, text_end, err)) return fail(err);
        if (!text_start && lo > img.base) text_start = lo;
    }
    // From here on the text is a word-aligned range inside the loaded words. The end may equal the
    // image's end, while a given start has to lie strictly below the text end, so that at least
    // one word of code is left.
    img.text_end = text_end ? text_end : image_end;
    if (img.text_end > image_end || img.text_end < img.base || (img.text_end & 3))
        return fail("text end outside the executable's code");
    if (text_start && (text_start < img.base || text_start >= img.text_end))
        return fail("--text-start outside the executable's code");
    img.text_start = text_start;
    psx_codegen::TableReference ref;
    bool checking = false;
    // The entry lists' bytes, for the module's tag.
    std::string entry_lists;
    if (!references.empty()) {
        std::string why_not;
        // The references are tried in command-line order and the first that matches is used. The
        // reasons of those that do not are collected, so that a complete mismatch can explain
        // itself for each file.
        for (const std::string& p : references) {
            psx_codegen::TableReference r;
            if (!psx_codegen::read_table_reference(p, r, err)) return fail(err);
            std::string why;
            if (psx_codegen::reference_matches(img, r, why)) {
                ref = r;
                checking = true;
                if (!psx::read_regular_file(p, entry_lists, kMaxListBytes)) return fail("cannot read " + p);
                break;
            }
            why_not += "\n  " + p + ": " + why;
        }
        if (!checking)
            return fail("the boot executable is not the one the reference tables describe:" + why_not, kWrongExecutable);
        // The reference brings its own layout, so a layout from the command line is refused
        // instead of being silently replaced. The test has to precede apply_reference, which fills
        // in the same fields.
        if (tail_start || eo.units) return fail("--check-tables sets the units and the tail itself");
        psx_codegen::apply_reference(ref, img, dopt, eo);
        // Copied back so that the bounds check and the tail_end assignment below also cover a tail
        // that came from the reference.
        tail_start = dopt.tail_start;
    }
    if (!entries_path.empty()) {
        psx_codegen::EntryList list;
        if (!psx_codegen::read_entry_list(entries_path, psx_codegen::kEntryAliases, list, err)) return fail(err);
        std::string bytes;
        // Appended behind the reference's bytes, so the checksum depends on both files and on this
        // order. The entries themselves are likewise added to those of the reference, not put in
        // their place.
        if (psx::read_regular_file(entries_path, bytes, kMaxListBytes)) entry_lists += bytes;
        dopt.extra_entries.insert(dopt.extra_entries.end(), list.entries.begin(), list.entries.end());
        dopt.listed_aliases.insert(dopt.listed_aliases.end(), list.aliases.begin(), list.aliases.end());
    }

    eo.entries_tag = crc32_compute(entry_lists.data(), entry_lists.size());
    // Game functions pass 0 to the SYSCALL service; the tail passes the code field.
    if (!syscall_arg_set) eo.region.syscall_arg = 1;
    // These tests come after the references because a matching one may be what sets the number of
    // units.
    if (!eo.unit_starts.empty() && eo.units < 2) return fail("--unit-starts needs --units 2 or more");
    // N units take at most N-1 starts: three units accept two, and a third gives 4 > 3 and is
    // refused. The max covers a run without --units, where 0 + 1 would otherwise exceed 0 and stop
    // it although no start was given.
    if (eo.unit_starts.size() + 1 > size_t(std::max(eo.units, 1))) return fail("more --unit-starts than units");
    if (eo.tail_units > 1 && eo.units < 1) return fail("--tail-units needs --units or --check-tables");
    if (eo.unit_files > 1 && eo.units < 1) return fail("--unit-files needs --units or --check-tables");
    try {
        // The image is loaded by now, so an offset can become an address. This has to happen
        // before the bounds check, which compares addresses.
        if (tail_relative) tail_start += img.base;
        if (tail_start && (tail_start < img.first() || tail_start > img.text_end))
            return fail("--tail-start outside the text");
        if (tail_start) {
            dopt.tail_start = tail_start;
            dopt.tail_end = img.text_end;
        }
        // Adds the sites found in the image to the configured ones, which has to be done before
        // emit_game reads them from `eo`.
        psx_codegen::add_image_sites(img, found, eo.shard_sites);
        json_phase("discover", 0.2, "Finding the functions of " + exe_path);
        const psx_codegen::Discovery d = psx_codegen::discover_game_text(img, dopt);
        // Units whose tables differ from the reference are not written: the
        // build that asked for them fails instead of compiling other code.
        if (checking) {
            // Lays the tables out from the discovered functions and compares them with the
            // reference before any C++ is emitted, so a mismatch leaves the output folder as it
            // was.
            const std::vector<std::string> diff =
                psx_codegen::check_game_tables(psx_codegen::lay_out_game(img, d, eo), ref);
            for (const std::string& line : diff) std::fprintf(stderr, "psx_codegen: %s: %s\n", ref.release.c_str(), line.c_str());
            if (!diff.empty()) {
                std::fprintf(stderr, "psx_codegen: %zu differences from the %s tables; nothing written\n", diff.size(),
                             ref.release.c_str());
                // The full list has gone to stderr; the closing message, which is also the JSON
                // error, carries the count and the first difference. front() is valid because the
                // list is not empty here.
                return fail("the boot executable's code differs from the " + ref.release + " tables in " +
                                std::to_string(diff.size()) + " places (first " + diff.front() + ")",
                            kWrongExecutable);
            }
        }
        json_phase("emit", 0.6, "Translating to C++");
        const psx_codegen::Units u = psx_codegen::emit_game(img, d, eo);
        json_phase("write", 0.9, "Writing the generated units");
        // With the default stem and --units 2, the main files are game_unit1.cpp and
        // game_unit2.cpp, then game_tail.cpp. Extra files count from 2: part_files[0][0] is
        // game_unit1_2.cpp and tail_parts[0] is game_tail2.cpp. part_files is indexed by unit, so
        // it needs an entry for each element of `parts`.
        if (eo.units > 0) {
            for (size_t k = 0; k < u.parts.size(); ++k) {
                const std::string unit = out_dir + "/" + stem + "_unit" + std::to_string(k + 1);
                if (!write_if_changed(unit + ".cpp", u.parts[k], err)) return fail(err);
                for (size_t f = 0; f < u.part_files[k].size(); ++f)
                    if (!write_if_changed(unit + "_" + std::to_string(f + 2) + ".cpp", u.part_files[k][f], err))
                        return fail(err);
            }
            if (!write_if_changed(out_dir + "/" + stem + "_tail.cpp", u.tail, err)) return fail(err);
            for (size_t k = 0; k < u.tail_parts.size(); ++k)
                if (!write_if_changed(out_dir + "/" + stem + "_tail" + std::to_string(k + 2) + ".cpp", u.tail_parts[k], err))
                    return fail(err);
        } else if (!write_if_changed(out_dir + "/" + stem + "_functions.cpp", u.functions, err)) {
            return fail(err);
        }
        // The note is part of the compared text, so translating for a BIOS with another checksum
        // rewrites the dispatch unit even when the tables are the same.
        const std::string dispatch = bios_note.empty() ? u.dispatch : "// Translated for the " + bios_note + ".\n" + u.dispatch;
        if (!write_if_changed(out_dir + "/" + stem + "_dispatch.cpp", dispatch, err)) return fail(err);
    } catch (const std::exception& e) {
        // Exceptions from discovery, layout and emission end here as an ordinary error with status
        // 1. Files written before the failure are not removed.
        return fail(e.what());
    }
    // Sent after the last write has succeeded, so a host can take this event as the sign that the
    // set is complete; failures send an "error" event instead.
    if (s_json) {
        std::printf("{\"event\":\"result\",\"pct\":1.0,\"message\":\"Generated %s\"}\n", json_escape(stem).c_str());
        std::fflush(stdout);
    }
    return 0;
}
