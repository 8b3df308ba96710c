/*
 * Turns a TOML BIOS profile into a BiosConfig and finds the image it names. load_bios_config
 * settles the absolute path and the project root first, since the profile's relative paths resolve
 * against that root, then reads the program block and after it the recompiler block. Optional keys
 * that are absent keep the defaults of the structs. When the named image does not exist,
 * resolve_bios_rom looks for another file with the same model token. A bad profile ends in an
 * exception, so a caller never holds a half-filled result.
 */
#include "config/bios_config.h"

#include <cctype>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_helpers.h"
#include "config/config_values.h"
#include "platform/host_paths.h"

namespace fs = std::filesystem;

namespace KestruneV4 {

using namespace cfg;

namespace {

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

}  // namespace

// Without a dash the whole stem counts: "bios-us-1a.bin" gives "1A" and "Kernel.bin" gives
// "KERNEL". A stem that ends in a dash gives an empty token.
std::string bios_model_token(const fs::path& p) {
    std::string stem = p.stem().string();
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    // toupper is defined only for unsigned char values and EOF, so a negative plain char must be
    // converted first.
    for (char& c : stem) c = char(std::toupper(static_cast<unsigned char>(c)));
    return stem;
}

bool bios_name_matches(const fs::path& file, const std::string& token) {
    // An empty token would otherwise match an image whose stem ends in a dash.
    if (token.empty()) return false;
    std::string ext = file.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".bin" && ext != ".rom") return false;
    return bios_model_token(file) == token;
}

fs::path resolve_bios_rom(const fs::path& p) {
    std::error_code ec;
    if (p.empty()) return p;
    if (fs::exists(p, ec) && !fs::is_directory(p, ec)) return p;
    const std::string token = bios_model_token(p);
    // A bare file name has an empty parent path, which does not name a folder; "." searches the
    // current one.
    const fs::path parent = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    for (const fs::path& dir : {parent, parent / "bios"}) {
        if (!fs::is_directory(dir, ec)) continue;
        // The error_code forms end the scan of an unreadable folder instead of throwing. Directory
        // order is unspecified, so with several matches the one returned can vary.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code e2;
            if (it->is_regular_file(e2) && bios_name_matches(it->path(), token)) return it->path();
        }
    }
    return p;
}

