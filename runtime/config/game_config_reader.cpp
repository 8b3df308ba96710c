/*
 * Turns a game.toml into a GameConfig in one pass that stops at the first problem by throwing.
 * load_game_config fixes the absolute path and the project root, parses the file once and hands
 * the same TOML root to a row of stage functions, which fill their own parts of the one
 * GameConfig. The order matters: read_game needs the project root, read_recompiler needs the image
 * name read_game returns, and read_recompiler_lists relies on read_recompiler having found its
 * table. An absent optional key mostly leaves the field's initial value in place.
 */
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_helpers.h"
#include "config/config_values.h"
#include "platform/regular_file.h"
#include "config/game_config.h"
#include "config/game_config_internal.h"
#include "config/ps1_exe.h"
#include "platform/host_paths.h"

namespace fs = std::filesystem;

namespace KestruneV4 {
namespace {

using namespace cfg;

// Marked noreturn so that an else branch can end in it: read_game may then use g without a null
// test.
[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

// Carries the image name from read_game to read_recompiler, since exe_path already holds the
// resolved path.
struct GameSection {
    std::string raw_image;  // "exe"/"rom" as written, for the default output stem
};

GameSection read_game(const toml::value& root, const std::string& P, GameConfig& c) {
    // [game] wins when the file holds both blocks; [program] is then not looked at.
    const toml::value* g = nullptr;
    if (has(root, "game")) g = &at(root, "game");
    else if (has(root, "program")) g = &at(root, "program");
    else fail(fmt::format("{}: missing [game] (or [program]) block", P));
    const toml::value& t = *g;

    c.name = get_string(t, "name");
    if (has(t, "id")) c.id = get_string(t, "id");
    if (has(t, "region")) c.region = get_string(t, "region");
    if (has(t, "players")) c.players = int32_t(uint32_t(uint64_t(get_int(t, "players"))));

    GameSection s;
    if (has(t, "exe")) s.raw_image = get_string(t, "exe");
    else if (has(t, "rom")) s.raw_image = get_string(t, "rom");
    else fail(fmt::format("{}: [game] missing 'exe' or 'rom' field", P));
    c.exe_path = host_resolve(c.project_root, fs::path(s.raw_image));

    const bool has_load = has(t, "load_address"), has_entry = has(t, "entry_pc");
    const bool has_text = has(t, "text_size"), has_stack = has(t, "stack_base");
    std::optional<Kestrune::PS1Executable> exe;
    // The executable is opened only when at least one of the four values is missing, so a fully
    // configured game loads without it. A failed parse is no error here: each value below decides
    // for itself whether it can do without the header.
    if (!(has_load && has_entry && has_text && has_stack)) {
        std::string scratch;
        exe = Kestrune::PS1ExeParser::parse_file(c.exe_path, scratch);
        std::error_code ec;
        // symlink_status looks at the link itself, so a link to nothing counts as there and gets a
        // reason, while a plainly absent file leaves exe_unusable empty.
        if (!exe && fs::exists(fs::symlink_status(c.exe_path, ec))) {
            std::string why;
            // If the file can be opened, the trouble lies in its content and the parser's text is
            // kept; otherwise the reason it could not be opened.
            c.exe_unusable = psx::open_regular_file(c.exe_path, &why) ? scratch : why;
        }
    }
    if (has_load) c.load_address = get_hex(t, "load_address", "game.load_address");
    else if (exe) c.load_address = exe->header.load_address();
    else fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");

    if (has_entry) c.entry_pc = get_hex(t, "entry_pc", "game.entry_pc");
    else c.entry_pc = exe ? exe->header.entry_pc() : c.load_address;

    // The header's size is rounded up to whole 4 KiB blocks: 0x1234 + 0xFFF is 0x2233, masked to
    // 0x2000, while 0x2000 stays 0x2000. A configured size is taken as written.
    if (has_text) c.text_size = get_hex(t, "text_size", "game.text_size");
    else if (exe) c.text_size = (exe->header.text_size() + 0xFFFu) & ~0xFFFu;
    else fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");

    // A header stack base of 0 counts as not given.
    if (has_stack) c.stack_base = get_hex(t, "stack_base", "game.stack_base");
    else c.stack_base = (exe && exe->header.stack_base() != 0) ? exe->header.stack_base() : 0x801FFFF0u;

    if (has(t, "discs")) {
        for (const auto& d : get_string_list(t, "discs")) c.disc_paths.push_back(host_resolve(c.project_root, d));
    } else if (has(t, "disc")) {
        c.disc_paths.push_back(host_resolve(c.project_root, get_string(t, "disc")));
    }
    if (has(t, "disc_serials")) c.disc_serials = get_string_list(t, "disc_serials");
    if (has(t, "disc_crc")) {
        c.disc_crc = get_hex(t, "disc_crc", "game.disc_crc");
        c.has_disc_crc = true;
    }
    if (has(t, "disc_sha1")) c.disc_sha1 = ascii_lower(get_string(t, "disc_sha1"));
    return s;
}

// Reads the optional [netplay] table. The viewport mode comes before the other viewport keys,
// because they are checked against it.
void read_netplay(const toml::value& root, GameConfig& c) {
    if (!has(root, "netplay")) return;
    const toml::value& t = at(root, "netplay");
    if (has(t, "content_negotiation")) c.netplay_content_negotiation = get_bool(t, "content_negotiation");
    if (has(t, "require_cue")) c.netplay_require_cue = get_bool(t, "require_cue");
    if (has(t, "required_tracks")) c.netplay_required_tracks = int32_t(get_int(t, "required_tracks"));
    if (has(t, "required_leadout_lba")) {
        c.netplay_required_leadout_lba = uint32_t(uint64_t(get_int(t, "required_leadout_lba")));
        c.netplay_has_required_leadout = true;
    }
    if (has(t, "required_disc_fp")) c.netplay_required_disc_fp = ascii_lower(get_string(t, "required_disc_fp"));
    if (has(t, "required_disc_fps"))
        for (auto& fp : get_string_list(t, "required_disc_fps")) c.netplay_required_disc_fps.push_back(ascii_lower(fp));

    if (has(t, "local_viewport")) {
        c.local_viewport = ascii_lower(get_string(t, "local_viewport"));
        // An empty text passes and means the same as leaving the key out.
        if (!c.local_viewport.empty() && c.local_viewport != "vertical_split")
            fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'", c.local_viewport));
    }
    if (has(t, "local_viewport_aspect")) {
        c.local_viewport_aspect = ascii_lower(get_string(t, "local_viewport_aspect"));
        const auto& a = c.local_viewport_aspect;
        if (!a.empty() && a != "16:9" && a != "21:9" && a != "fixed" && a != "adaptive")
            fail(fmt::format(
                "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '{}'", a));
    }
    if (!c.local_viewport_aspect.empty() && c.local_viewport.empty())
        fail("[netplay] local_viewport_aspect requires local_viewport");

    // Collected in a local list first, because the check on them needs the renderer, which is read
    // further down.
    std::vector<uint32_t> sites;
    if (has(t, "local_viewport_width_sites"))
        append_hex_list(t, "local_viewport_width_sites", "netplay.local_viewport_width_sites", sites);

    const bool has_renderer = has(t, "local_viewport_renderer");
    if (has_renderer) {
        c.local_viewport_renderer = ascii_lower(get_string(t, "local_viewport_renderer"));
        const auto& r = c.local_viewport_renderer;
        // Unlike the mode and the aspect, an empty text is refused here.
        if (r != "native_wide" && r != "projection")
            fail(fmt::format("[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'", r));
        if (c.local_viewport.empty()) fail("[netplay] local_viewport_renderer requires local_viewport");
    }
    if (!sites.empty()) {
        // A missing renderer leaves the field empty, so sites without one end here too; an empty
        // site list does not get this far.
        if (c.local_viewport_renderer != "projection")
            fail("[netplay] local_viewport_width_sites requires projection renderer");
        if (sites.size() > 16) fail("[netplay] local_viewport_width_sites supports at most 16 sites");
        std::set<uint32_t> seen;
        for (uint32_t a : sites) {
            // The mask drops the segment bits, leaving the physical address, which must be below 8
            // MiB: 0x80012344 gives 0x00012344 and passes, 0x80800000 gives 0x00800000 and is
            // refused.
            if ((a & 3) != 0 || (a & 0x1FFFFFFCu) >= 0x800000u)
                fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
            // Compared by physical address, so 0x80012344 and 0xA0012344 are duplicates.
            if (!seen.insert(a & 0x1FFFFFFCu).second) fail("[netplay] duplicate local_viewport_width_sites address");
        }
        c.local_viewport_width_sites = sites;
    }

    const bool has_addr = has(t, "local_viewport_state_addr"), has_values = has(t, "local_viewport_state_values");
    if (has_addr != has_values)
        fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
    if (has_addr) {
        if (c.local_viewport.empty()) fail("[netplay] local_viewport_state_addr requires local_viewport");
        c.local_viewport_state_addr = get_hex(t, "local_viewport_state_addr", "netplay.local_viewport_state_addr");
        append_hex_list(t, "local_viewport_state_values", "netplay.local_viewport_state_values",
                        c.local_viewport_state_values);
        // The pair check above sees only that the key exists, so an empty array has to be caught
        // here.
        if (c.local_viewport_state_values.empty()) fail("[netplay] local_viewport_state_values must not be empty");
    }
}

void read_recompiler(const toml::value& root, const std::string& P, const GameSection& g, GameConfig& c) {
    if (!has(root, "recompiler")) fail(fmt::format("{}: missing [recompiler] block", P));
    const toml::value& t = at(root, "recompiler");
    if (!has(t, "seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", P));
    c.seeds_path = host_resolve(c.project_root, get_string(t, "seeds"));
    if (has(t, "bios_thunks")) c.bios_thunks_path = host_resolve(c.project_root, get_string(t, "bios_thunks"));
    if (has(t, "bios_config")) c.bios_config_path = host_resolve(c.project_root, get_string(t, "bios_config"));
    c.out_dir = host_resolve(c.project_root, has(t, "out_dir") ? get_string(t, "out_dir") : std::string("generated"));
    if (has(t, "strict")) c.strict = get_bool(t, "strict");
    if (has(t, "discovery")) c.discovery = get_string(t, "discovery");
    if (c.discovery != "whole-image" && c.discovery != "reachable")
        fail(fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", P));
    // Without the key, the stem is derived from the image name as written, cut to its last part:
    // "bin/GAME.EXE" goes in as "GAME.EXE".
    if (has(t, "out_stem")) c.out_stem = get_string(t, "out_stem");
    else c.out_stem = derive_out_stem(fs::path(g.raw_image).filename().string());

    if (!has(t, "patch")) return;
    std::set<std::string> ids;
    std::set<uint32_t> addrs;
    // Each entry is checked on its own, then against the ids and addresses of those before it, and
    // is moved into the list only at the end, because the messages still use p.id.
    for (const auto& e : at(t, "patch").as_array()) {
        RecompilerPatch p;
        p.id = get_string(e, "id");
        p.address = get_hex(e, "address", "recompiler.patch.address");
        p.expected = get_hex(e, "expected", "recompiler.patch.expected");
        p.replacement = get_hex(e, "replacement", "recompiler.patch.replacement");
        if (has(e, "note")) p.note = get_string(e, "note");
        if (p.id.empty()) fail("recompiler.patch.id must not be empty");
        if (p.address & 3)
            fail(fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned", P, p.id,
                             p.address));
        if (!ids.insert(p.id).second) fail(fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", P, p.id));
        // The low 29 bits name the same memory in the different segments: 0xA0012340 and
        // 0x80012340 both become 0x00012340.
        const uint32_t phys = p.address & 0x1FFFFFFFu;
        if (!addrs.insert(phys).second)
            fail(fmt::format(
                "{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one site)", P,
                phys));
        c.recompiler_patches.push_back(std::move(p));
    }
}

// Takes the table without asking whether it exists, so it must run after read_recompiler, which
// throws when it is missing.
void read_recompiler_lists(const toml::value& root, GameConfig& c) {
    const toml::value& t = at(root, "recompiler");
    if (has(t, "mod_instruction_sites")) {
        std::vector<uint32_t> sites;
        append_hex_list(t, "mod_instruction_sites", "recompiler.mod_instruction_sites", sites);
        // The mask covers bits 0 and 1 for alignment and bits 23 to 28 for the range: 0x80010000
        // passes, 0x80010002 fails on bit 1 and 0x80800000 on bit 23. The first test refuses
        // addresses from 0xC0000000 up, whose lower bits could otherwise look right.
        for (uint32_t a : sites)
            if (a >= 0xC0000000u || (a & 0x1F800003u) != 0) fail("mod instruction site must be aligned main RAM");
        c.mod_instruction_sites.insert(c.mod_instruction_sites.end(), sites.begin(), sites.end());
    }
    if (has(t, "mod_function_entry_funcs"))
        append_hex_list(t, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs",
                        c.mod_function_entry_funcs);
    if (has(t, "hot_funcs")) append_hex_list(t, "hot_funcs", "recompiler.hot_funcs", c.hot_funcs);
    if (has(t, "load_charge_batch")) c.load_charge_batch = get_bool(t, "load_charge_batch");
    if (has(t, "load_charge_batch_funcs"))
        append_hex_list(t, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs", c.load_charge_batch_funcs);
    // Has to stay behind the reading of both lists, as it copies hot_funcs as it is now. An empty
    // array in the file gets the copy too.
    if (c.load_charge_batch && c.load_charge_batch_funcs.empty()) c.load_charge_batch_funcs = c.hot_funcs;
}

void read_load_accel(const toml::value& root, const std::string& P, GameConfig& c) {
    if (!has(root, "load_accel")) return;
    const toml::value& la = at(root, "load_accel");
    if (!has(la, "vsync_query")) return;
    const toml::value& t = at(la, "vsync_query");
    static const char* const keys[] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr",
                                       "timer1_cache_addr"};
    // Counted before any is read, so a partly filled table is refused as a whole. With none of the
    // five the function returns, and the event_horizon keys are ignored even if present.
    int present = 0;
    for (const char* k : keys) present += has(t, k) ? 1 : 0;
    if (present == 0) return;
    if (present != 5)
        fail(fmt::format("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
                         "timer1_cache_addr must be set together",
                         P));
    // Runs parallel to keys: entry 1 takes counter_addr into vsync_query_counter_addr. Both
    // arrays, the 5 in the check and the loop bound have to change together.
    uint32_t* fields[] = {&c.vsync_query_func, &c.vsync_query_counter_addr, &c.vsync_query_gpustat_ptr_addr,
                          &c.vsync_query_timer1_ptr_addr, &c.vsync_query_timer1_cache_addr};
    for (int i = 0; i < 5; ++i) *fields[i] = get_hex(t, keys[i], std::string("load_accel.vsync_query.") + keys[i]);
    if (has(t, "event_horizon_sites"))
        append_hex_list(t, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites",
                        c.event_horizon_sites);
    if (has(t, "event_horizon_extra_sites"))
        append_hex_list(t, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites",
                        c.event_horizon_extra_sites);
    if (has(t, "event_horizon_any")) c.event_horizon_any = get_bool(t, "event_horizon_any");
}

}  // namespace

GameConfig load_game_config(const fs::path& path) {
    GameConfig c;
    c.config_path = host_path_is_absolute(path) ? path : fs::absolute(path);
    const std::string P = c.config_path.string();
    std::error_code ec;
    // Does not follow links, so a link to nothing passes here and is reported by parse_toml_file
    // instead. Any status error gives the same message as an absent file.
    if (fs::symlink_status(c.config_path, ec).type() == fs::file_type::not_found || ec)
        fail(fmt::format("game config not found: {}", P));
    // The relative paths of a game configuration are its own folder's (the
    // program's, for the one it ships beside itself): a source tree's marker
    // in a folder above an installed program is no root of them.
    c.project_root = c.config_path.parent_path();

    const toml::value root = parse_toml_file(c.config_path, P);

    const GameSection game = read_game(root, P, c);
    read_netplay(root, c);
    read_recompiler(root, P, game, c);
    if (has(root, "video") && has(at(root, "video"), "offer_vulkan"))
        c.offer_vulkan = get_bool(at(root, "video"), "offer_vulkan");
    if (has(root, "data_shards") && has(at(root, "data_shards"), "funcs"))
        append_hex_list(at(root, "data_shards"), "funcs", "data_shards.funcs", c.data_shard_funcs);
    read_recompiler_lists(root, c);
    read_load_accel(root, P, c);
    detail::read_widescreen(root, P, c);
    // Replaces the whole runtime block, so a stage that writes into c.runtime has to run after
    // this line.
    c.runtime = parse_runtime_block(root, c.project_root);
    detail::read_draw_distance(root, P, c);
    // The key alone is enough, whatever it holds. Being late in the order, this message appears
    // only when the sections before it were accepted.
    if (has(root, "quality"))
        fail(fmt::format(
            "{}: [quality.*] graphics presets are no longer supported; delete the [quality] tables (the title's "
            "[video] keys are its only look, and players adjust it through the built-in CRT Filter and Image "
            "Filtering mods, docs/config_schema.md)",
            P));
    detail::read_mod_immediates(root, P, c);
    return c;
}

}  // namespace KestruneV4
