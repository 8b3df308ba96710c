// The preference tables of game.toml. Each section is read in a fixed order,
// every value is checked as it is read, and the first refusal ends the read.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_helpers.h"
#include "config/config_values.h"
#include "config/ir_presets.h"
#include "config/pad_mode.h"
#include "config/runtime_config.h"
#include "platform/host_paths.h"

namespace fs = std::filesystem;

namespace KestruneV4 {

using namespace cfg;

namespace {

// Marked noreturn so that a check can end in a call to it. The exception leaves
// parse_runtime_block, whose half-filled result is dropped with it.
[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

// A section: absent gives nullptr; present but not a table raises toml11's error.
const toml::value* section(const toml::value& root, const char* name) {
    // Callers take the null pointer as "keep the defaults", so a missing section is no error.
    if (!has(root, name)) return nullptr;
    const toml::value& s = at(root, name);
    if (!s.is_table()) (void)s.as_table();
    return &s;
}

// A missing key leaves out as it was. The optional has_flag lets a later reader tell an explicit
// false from a value that was never given.
void flag(const toml::value& t, const char* key, bool& out, bool* has_flag = nullptr) {
    if (!has(t, key)) return;
    out = get_bool(t, key);
    if (has_flag) *has_flag = true;
}

// An integer within [lo, hi] on the 64-bit value; msg takes the value.
bool ranged(const toml::value& t, const char* key, int64_t lo, int64_t hi, int32_t& out, const char* msg) {
    // The result says whether the key was present, not whether it was valid: a bad value does not
    // return at all. Callers use it to set their has_ fields.
    if (!has(t, key)) return false;
    // The test comes before the narrowing. 4294967297 would become 1 as a 32-bit number and pass a
    // 1..32 range; compared as 64 bits it is refused.
    const int64_t v = get_int(t, key);
    if (v < lo || v > hi) fail(fmt::format(fmt::runtime(msg), v));
    out = int32_t(v);
    return true;
}

// A name from a fixed list, compared with letter case.
template <size_t N>
void named(const toml::value& t, const char* key, const std::pair<const char*, int32_t> (&names)[N], int32_t& out,
           const char* msg) {
    if (!has(t, key)) return;
    const std::string v = get_string(t, key);
    // Several names may share one number, so a table can hold synonyms; the search ends at the
    // first match.
    for (const auto& [n, value] : names)
        if (v == n) {
            out = value;
            return;
        }
    fail(fmt::format(fmt::runtime(msg), v));
}

// A TOML integer 2..8640 or a string for psx_ir_parse; anything else refused.
bool ir_value(const toml::value& t, const char* key, int32_t& out, const char* msg) {
    if (!has(t, key)) return false;
    const toml::value& v = at(t, key);
    int32_t r = 0;
    // Stays false for a value that is neither integer nor string, so a float or a boolean ends in
    // the same refusal as a bad number.
    bool ok = false;
    if (v.is_integer()) {
        const int64_t i = v.as_integer();
        ok = i >= 2 && i <= 8640;
        // The narrowed number may be meaningless for a huge input, but then ok is false and it is
        // not used.
        r = int32_t(i);
    } else if (v.is_string()) {
        ok = psx_ir_parse(v.as_string().str.c_str(), &r);
    }
    if (!ok) fail(msg);
    out = r;
    return true;
}

void read_localization(const toml::value& t, RuntimeConfig& r) {
    if (has(t, "language")) r.language = get_string(t, "language");
    // Read after "language", so "default" wins when both are given. A language in [runtime] is
    // read later still and replaces either one.
    if (has(t, "default")) r.language = get_string(t, "default");
    // A "languages" value that is no array is passed over without an error, while an entry inside
    // the array that is no table raises one.
    if (has(t, "languages") && at(t, "languages").is_array()) {
        for (const auto& e : at(t, "languages").as_array()) {
            (void)e.as_table();
            if (!has(e, "code")) continue;
            RuntimeConfig::LanguageOption o;
            o.code = get_string(e, "code");
            // Without a label the code itself is shown, so an option is not left without a label
            // just because the key is missing.
            o.label = has(e, "label") ? get_string(e, "label") : o.code;
            // An entry with an empty code is skipped like one without the key; neither stops the
            // read.
            if (o.code.empty()) continue;
            r.languages.push_back(std::move(o));
        }
    }
}

// Reads one route and appends it to r.warm_cd_routes. Both the deprecated single table and the
// entries of the array come through here; ctx is the prefix that tells them apart in messages.
void read_warm_route(const toml::value& t, const std::string& ctx, RuntimeConfig& r) {
    if (!has(t, "arm_lba") || !has(t, "lbas")) fail(ctx + " arm_lba and lbas are required");
    RuntimeConfig::WarmCdRoute route;
    const int64_t arm = get_int(t, "arm_lba");
    if (arm < 0 || arm > 0x7FFFFFFF) fail(fmt::format("{} arm_lba out of range: {}", ctx, arm));
    route.arm_lba = uint32_t(arm);
    const toml::value& lbas = at(t, "lbas");
    // The non-empty rule also protects the duplicate check below, which calls front() on this
    // route and on those stored before.
    if (!lbas.is_array() || lbas.as_array().empty() || lbas.as_array().size() > 64)
        fail(ctx + " lbas must contain 1..64 entries");
    for (const auto& v : lbas.as_array()) {
        // Each element is tested as 64 bits and must be an integer; toml11 raises its own type
        // error otherwise.
        const int64_t l = v.as_integer();
        if (l < 0 || l > 0x7FFFFFFF) fail(fmt::format("{} LBA out of range: {}", ctx, l));
        route.lbas.push_back(uint32_t(l));
    }
    if (has(t, "instant_max_per_frame")) {
        const int64_t m = get_int(t, "instant_max_per_frame");
        if (m < 1 || m > 4096) fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", ctx, m));
        route.instant_max_per_frame = uint32_t(m);
    }
    // A route is identified by its arm LBA together with its first LBA. Arm 100 with 200, 300
    // collides with arm 100 with 200, 400, but not with arm 100 with 300, 200. Routes read from
    // the deprecated table are compared as well.
    for (const auto& other : r.warm_cd_routes)
        if (other.arm_lba == route.arm_lba && other.lbas.front() == route.lbas.front())
            fail(fmt::format("{} duplicates route arm {} / first LBA {}", ctx, route.arm_lba, route.lbas.front()));
    r.warm_cd_routes.push_back(std::move(route));
}

// Refuses a path that is absolute or climbs upwards, by its text alone: the disk is not consulted.
// Slash and backslash both count as separators on each host, so a game.toml is judged the same way
// everywhere. Empty text passes.
void check_project_relative(const std::string& v, const char* name) {
    if (v.find('\0') != std::string::npos) fail(fmt::format("{} must not contain a NUL byte", name));
    if (!v.empty()) {
        // A letter and a colon are enough, so "C:shards", which is relative to a drive, is refused
        // along with "C:/shards".
        const bool drive = v.size() >= 2 && v[1] == ':' &&
                           ((v[0] >= 'a' && v[0] <= 'z') || (v[0] >= 'A' && v[0] <= 'Z'));
        if (v[0] == '/' || v[0] == '\\' || drive) fail(fmt::format("{} must be project-relative", name));
    }
    size_t start = 0;
    while (start <= v.size()) {
        size_t end = v.find_first_of("/\\", start);
        if (end == std::string::npos) end = v.size();
        // Only a component that is exactly two dots is refused. For "a/../b" the first piece is
        // "a", the next starts at 2 and ends at 4 and is "..", so it fails; "a/..b" passes.
        if (v.compare(start, end - start, "..") == 0 && end - start == 2)
            fail(fmt::format("{} must stay inside the project", name));
        // Steps over the separator. At the last component end is the text size, so start moves
        // past it and the loop ends.
        start = end + 1;
    }
}

void read_runtime(const toml::value& t, const fs::path& root, RuntimeConfig& r) {
    // Replaces a language taken from [localization], which parse_runtime_block reads first.
    if (has(t, "language")) r.language = get_string(t, "language");
    if (has(t, "debug_port")) {
        const int64_t v = get_int(t, "debug_port");
        // Checked before the cast to 16 bits, where 65536 would turn into 0.
        if (v < 0 || v > 65535) fail(fmt::format("[runtime] debug_port out of range (0..65535): {}", v));
        r.debug_port = uint16_t(v);
        r.has_debug_port = true;
    }
    if (has(t, "window_title")) {
        r.window_title = get_string(t, "window_title");
        r.has_window_title = true;
    }
    if (has(t, "controller")) {
        // Lowered before the comparison, so any letter case is accepted; the lowered text is what
        // is stored and what the refusal shows.
        r.controller = ascii_lower(get_string(t, "controller"));
        if (r.controller != "digital" && r.controller != "dualshock")
            fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", r.controller));
        r.has_controller = true;
    }
    if (has(t, "memcard_dir")) {
        // The path is resolved with the project root here, so later code gets the resolved form
        // and not the text of the file.
        r.memcard_dir = host_resolve(root, fs::path(get_string(t, "memcard_dir")));
        r.has_memcard_dir = true;
    }
    if (has(t, "disc_speed")) {
        r.disc_speed = get_string(t, "disc_speed");
        r.has_disc_speed = true;
    }
    // The has_ field is set when the key is present and otherwise keeps its value, because a false
    // result changes nothing in the or.
    r.has_instant_max_per_frame |= ranged(t, "instant_max_per_frame", 1, 4096, r.instant_max_per_frame,
                                          "[runtime] instant_max_per_frame out of range (1..4096): {}");
    if (has(t, "warm_cd_route")) {
        std::fputs("kestrune: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n", stderr);
        // Read before the array, so a route in the deprecated form comes first in the list and an
        // equal route in the array is the one reported as the duplicate.
        read_warm_route(at(t, "warm_cd_route"), "[runtime.warm_cd_route]", r);
    }
    if (has(t, "warm_cd_routes")) {
        const toml::value& routes = at(t, "warm_cd_routes");
        if (!routes.is_array() || routes.as_array().empty() || routes.as_array().size() > 16)
            fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
        // Entries are counted from 0 in messages: the second route is "entry 1".
        size_t n = 0;
        for (const auto& e : routes.as_array()) {
            if (!e.is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
            read_warm_route(e, fmt::format("[[runtime.warm_cd_routes]] entry {}", n++), r);
        }
    }
    flag(t, "fast_boot", r.fast_boot);
    flag(t, "zazerazi", r.zazerazi);
    flag(t, "bios_hle", r.bios_hle);
    flag(t, "bios_hle_keep_intro", r.bios_hle_keep_intro);
    flag(t, "hide_hidden_mod_features", r.hide_hidden_mod_features);
    flag(t, "hle_scheduler", r.hle_scheduler);
    flag(t, "overlay_cache", r.overlay_cache);
    flag(t, "overlay_capture_history", r.overlay_capture_history);
    if (has(t, "overlay_capture_persist_dir")) {
        const std::string v = get_string(t, "overlay_capture_persist_dir");
        // Must run before the value is stored. Unlike memcard_dir the text is kept as written and
        // not resolved here.
        check_project_relative(v, "runtime.overlay_capture_persist_dir");
        r.overlay_capture_persist_dir = v;
    }
    flag(t, "turbo_loads", r.turbo_loads, &r.has_turbo_loads);
    flag(t, "offer_turbo_loads", r.offer_turbo_loads, &r.has_offer_turbo_loads);
    flag(t, "turbo_audio_sink", r.turbo_audio_sink);
    flag(t, "idle_skip_store_counters", r.idle_skip_store_counters);
    if (has(t, "idle_skip_store_counter_sites"))
        append_hex_list(t, "idle_skip_store_counter_sites", "runtime.idle_skip_store_counter_sites",
                        r.idle_skip_store_counter_sites);
    flag(t, "idle_skip", r.idle_skip);
    if (has(t, "overlay_autocompile_cmd")) {
        r.overlay_autocompile_cmd = get_string(t, "overlay_autocompile_cmd");
        // An empty command counts as not given, so writing "" has the same effect on the has_
        // field as leaving the key out. The tcc command below follows the same rule.
        r.has_overlay_autocompile_cmd = !r.overlay_autocompile_cmd.empty();
    }
    if (has(t, "overlay_autocompile_cmd_tcc")) {
        r.overlay_autocompile_cmd_tcc = get_string(t, "overlay_autocompile_cmd_tcc");
        r.has_overlay_autocompile_cmd_tcc = !r.overlay_autocompile_cmd_tcc.empty();
    }
    if (has(t, "overlay_backend")) r.overlay_backend = get_string(t, "overlay_backend");
    if (has(t, "overlay_region_floor")) {
        const toml::value& v = at(t, "overlay_region_floor");
        uint32_t floor = 0;
        // Accepts a hex string or a plain TOML integer. The integer is tested against 32 bits
        // first, because the cast would otherwise drop the upper bits and could turn a bad value
        // into a good one.
        if (v.is_string()) {
            floor = parse_hex(v.as_string().str, "runtime.overlay_region_floor");
        } else {
            const int64_t i = v.as_integer();
            if (i < 0 || i > 0xFFFFFFFFLL)
                fail(fmt::format("[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
                                 "prefix allowed): {}",
                                 i));
            floor = uint32_t(i);
        }
        // Drops the segment bits and the low 16 bits for the range test only. 0x8001FFFF becomes
        // 0x10000 and passes, 0x80800000 becomes 0x800000 and is refused. The upper limit 0x7F0000
        // thus admits addresses up to 0x7FFFFF.
        const uint32_t phys = floor & 0x1FFF0000u;
        if (phys < 0x10000u || phys > 0x7F0000u)
            fail(fmt::format("[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
                             "prefix allowed): 0x{:08X}",
                             floor));
        // Stored as given, with segment bits and low bits still in place; a user of the field must
        // not expect the masked form.
        r.overlay_region_floor = floor;
        r.has_overlay_region_floor = true;
    }
    if (has(t, "overlay_native_block"))
        append_hex_list(t, "overlay_native_block", "runtime.overlay_native_block", r.overlay_native_block);
}

void read_tembrel(const toml::value& t, RuntimeConfig& r) {
    // Set by the presence of the table alone, so an empty [tembrel_timing] counts as given.
    r.has_tembrel_timing = true;
    if (has(t, "mode")) r.tembrel_mode = ascii_lower(get_string(t, "mode"));
    // Both margins share one range and one message; the pairs bind each key to the field it fills.
    for (auto [key, field] : {std::pair<const char*, int32_t*>{"extra_early", &r.tembrel_extra_early},
                              std::pair<const char*, int32_t*>{"extra_late", &r.tembrel_extra_late}}) {
        if (!has(t, key)) continue;
        const int64_t v = get_int(t, key);
        if (v < 0 || v > 60) fail(fmt::format("[tembrel_timing] {} out of range (0..60): {}", key, v));
        *field = int32_t(v);
    }
}

// Appends one predicate to the gate list once it has passed its checks. "size" and "mask" may be
// left out and then keep the defaults of the struct.
void read_gate_pred(const toml::value& p, RuntimeConfig& r) {
    RuntimeConfig::GuestCycleScaleGatePred g;
    // Reads a full unsigned 32-bit word: the value is held in 64 bits, so that 0xFFFFFFFF is
    // accepted and negative numbers are refused.
    auto word = [&](const char* key, uint32_t& out) {
        const int64_t v = get_int(p, key);
        if (v < 0 || v > 0xFFFFFFFFLL)
            fail(fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key));
        out = uint32_t(v);
    };
    (void)p.as_table();
    word("addr", g.addr);
    word("value", g.value);
    if (has(p, "size")) word("size", g.size);
    if (has(p, "mask")) word("mask", g.mask);
    const bool size_ok = g.size == 1 || g.size == 2 || g.size == 4;
    // One mask tests two rules. For size 4 the low part is 3, so 0x80012342 is refused as
    // unaligned, while size 2 would accept it. The part 0x1F800000 refuses offsets of 8 MiB and
    // above. The size is tested first because size - 1 makes an alignment mask only for 1, 2 and
    // 4.
    if (!size_ok || (g.addr & ((g.size - 1) | 0x1F800000u)) != 0)
        fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
    r.guest_cycle_scale_gate.push_back(g);
}

void read_timing(const toml::value& t, RuntimeConfig& r) {
    if (has(t, "guest_cycle_scale")) {
        const int64_t v = get_int(t, "guest_cycle_scale");
        if (v < 1 || v > 64) fail("[timing] guest_cycle_scale must be 1..64");
        r.guest_cycle_scale = int32_t(v);
    }
    flag(t, "guest_cycle_scale_gated", r.guest_cycle_scale_gated);
    flag(t, "guest_cycle_scale_batch", r.guest_cycle_scale_batch);
    if (has(t, "guest_cycle_scale_gate")) {
        const toml::value& g = at(t, "guest_cycle_scale_gate");
        // One predicate may be written as a plain table without an array. An empty array is
        // accepted and adds nothing; the limit of 8 is checked before the first entry is read.
        if (g.is_array()) {
            if (g.as_array().size() > 8) fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
            for (const auto& p : g.as_array()) read_gate_pred(p, r);
        } else {
            read_gate_pred(g, r);
        }
    }
}

// The field-of-view scale is read with the rest of the file: a bad value is
// reported and the faithful 1.0 kept.
void read_fov_scale(const toml::value& t, RuntimeConfig& r) {
    if (!has(t, "fov_scale")) return;
    const toml::value& v = at(t, "fov_scale");
    const char* why = nullptr;
    double scale = 1.0;
    // The type is tested before toml_number is called, since that would throw for a string, and
    // this setting must warn and carry on. The finite test catches NaN and infinity, which TOML
    // floats can hold.
    if (!v.is_integer() && !v.is_floating()) why = "must be a number";
    else if (scale = toml_number(t, "fov_scale"); !std::isfinite(scale) || !(scale > 0.0) || scale > 8.0)
        why = "must be > 0 and <= 8";
    // On a bad value r.fov_scale is not written at all, so it keeps what the struct started with.
    if (why) std::fprintf(stderr, "kestrune: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", why);
    else r.fov_scale = scale;
}

void read_video(const toml::value& t, const fs::path& root, RuntimeConfig& r) {
    read_fov_scale(t, r);
    ranged(t, "supersampling", 1, 32, r.supersampling, "[video] supersampling out of range (1..32): {}");
    ranged(t, "depth24_trailing_margin", 0, 64, r.depth24_trailing_margin,
           "[video] depth24_trailing_margin out of range (0..64): {}");
    ir_value(t, "internal_resolution", r.internal_resolution,
             "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a number "
             "of lines");
    flag(t, "dynamic_resolution", r.dynamic_resolution);
    {
        const char* msg =
            "[video] dynamic_resolution_min must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of "
            "lines";
        // Parsed into a local first, so that a refused value does not reach the result.
        int32_t v = 0;
        if (ir_value(t, "dynamic_resolution_min", v, msg)) {
            // The parser can yield -2, which internal_resolution accepts. As a lower bound it is
            // refused with the same message, whose list of words lacks "auto".
            if (v == -2) fail(msg);
            r.dynamic_resolution_min = v;
        }
    }
    ranged(t, "resolution_reference_lines", 120, 1024, r.resolution_reference_lines,
           "[video] resolution_reference_lines out of range (120..1024): {}");
    // Zero lies outside 240..8640 and is allowed as well, so ranged() does not fit and the two
    // keys share this loop.
    for (auto [key, field, msg] :
         {std::tuple<const char*, int32_t*, const char*>{"match_display_max_lines", &r.match_display_max_lines,
                                                         "[video] match_display_max_lines must be 0 (no cap) or "
                                                         "240..8640: {}"},
          std::tuple<const char*, int32_t*, const char*>{"supersample_disable_at_lines",
                                                         &r.supersample_disable_at_lines,
                                                         "[video] supersample_disable_at_lines must be 0 or 240..8640: "
                                                         "{}"}}) {
        if (!has(t, key)) continue;
        const int64_t v = get_int(t, key);
        if (v != 0 && (v < 240 || v > 8640)) fail(fmt::format(fmt::runtime(msg), v));
        *field = int32_t(v);
    }
    ranged(t, "window_width", 640, 7680, r.window_width, "[video] window_width out of range (640..7680): {}");
    flag(t, "antialiasing", r.antialiasing);
    static const std::pair<const char*, int32_t> aa[] = {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}};
    named(t, "antialiasing_mode", aa, r.antialiasing_mode,
          "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}");
    if (has(t, "bloom")) {
        const double v = toml_number(t, "bloom");
        // Written as a negated range so that NaN is refused too: a comparison with NaN is false,
        // and the negation makes it fail. The supersample test below is built the same way.
        if (!(v >= 0.0 && v <= 2.0)) fail(fmt::format("[video] bloom out of range (0.0..2.0): {}", v));
        r.bloom = float(v);
    }
    if (has(t, "post_shader")) {
        const std::string v = get_string(t, "post_shader");
        // Empty text leaves the field alone; resolving it would make a path out of the project
        // root with no shader named.
        if (!v.empty()) r.post_shader = host_resolve(root, fs::path(v));
    }
    if (has(t, "supersample")) {
        const double v = toml_number(t, "supersample");
        if (!(v >= 1.0 && v <= 4.0)) fail(fmt::format("[video] supersample out of range (1.0..4.0): {}", v));
        // Kept as whole thousandths. The half added before the cast rounds to the nearest one:
        // 1.25 gives 1250.5, which is cut to 1250.
        r.supersample_milli = int32_t(v * 1000.0 + 0.5);
    }
    // The numbers skip 2, so they must not be used as an index into this list.
    static const std::pair<const char*, int32_t> tf[] = {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}};
    named(t, "texture_filtering", tf, r.texture_filtering,
          "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": {}");
    // Numbered apart from texture_filtering: 3 means "bicubic" here and "xbr" there, so the two
    // fields cannot be exchanged.
    static const std::pair<const char*, int32_t> ff[] = {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
    named(t, "fmv_filter", ff, r.fmv_filter,
          "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}");
    static const std::pair<const char*, int32_t> rn[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
    named(t, "renderer", rn, r.renderer, "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}");
    // named() does not report whether the key was there, so it is asked again. This tells a chosen
    // "software" from a default.
    r.renderer_given = has(t, "renderer");
    flag(t, "offer_vulkan", r.offer_vulkan);

    // Geometry, texture detail, CRT look, movies, threads and pacing.
    flag(t, "geometry_correction", r.geometry_correction);
    flag(t, "perspective_texturing", r.perspective_texturing);
    flag(t, "pgxp_cpu_mode", r.pgxp_cpu_mode);
    if (has(t, "pgxp_tolerance")) {
        r.pgxp_tolerance = toml_number(t, "pgxp_tolerance");
        // Tells a tolerance written in the file from the default of the struct.
        r.has_pgxp_tolerance = true;
    }
    flag(t, "pgxp_position_fallback", r.pgxp_position_fallback, &r.has_pgxp_position_fallback);
    flag(t, "pgxp_preserve_projection", r.pgxp_preserve_projection);
    flag(t, "fmv_chroma_smoothing", r.fmv_chroma_smoothing);
    static const std::pair<const char*, int32_t> lod[] = {{"off", 0}, {"mipmap", 1}};
    named(t, "texture_lod", lod, r.texture_lod, "[video] texture_lod must be \"off\" or \"mipmap\": {}");
    if (has(t, "anisotropic_filtering")) {
        const int32_t v = int32_t(get_int(t, "anisotropic_filtering"));
        if (v < 1 || v > 16) fail(fmt::format("[video] anisotropic_filtering must be 1..16: {}", v));
        r.anisotropic_filtering = v;
    }
    flag(t, "accurate_blending", r.accurate_blending);
    // "scaled" is accepted as another word for "on", though the message does not offer it.
    static const std::pair<const char*, int32_t> dith[] = {{"off", 0}, {"on", 1}, {"scaled", 1}, {"fine", 2}};
    named(t, "dithering", dith, r.dithering, "[video] dithering must be \"on\", \"fine\" or \"off\": {}");
    flag(t, "pgxp_depth_buffer", r.pgxp_depth_buffer);
    flag(t, "pgxp_color_correction", r.pgxp_color_correction);
    if (has(t, "pgxp_depth_threshold")) r.pgxp_depth_threshold = toml_number(t, "pgxp_depth_threshold");
    if (has(t, "pgxp_seam")) {
        const std::string v = get_string(t, "pgxp_seam");
        if (v == "off") r.pgxp_seam = 0;
        else if (v == "fine") r.pgxp_seam = 1;
        else if (v == "wide") r.pgxp_seam = 2;
        else fail("[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"");
    }
    flag(t, "pgxp_mod_only", r.pgxp_mod_only);
    static const std::pair<const char*, int32_t> crt[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
    named(t, "crt_filter", crt, r.crt_filter, "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}");
    flag(t, "scanlines", r.scanlines);
    if (has(t, "scanline_strength")) {
        double v = toml_number(t, "scanline_strength");
        // A number outside 0..1 is pulled to the nearest end and not refused: 1.7 becomes 1.0 and
        // -0.2 becomes 0.0.
        if (v < 0.0) v = 0.0;
        if (v > 1.0) v = 1.0;
        r.scanline_strength = v;
    }
    flag(t, "auto_skip_fmv", r.auto_skip_fmv);
    flag(t, "offer_skip_fmv", r.offer_skip_fmv);
    if (has(t, "fmv_skip_total_table")) r.fmv_skip_total_table = int32_t(get_int(t, "fmv_skip_total_table"));
    if (has(t, "fmv_skip_movie_id")) r.fmv_skip_movie_id = int32_t(get_int(t, "fmv_skip_movie_id"));
    if (has(t, "fmv_skip_end_total")) r.fmv_skip_end_total = int32_t(get_int(t, "fmv_skip_end_total"));
    flag(t, "fmv_skip_no_xa", r.fmv_skip_no_xa);
    if (has(t, "fmv_skip_no_xa_hold")) {
        const int32_t v = int32_t(get_int(t, "fmv_skip_no_xa_hold"));
        // The limits count vblanks: at about 60 a second, 3600 is roughly a minute.
        if (v < 4 || v > 3600) fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        r.fmv_skip_no_xa_hold = v;
    }
    flag(t, "low_latency_input", r.low_latency_input);
    flag(t, "texture_window_batching", r.texture_window_batching);
    flag(t, "render_thread", r.render_thread);
    flag(t, "offer_render_pipeline", r.offer_render_pipeline);
    flag(t, "present_thread", r.present_thread);
    flag(t, "frame_generation", r.frame_generation);
    static const std::pair<const char*, int32_t> fg[] = {{"redraw", 0}, {"reprojection", 1}};
    named(t, "frame_generation_method", fg, r.frame_generation_method,
          "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}");
    // Six words for four numbers. "adaptive" is -1, so the value has to stay signed wherever it is
    // passed on.
    static const std::pair<const char*, int32_t> vs[] = {{"on", 1},        {"vsync", 1},     {"off", 0},
                                                         {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}};
    named(t, "vsync", vs, r.vsync, "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}");
    flag(t, "frame_interpolation", r.frame_interpolation);
    if (has(t, "frame_interpolation_fps")) {
        const int32_t v = int32_t(get_int(t, "frame_interpolation_fps"));
        // Zero selects the display's own rate; a fixed rate must be at least 90.
        if (v != 0 && v < 90) fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        r.frame_interpolation_fps = v;
    }
    flag(t, "offer_frame_interpolation", r.offer_frame_interpolation);

    if (has(t, "aspect_ratio")) {
        const std::string v = get_string(t, "aspect_ratio");
        // Width and height are written only when the whole text is valid, so the pair cannot come
        // from two different settings.
        if (!parse_aspect_ratio(v, &r.aspect_w, &r.aspect_h))
            fail(fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. "
                             "\"4:3\", \"16:9\"): {}",
                             v));
    }
}

// The keys are read from weakest to strongest, and a later one overwrites an earlier one.
// default_analog fills both pads, then the per-pad booleans apply, then default_mode fills both
// again, and p1_mode and p2_mode come last. So p1_analog = false with default_mode = "analog" ends
// as 1 for both pads. Changing the order changes what existing files mean.
void read_controller(const toml::value& t, RuntimeConfig& r) {
    if (has(t, "default_analog")) {
        r.pad_mode_p1 = r.pad_mode_p2 = get_bool(t, "default_analog") ? 1 : 2;
        r.has_pad_modes = true;
    }
    if (has(t, "p1_analog")) {
        r.pad_mode_p1 = get_bool(t, "p1_analog") ? 1 : 2;
        r.has_pad_modes = true;
    }
    if (has(t, "p2_analog")) {
        r.pad_mode_p2 = get_bool(t, "p2_analog") ? 1 : 2;
        r.has_pad_modes = true;
    }
    if (has(t, "default_mode")) {
        // An unknown word falls back to 1, analog, without an error, but "hybrid" throws from
        // pad_mode_from_string and ends the read.
        r.pad_mode_p1 = r.pad_mode_p2 = pad_mode_from_string(get_string(t, "default_mode"), 1);
        r.has_pad_modes = true;
    }
    if (has(t, "p1_mode")) {
        r.pad_mode_p1 = pad_mode_from_string(get_string(t, "p1_mode"), 1);
        r.has_pad_modes = true;
    }
    if (has(t, "p2_mode")) {
        r.pad_mode_p2 = pad_mode_from_string(get_string(t, "p2_mode"), 1);
        r.has_pad_modes = true;
    }
    if (has(t, "p1_device")) {
        r.p1_device = get_string(t, "p1_device");
        // An empty name counts as no choice of device, although the key was present.
        r.has_p1_device = !r.p1_device.empty();
    }
    if (has(t, "p2_device")) {
        r.p2_device = get_string(t, "p2_device");
        r.has_p2_device = !r.p2_device.empty();
    }
    flag(t, "lock_mode", r.lock_mode);
    flag(t, "lock_device", r.lock_device);
    r.has_deadzone |= ranged(t, "deadzone", 0, 32767, r.deadzone, "[controller] deadzone out of range (0..32767): {}");
    r.has_multitap_port |=
        ranged(t, "multitap_port", 1, 2, r.multitap_port, "[controller] multitap_port must be 1 or 2, got {}");
    flag(t, "multitap", r.multitap, &r.has_multitap);
    flag(t, "multitap_analog", r.multitap_analog, &r.has_multitap_analog);
    flag(t, "legacy_pad_config", r.legacy_pad_config);
    if (has(t, "direct_shortcut")) {
        r.direct_shortcut = get_string(t, "direct_shortcut");
        const auto& d = r.direct_shortcut;
        if (d != "rewind" && d != "save_state_menu" && d != "fast_forward" && d != "fast_forward_toggle")
            fail(fmt::format("[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or "
                             "fast_forward_toggle, got '{}'",
                             d));
        // A shortcut without a button is refused. The reverse is not reported: a button given
        // alone is not read, because it is looked at only inside this block.
        if (!has(t, "direct_shortcut_button")) fail("[controller] direct_shortcut needs direct_shortcut_button");
        r.direct_shortcut_button = get_string(t, "direct_shortcut_button");
    }
    flag(t, "experimental_jogcon_force_feedback", r.experimental_jogcon_force_feedback);
    flag(t, "experimental_jogcon_force_feedback_invert", r.experimental_jogcon_force_feedback_invert);
    r.has_anti_deadzone |= ranged(t, "anti_deadzone", 0, 32767, r.anti_deadzone,
                                  "[controller] anti_deadzone out of range (0..32767): {}");
}

}  // namespace

// TOML keeps 1 and 1.0 apart as types, so both are accepted for settings that hold a fraction. For
// other types as_floating raises toml11's error. The caller must have checked that the key exists.
double toml_number(const toml::value& t, const std::string& key) {
    const toml::value& v = at(t, key);
    if (v.is_integer()) return double(v.as_integer());
    return v.as_floating();
}

bool parse_aspect_ratio(const std::string& text, int32_t* w, int32_t* h) {
    const size_t colon = text.find(':');
    // Needs a colon with text on both sides. Only the first colon splits, so "16:9:1" leaves "9:1"
    // as the second term, which is refused below.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    auto term = [](const std::string& s, long& out) {
        const char* b = s.c_str();
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old error would
        // make a good number fail.
        errno = 0;
        out = std::strtol(b, &end, 10);
        // The term must hold a number and nothing behind it. The search for a NUL is needed
        // because strtol sees the text only up to the first one and would accept what stands
        // before it.
        return end != b && errno == 0 && *end == '\0' && s.find('\0') == std::string::npos;
    };
    long W = 0, H = 0;
    if (!term(text.substr(0, colon), W) || !term(text.substr(colon + 1), H)) return false;
    // The limits of 99 come first and keep the products small. The ratios are compared by
    // cross-multiplying, without rounding: 16:9 gives 48 >= 36 and 288 >= 144 and passes, 4:3
    // gives 12 = 12 and passes, 5:4 gives 15 < 16 and is refused.
    if (W < 1 || W > 99 || H < 1 || H > 99 || 3 * W < 4 * H || 32 * H < 9 * W) return false;
    // Either pointer may be null, for a caller that only wants the check; on a refusal neither
    // target is touched.
    if (w) *w = int32_t(W);
    if (h) *h = int32_t(H);
    return true;
}

// Builds the result from defaults and lets each section that is present overwrite its fields.
// [localization] must stay ahead of [runtime], because both set the language and the later one
// wins. project_root is passed only to the sections that hold file paths. A refusal leaves as an
// exception, so a caller gets a complete result or none.
RuntimeConfig parse_runtime_block(const toml::value& root, const fs::path& project_root) {
    RuntimeConfig r;
    if (auto* s = section(root, "localization")) read_localization(*s, r);
    if (auto* s = section(root, "runtime")) read_runtime(*s, project_root, r);
    if (auto* s = section(root, "tembrel_timing")) read_tembrel(*s, r);
    if (auto* s = section(root, "timing")) read_timing(*s, r);
    if (auto* s = section(root, "video")) read_video(*s, project_root, r);
    if (auto* s = section(root, "launcher")) flag(*s, "quick_controls", r.quick_controls);
    if (auto* s = section(root, "audio")) {
        // The key carries no has_ field, so the result of ranged() is dropped and an explicit
        // default looks the same as a missing key.
        ranged(*s, "buffer_ms", 30, 500, r.audio_buffer_ms, "[audio] buffer_ms out of range (30..500): {}");
        flag(*s, "spu_hq", r.spu_hq);
    }
    if (auto* s = section(root, "controller")) read_controller(*s, r);
    return r;
}

}  // namespace KestruneV4