BiosConfig load_bios_config(const fs::path& given) {
    BiosConfig b;
    b.path = host_path_is_absolute(given) ? given : fs::absolute(given);
    const std::string P = b.path.string();
    std::error_code ec;
    // The call sets ec before || tests it, so other lookup errors are reported as not found too.
    // symlink_status looks at a link itself and does not follow it.
    if (fs::symlink_status(b.path, ec).type() == fs::file_type::not_found || ec)
        fail(fmt::format("config file not found: {}", P));
    b.root = find_project_root(b.path);
    const toml::value root = parse_toml_file(b.path, P);

    if (has(root, "runtime"))
        fail(fmt::format(
            "{}: a BIOS profile has no [runtime] block — it describes an image, not a preference. Runtime options "
            "belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
            "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
            "kernel-call HLE tier.)",
            P));
    // [program] wins when both blocks exist. fail() does not return, so prog is set once this
    // chain is passed.
    const toml::value* prog = nullptr;
    if (has(root, "program")) prog = &at(root, "program");
    else if (has(root, "game")) prog = &at(root, "game");
    else fail(fmt::format("{}: missing [program] (or [game]) block", P));
    const toml::value& t = *prog;

    b.name = get_string(t, "name");
    if (has(t, "id")) b.id = get_string(t, "id");
    // The name as written is kept, because the default out_stem below comes from it and not from
    // the file that resolve_bios_rom may pick.
    std::string raw_image;
    if (has(t, "rom")) raw_image = get_string(t, "rom");
    else if (has(t, "exe")) raw_image = get_string(t, "exe");
    else fail(fmt::format("{}: [program] missing 'rom' or 'exe' field", P));
    b.image = resolve_bios_rom(host_resolve(b.root, fs::path(raw_image)));
    b.load_address = get_hex(t, "load_address", "program.load_address");
    b.entry_pc = has(t, "entry_pc") ? get_hex(t, "entry_pc", "program.entry_pc") : b.load_address;
    b.text_size = get_hex(t, "text_size", "program.text_size");
    if (has(t, "image")) {
        const toml::value& img = at(t, "image");
        if (has(img, "sha256")) b.image_sha256 = get_string(img, "sha256");
        if (has(img, "redistributable")) b.redistributable = get_bool(img, "redistributable");
    }

    if (!has(root, "recompiler")) fail(fmt::format("{}: missing [recompiler] block", P));
    const toml::value& r = at(root, "recompiler");
    if (!has(r, "seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", P));
    b.seeds = host_resolve(b.root, fs::path(get_string(r, "seeds")));
    b.out_dir = host_resolve(b.root, fs::path(has(r, "out_dir") ? get_string(r, "out_dir") : std::string("generated")));
    if (has(r, "strict")) b.strict = get_bool(r, "strict");
    // derive_out_stem drops only .bin and .exe: "bios.bin" gives "bios", but "bios.rom" stays as
    // it is.
    b.out_stem = has(r, "out_stem") ? get_string(r, "out_stem") : derive_out_stem(fs::path(raw_image).filename().string());

    if (has(r, "bios_vectors"))
        for (const auto& e : at(r, "bios_vectors").as_array()) {
            BiosVectorTable v;
            v.ram_addr = get_hex(e, "ram_addr", "bios_vectors.ram_addr");
            v.index_reg = int32_t(get_int(e, "index_reg"));
            v.table_rom_addr = get_hex(e, "table_rom_addr", "bios_vectors.table_rom_addr");
            v.table_count = int32_t(get_int(e, "table_count"));
            if (has(e, "table_ram_addr")) v.table_ram_addr = get_hex(e, "table_ram_addr", "bios_vectors.table_ram_addr");
            b.vectors.push_back(v);
        }
    if (has(r, "bios_aliases"))
        for (const auto& e : at(r, "bios_aliases").as_array())
            b.aliases.push_back({get_hex(e, "ram_addr", "bios_aliases.ram_addr"),
                                 get_hex(e, "target_key", "bios_aliases.target_key")});
    if (has(r, "address_model")) {
        const toml::value& am = at(r, "address_model");
        // The mask is optional and is not stored: a profile can only confirm the one accepted
        // value, which clears the top three bits, so that 0xBFC00180 becomes 0x1FC00180.
        if (has(am, "normalize_mask") &&
            get_hex(am, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFFu)
            fail(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", P));
        if (has(am, "copy"))
            for (const auto& e : at(am, "copy").as_array()) {
                BiosAddrCopy cp;
                cp.name = get_string(e, "name");
                cp.rom_lo = get_hex(e, "rom_lo", "address_model.copy.rom_lo");
                cp.rom_hi = get_hex(e, "rom_hi", "address_model.copy.rom_hi");
                cp.ram_lo = get_hex(e, "ram_lo", "address_model.copy.ram_lo");
                cp.runtime_base = get_hex(e, "runtime_base", "address_model.copy.runtime_base");
                // Unlike the optional kernel_bless, dispatch_key must be present and spelled
                // exactly, in lower case.
                const std::string key = get_string(e, "dispatch_key");
                if (key == "ram") cp.dispatch_ram = true;
                else if (key == "rom") cp.dispatch_ram = false;
                else
                    fail(fmt::format("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", P,
                                     cp.name, key));
                if (has(e, "kernel_bless")) cp.kernel_bless = get_bool(e, "kernel_bless");
                b.copies.push_back(std::move(cp));
            }
    }
    if (has(r, "install_slots"))
        for (const auto& e : at(r, "install_slots").as_array()) {
            BiosInstallSlot s;
            s.ram_addr = get_hex(e, "ram_addr", "install_slots.ram_addr");
            // The length is hex text like the addresses, so "20" means 32. Without it len stays
            // 0x10, and an absent resume stays 0, the same as "jalr".
            if (has(e, "len")) s.len = get_hex(e, "len", "install_slots.len");
            if (has(e, "resume")) {
                const std::string v = get_string(e, "resume");
                if (v == "jalr") s.resume = 0;
                else if (v == "fallthrough") s.resume = 1;
                else if (v == "none") s.resume = 2;
                else
                    fail(fmt::format(
                        "{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", got '{}'", P,
                        s.ram_addr, v));
            }
            b.install_slots.push_back(s);
        }
    if (has(r, "runtime_exports")) {
        const toml::value& x = at(r, "runtime_exports");
        // Each export is read on its own, so one shortcut can be on while the other stays at 0.
        if (has(x, "shell_entry_phys"))
            b.shell_entry_phys = get_hex(x, "shell_entry_phys", "runtime_exports.shell_entry_phys");
        if (has(x, "deliver_event_ret"))
            b.deliver_event_ret = get_hex(x, "deliver_event_ret", "runtime_exports.deliver_event_ret");
    }
    return b;
}

}  // namespace KestruneV4
