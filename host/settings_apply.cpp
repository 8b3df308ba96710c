// The player's settings.toml over what game.toml gave, the environment over
// both, the writable-state folder, game options and mods.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "config/game_options.h"
#include "config/runtime_config.h"
#include "config/user_settings.h"
#include "host/bios_launch.h"
#include "host/disc_launch.h"
#include "host/earlier_files.h"
#include "host/host_session.h"
#include "platform/start_file.h"
#include "config/config_values.h"
#include "host/menu/osd.h"
#include "host/launcher_info.h"
#include "mods/game_options_store.h"
#include "mods/mod_runtime.h"
#include "mods/text_xlate.h"
#include "platform/host_paths.h"
#include "platform/message_box.h"
#include "platform/notice_text.h"
#include "host/input/jogcon_ffb.h"
#include "platform/move_aside.h"
#include "sio/sio_pad.h"

namespace fs = std::filesystem;

namespace {

const psx::Notice kMemcardDirUnused("memcard_dir_unused", {"Folder"});
const psx::Notice kRememberedDiscMissing("remembered_disc_missing", {"Missing"});
// The values handed over with this notice come in the order of these names: the remembered disc
// that is gone first, then the disc used in its place.
const psx::Notice kRememberedDiscReplaced("remembered_disc_replaced", {"Missing", "Used"});
const psx::Notice kConfigDiscMissing("config_disc_missing", {"Missing"});
// A line of the settings file that does not take effect as written.
const psx::Notice kSettingIgnored("setting_ignored", {});

}  // namespace

// Accepts 0, 1 to 26, 100 to 111, and 1001 upwards; other codes give the caller's fallback, so 27,
// 99, 112 and 1000 are all refused. Since 0 passes, a stored 0 stays 0 and does not turn into the
// default. It stands outside the unnamed namespaces, so other source files can link to it.
uint32_t valid_hotkey(uint32_t code, uint32_t fallback) {
    if (code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code >= 1001) return code;
    return fallback;
}

namespace {

// Brings a stored speed into 1.0 to 5.0 in steps of a tenth. 2.36 becomes 23.6, plus 0.5 is 24.1,
// floored to 24, giving 2.4; 0.2 gives 1 and 9 gives 5. The finite test has to come first: NaN
// would slip through both comparisons, and infinity would end as 5 where 4 is wanted.
double normal_ff_speed(double x) {
    if (!std::isfinite(x)) return 4.0;
    if (x < 1) x = 1;
    if (x > 5) x = 5;
    return std::floor(x * 10 + 0.5) / 10;
}

// A number filling the whole text (trailing white space allowed).
bool whole_number(const char* text, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    // strtod leaves end at the start when it converted nothing, which covers an empty text and a
    // word alike.
    if (end == text) return false;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
    // Anything left after the white space refuses the text: "1.5 " passes, "1.5x" does not. strtod
    // also takes "nan" and "inf", so the caller still has to check the range.
    return *end == 0;
}


// Called when loading set parse_failed; read_failed then decides between the two cases. An
// unreadable file is left alone, while one with bad syntax is moved aside so that a later save can
// write a fresh file under the usual name.
void report_unusable_settings(const fs::path& path, const KestruneV4::UserSettings& st) {
    const std::string name = path.filename().string();
    std::string text;
    if (st.read_failed) {
        // Nothing is known about its contents: it stays where it is.
        text = name + " could not be read (" + st.read_error +
               "), so ALL settings in it were ignored this run (renderer, BIOS/disc paths, everything).\n\n"
               "The file was left at:\n" + path.string() +
               "\n\nCheck that it is a readable file, or move it away and set your options again from the launcher.";
    } else {
        // Never saved over and never deleted: the broken file goes to the
        // first free numbered name beside it, so earlier copies are kept.
        std::error_code ec;
        // The suffix is added to the full name and does not replace the extension, so
        // settings.toml yields settings.toml.bad as the name to start from.
        const fs::path bad = psx::move_aside_numbered(path, fs::path(path.native() + ".bad"), st.source, ec);
        text = name + " has a TOML syntax error, so ALL settings in it were ignored this run (renderer, "
               "BIOS/disc paths, everything).\n\n";
        // An empty result means this process moved nothing; ec then separates a file that had
        // already gone from one that could not be moved, because the player has to look in a
        // different place for each.
        if (!bad.empty())
            text += "The broken file was preserved as:\n" + bad.string();
        else if (ec == std::errc::no_such_file_or_directory)
            text += "Another start of the game moved the broken file aside first, beside:\n" + path.string();
        else
            text += "The broken file was left at:\n" + path.string();
        text += "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a fresh "
                + name + " will be written).";
    }
    std::fprintf(stderr, "%s: %s\n", "Settings file ignored", text.c_str());
    // The text has already gone to stderr, so a headless or hidden-window run still leaves a trace
    // without a dialog that nobody could close.
    if (!g_headless && !g_hidden_window)
        psx_show_message_box(PSX_MESSAGE_WARNING, "Settings file ignored", text.c_str());
}

// The persistent game options: the schema's fields handed to the values
// file kept beside the other writable state.
void arm_game_options(const HostSession& s, const KestruneV4::GameOptions& o) {
    // Five parallel arrays, one entry per option and in the same order: index i must describe the
    // same option in all of them, so a push added or skipped for one has to be matched in the
    // others. The names are pointers into o's own strings, and o is not changed while they are in
    // use here.
    std::vector<unsigned> addrs;
    std::vector<unsigned char> sizes;
    std::vector<const char*> names;
    std::vector<int> mins, maxs;
    for (const KestruneV4::GameOption& f : o.options) {
        addrs.push_back(f.addr);
        sizes.push_back(static_cast<unsigned char>(f.size));
        names.push_back(f.name.c_str());
        // An option without a range gets the full int range, so the receiver needs no separate
        // flag for "no limits".
        mins.push_back(f.has_range ? int(f.min) : INT_MIN);
        maxs.push_back(f.has_range ? int(f.max) : INT_MAX);
    }
    // The file is named after the game, such as game.options when there is no game id.
    // writable_dir must be settled by now, or the path would be relative to wherever the program
    // was started.
    const std::string values = (s.writable_dir / ((s.game_id.empty() ? std::string("game") : s.game_id) + ".options")).string();
    game_options_configure(values.c_str(), addrs.data(), sizes.data(), names.data(), mins.data(), maxs.data(),
                           int(addrs.size()));
    std::printf("kestrune: game options persistence armed (%d field(s)) -> %s\n", int(addrs.size()), values.c_str());
}

// Where this program keeps its memory cards, save states and game options
// when nothing names a folder: its own folder, or a folder of its own below
// it where two programs share one.
fs::path own_state_folder(const HostVariant& v, const fs::path& exe_dir) {
    // A missing or empty folder name means the program does not share its folder, and the state
    // goes right beside it.
    if (!v.state_folder || !*v.state_folder) return exe_dir;
    const fs::path own = exe_dir / v.state_folder;
    std::error_code ec;
    // A folder that already exists is no error here, so later starts take the same way as the
    // first. The error_code form keeps a read-only location from throwing; the function then falls
    // back to the program's folder.
    fs::create_directories(own, ec);
    if (!ec) return own;
    std::fprintf(stderr, "kestrune: cannot create %s (%s); memory cards and save states stay beside the program\n",
                 own.string().c_str(), ec.message().c_str());
    return exe_dir;
}

// Keys the file may hold (an older program wrote them, the launcher keeps
// them) that no part of this program uses: named, so that a player who set
// one by hand knows it did nothing.
void say_kept_only(const fs::path& path, const KestruneV4::UserSettings& st) {
    std::string keys;
    // Collects the names into one comma-separated line, so the player gets a single message
    // however many such keys the file holds.
    auto add = [&](bool present, const std::string& key) {
        if (present) keys += (keys.empty() ? "" : ", ") + key;
    };
    add(st.has_adaptive_view, "[video] adaptive_view");
    add(st.has_lobby_url, "[netplay] lobby_url");
    add(st.has_tembrel_mode, "[tembrel_timing] mode");
    add(st.has_tembrel_extra_early, "[tembrel_timing] extra_early");
    add(st.has_tembrel_extra_late, "[tembrel_timing] extra_late");
    // Indexes count from 0 while the keys count from 1: index 1 is p2 and index 4 is p5. Index 0
    // is left out because host_apply_settings uses the first pad's values.
    for (int p = 1; p < 5; ++p) {
        const std::string n = "[controller] p" + std::to_string(p + 1);
        add(st.has_pad_device[size_t(p)], n + "_device");
        add(st.has_pad_mode[size_t(p)], n + "_mode");
        // A dead zone flagged in pad_deadzone_common is not reported under the pad's own key.
        add(st.has_pad_deadzone[size_t(p)] && !st.pad_deadzone_common[size_t(p)], n + "_deadzone");
    }
    if (!keys.empty())
        std::printf("kestrune: %s: %s kept for older files only; this program does not use them\n",
                    path.filename().string().c_str(), keys.c_str());
    // The switch reaches the serial port, but no multitap is emulated for it to change.
    if (st.has_multitap_analog)
        std::printf("kestrune: %s: [controller] multitap_analog has no effect: this program emulates no multitap\n",
                    path.filename().string().c_str());
}

}  // namespace

// Layers the sources so that the later one wins: settings, then the values mods own, then the
// environment, then the command line's memory card folder. Moving a block changes who wins.
// Returns -1 when it ran to the end, and 1 when the folder from the command line cannot be
// created, in which case game options, text translation and mods are not set up.
int host_apply_settings(HostSession& s) {
    const fs::path& exe_dir = s.program_dir;
    auto anchored = [&](const fs::path& p) { return KestruneV4::host_resolve(exe_dir, p); };
    s.settings_path = exe_dir / (s.variant.settings_name ? s.variant.settings_name : "settings.toml");
    // Needs settings_path, and has to finish before the load below, so that whatever it does to
    // that file is done by the time the file is read.
    host_take_over_earlier_files(s);
    KestruneV4::UserSettings st = KestruneV4::load_user_settings(s.settings_path);

    if (st.parse_failed) report_unusable_settings(s.settings_path, st);
    // Said on screen as well: a player who edited the file by hand learns
    // which of its lines did not take effect.
    for (const std::string& line : st.ignored) host_osd_notice(psx::notice_text(kSettingIgnored, line, {}));

    // Here and below, a has_ flag tells a key that is absent from one set to 0 or false. Without
    // the test, an absent key would overwrite the game configuration's value with a default.
    if (st.has_renderer) {
        s.settings_has_renderer = true;
        s.renderer_asked.settings = st.renderer;
        // The request is stored first and the renderer derived from it, so renderer_asked keeps
        // what the player wanted even when something else runs. The message after this explains
        // the outcome; it does not choose it.
        s.renderer = host_renderer_of(s.renderer_asked);
        if (st.renderer == 2 && !s.renderer_asked.offer_vulkan)
            std::printf("kestrune: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                        "using OpenGL.\n");
    }
    if (st.has_player_name && !st.player_name.empty()) s.player_name = st.player_name;
    if (st.has_lobby_url && !st.lobby_url.empty()) s.lobby_url = st.lobby_url;
    if (st.has_window_width) s.window_width = st.window_width;
    if (st.has_fov_scale) {
        // A value out of range leaves the earlier field of view standing; it is not clamped to the
        // nearest limit.
        if (st.fov_scale > 0 && st.fov_scale <= 8)
            s.fov_scale = st.fov_scale;
        else
            std::fprintf(stderr, "kestrune: %s [video] fov_scale %g ignored (must be > 0 and <= 8)\n",
                         s.settings_path.filename().c_str(), st.fov_scale);
    }
    // Read after the setting so that it wins. "0.75" is taken; "8.5", "1x" and "nan" are reported
    // and change nothing, NaN because it fails the comparison with 0.
    if (const char* v = std::getenv("PSX_GTE_FOV_SCALE")) {
        double f = 0;
        if (whole_number(v, f) && f > 0 && f <= 8)
            s.fov_scale = f;
        else
            std::fprintf(stderr, "kestrune: PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n", v);
    }
    // This value does not survive: the block on mod-owned values further down clears it again and
    // says so.
    if (st.has_auto_skip_fmv) s.auto_skip_fmv = st.auto_skip_fmv;
    // The setting is never copied into the session; the key has no effect beyond this message.
    if (st.has_turbo_loads && st.turbo_loads)
        std::printf("kestrune: %s [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast "
                    "Loading (host pacing)\" mod instead. The stale key is dropped on the next settings save.\n",
                    s.settings_path.filename().c_str());
    if (st.has_fast_boot) s.fast_boot = st.fast_boot;
    if (st.has_bios_hle) s.bios_hle = st.bios_hle;
    if (st.has_fullscreen) s.fullscreen = st.fullscreen;
    if (st.has_aspect_ratio) {
        s.aspect_w = st.aspect_w;
        s.aspect_h = st.aspect_h;
    }
    // A code that valid_hotkey refuses gives the number written here, not the one the session held
    // before: a stored 50 becomes 1272. The toggle's number is 0.
    if (st.has_rewind_pad) s.hotkey_rewind = valid_hotkey(st.rewind_pad, 1272);
    if (st.has_save_state_menu_pad) s.hotkey_save_state_menu = valid_hotkey(st.save_state_menu_pad, 2040);
    if (st.has_fast_forward_pad) s.hotkey_fast_forward = valid_hotkey(st.fast_forward_pad, 1528);
    if (st.has_fast_forward_toggle_pad) s.hotkey_fast_forward_toggle = valid_hotkey(st.fast_forward_toggle_pad, 0);
    if (st.has_fast_forward_speed) s.fast_forward_speed = normal_ff_speed(st.fast_forward_speed);
    if (st.has_fast_forward_toggle) s.fast_forward_toggle_mode = st.fast_forward_toggle;
    // A BIOS chosen on the command line keeps its place; the file's path is then not looked at.
    if (st.has_bios_path && !s.cli.bios_chosen) {
        s.bios_explicit = anchored(st.bios_path);
        s.bios_explicit_set = true;
    }
    // The game configuration's first disc is the session disc until the
    // settings name another.
    if (!s.session_disc.empty()) s.settings_disc = fs::u8path(s.session_disc);
    // A remembered disc that was moved or deleted since is named on screen,
    // and the game configuration's disc plays when it is there (the file
    // keeps the remembered one).
    fs::path remembered_gone;
    if (st.has_disc_path && !s.cli.disc) {
        const fs::path remembered = normalize_disc_path_for_launch(KestruneV4::host_resolve(exe_dir, st.disc_path));
        std::error_code ec;
        // The error_code form makes a path that cannot be examined count as absent instead of
        // throwing.
        const bool configured = !s.session_disc.empty() && fs::exists(fs::u8path(s.session_disc), ec);
        if (!fs::exists(remembered, ec)) remembered_gone = remembered;
        // Three outcomes. The remembered disc is there: it is used. It is gone but the configured
        // disc exists: settings_disc keeps the configured one. Both are gone: the remembered path
        // is stored all the same, so that the notice further down names the disc the player chose.
        if (remembered_gone.empty() || !configured) s.settings_disc = remembered;
    }
    // Disc numbers count from 1. With three discs, 7 becomes 3 and 0 becomes 1. An empty roster is
    // kept out because no number would be valid for it.
    if (st.has_disc_selected && !s.disc_roster.empty())
        s.disc_selected = std::max(1, std::min<int>(st.disc_selected, int(s.disc_roster.size())));
    if (st.has_memcard_dir) {
        // The folder named is made when missing, but no folders above it: a
        // mistyped path must not grow a tree of folders nobody asked for.
        const fs::path dir = anchored(st.memcard_dir).lexically_normal();
        std::error_code ec;
        if (fs::is_directory(dir, ec) || fs::is_directory(dir.parent_path(), ec)) {
            // With writable_dir filled in, own_state_folder is not asked further down. Both fields
            // move together, as they do for the command line's folder.
            s.writable_dir = dir;
            s.memcard_dir = dir;  // the player's folder wins over game.toml's
        } else {
            host_osd_notice(psx::notice_text(kMemcardDirUnused,
                                             s.settings_path.filename().string() +
                                                 ": [memcard] dir is not used: the folder it is in does not exist; "
                                                 "the cards and save states stay in the usual folder",
                                             {dir.string()}));
        }
    }
    if (st.has_memcard_card1) s.card1 = anchored(st.memcard_card1);
    if (st.has_memcard_card2) s.card2 = anchored(st.memcard_card2);
    if (st.has_memcard_enable1) s.card1_enabled = st.memcard_enable1;
    if (st.has_memcard_enable2) s.card2_enabled = st.memcard_enable2;
    if (st.has_multitap) s.multitap = st.multitap;
    if (st.has_jogcon_force_feedback) {
        s.jogcon_ffb = st.jogcon_force_feedback;
        // The session's copy alone does not reach the force feedback code, so the value is passed
        // on here; the multitap switch below is handled the same way.
        psx_jogcon_ffb_set_player_enabled(s.jogcon_ffb ? 1 : 0);
    }
    // Goes straight to the host's volume; the session keeps no copy here.
    if (st.has_volume) host_volume_set(st.volume);
    if (st.has_multitap_analog) {
        s.multitap_analog = st.multitap_analog;
        sio_set_multitap_analog(s.multitap_analog);
    }
    if (st.has_language) s.language = st.language;
    if (st.has_pad_device[0]) s.p1_device = st.pad_device[0];
    if (st.has_pad_mode[0]) s.pad_mode_p1 = st.pad_mode[0];
    if (st.has_pad_deadzone[0]) s.p1_deadzone = st.pad_deadzone[0];
    if (st.has_deadzone) s.deadzone = st.deadzone;
    if (st.has_low_latency_input) s.low_latency_input = st.low_latency_input;
    if (st.has_render_thread) s.render_thread = st.render_thread;
    if (st.has_present_thread) s.present_thread = st.present_thread;
    if (st.has_frame_generation) s.frame_generation = st.frame_generation;
    if (st.has_vsync) s.vsync = st.vsync;
    if (st.has_frame_interpolation) s.frame_interpolation = st.frame_interpolation;
    if (st.has_frame_interpolation_fps) s.frame_interpolation_fps = st.frame_interpolation_fps;
    if (st.has_skip_launcher) s.skip_launcher_setting = st.skip_launcher;
    if (st.has_freeze_heartbeat) s.freeze_heartbeat = st.freeze_heartbeat;
    say_kept_only(s.settings_path, st);

    // With two or more discs, the number and the path must name the same one. A stored number wins
    // and the path is worked out from it; otherwise the number follows from the path. A command
    // line disc leaves both alone.
    if (s.disc_roster.size() >= 2 && !s.cli.disc) {
        if (st.has_disc_selected) {
            s.settings_disc = normalize_disc_path_for_launch(resolve_selected_disc(s.disc_roster, s.disc_selected, s.settings_disc));
        } else {
            const int i = roster_index_for_disc(s.disc_roster, s.settings_disc);
            // The index counts from 0 and the disc number from 1. A negative index means the disc
            // is not in the roster, and the number stays as it was.
            if (i >= 0) s.disc_selected = i + 1;
        }
    }
    if (!remembered_gone.empty()) {
        // Compared after the roster step, which may itself have put another disc in place. Equal
        // paths mean nothing replaced the missing disc, so the notice names just that one.
        const bool other = s.settings_disc != remembered_gone;
        const psx::NoticeText text =
            other ? psx::notice_text(kRememberedDiscReplaced,
                                     "Remembered disc not found; the game configuration's disc is used",
                                     {remembered_gone.string(), s.settings_disc.string()})
                  : psx::notice_text(kRememberedDiscMissing, "Remembered disc not found", {remembered_gone.string()});
        host_osd_notice(text);
    } else if (!s.session_disc.empty() && !s.cli.disc && s.settings_disc == fs::u8path(s.session_disc)) {
        // The game configuration's own disc that is not there is named as
        // well (the start then asks for another one).
        std::error_code ec;
        // Reached when no remembered disc was missing, so a start shows at most one of the three
        // disc notices.
        if (!fs::exists(s.settings_disc, ec))
            host_osd_notice(
                psx::notice_text(kConfigDiscMissing, "The game configuration's disc was not found", {s.session_disc}));
    }

    // Values that mods own on this platform.
    if (s.lock_mode && s.pad_mode_p1 == 2) {
        // Comes after the settings, which may already have switched this on and told the serial
        // port. That is why the port is told again here, and the flag records that the value was
        // forced, not chosen.
        s.multitap_analog = false;
        s.multitap_analog_forced_off = true;
        sio_set_multitap_analog(0);
    }
    if (s.auto_skip_fmv) {
        s.auto_skip_fmv = false;
        std::printf("kestrune: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
    }
    if (s.turbo_loads) {
        s.turbo_loads = false;
        std::printf("kestrune: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
    }
    // Clears what the settings gave, before the environment is read: PSX_FRAME_INTERPOLATION and
    // its rate can still switch it on further down. Moved below those lines, this block would
    // cancel them too.
    if (s.frame_interpolation || s.frame_interpolation_fps != 0) {
        s.frame_interpolation = false;
        s.frame_interpolation_fps = 0;
        std::printf("kestrune: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
    }

    if (const char* v = std::getenv("PSX_ASPECT_RATIO")) {
        // Checked like the settings value: the window and projection
        // arithmetic never sees a term above 99 or a shape outside 4:3..32:9.
        int32_t w = 0, h = 0;
        // Parsed into locals, so a refused text leaves the session's earlier ratio whole instead
        // of half replaced.
        if (KestruneV4::parse_aspect_ratio(v, &w, &h)) {
            s.aspect_w = w;
            s.aspect_h = h;
        } else {
            std::fprintf(stderr, "kestrune: PSX_ASPECT_RATIO=%s refused (W:H with terms 1..99, from 4:3 to 32:9)\n", v);
        }
    }
    // atoi reads a leading number and gives 0 for other text, so "1" switches on, while "0",
    // "true" and an empty value switch off. The vsync line below keeps the number itself, not just
    // on or off.
    if (const char* v = std::getenv("PSX_LOW_LATENCY_INPUT")) s.low_latency_input = std::atoi(v) != 0;
    if (const char* v = std::getenv("PSX_VSYNC")) s.vsync = std::atoi(v);
    if (const char* v = std::getenv("PSX_SMOOTH_60FPS")) s.smooth_60 = std::atoi(v) != 0;
    if (const char* v = std::getenv("PSX_FRAME_INTERPOLATION")) s.frame_interpolation = std::atoi(v) != 0;
    if (const char* v = std::getenv("PSX_FRAME_INTERPOLATION_FPS")) {
        const int fps = std::atoi(v);
        // 60 is refused and the earlier rate stays. Text without a number reads as 0 and so asks
        // for the display's rate.
        if (fps == 0 || fps >= 90)
            s.frame_interpolation_fps = fps;
        else
            std::fprintf(stderr, "kestrune: PSX_FRAME_INTERPOLATION_FPS=%s ignored (0 for the display's rate, or 90 and "
                                 "above)\n", v);
    }

    if (s.cli.memcard_dir) {
        fs::path p = fs::u8path(*s.cli.memcard_dir);
        // A relative folder is taken from the program's folder, not from the directory the program
        // was started in.
        if (!KestruneV4::host_path_is_absolute(fs::u8path(*s.cli.memcard_dir))) p = exe_dir / p;
        p = p.lexically_normal();
        s.writable_dir = p;
        s.memcard_dir = p;
        // Card files named by the settings are dropped, since they would otherwise still apply
        // beside the folder asked for here.
        s.card1.clear();
        s.card2.clear();
        std::error_code ec;
        // Unlike the folder from the settings, this one is created together with any missing
        // parents. It was asked for explicitly, so a failure ends the call instead of falling back
        // to another folder.
        fs::create_directories(p, ec);
        if (ec) {
            std::fprintf(stderr, "kestrune: cannot create --memcard-dir %s: %s\n", p.string().c_str(),
                         ec.message().c_str());
            return 1;
        }
        std::printf("kestrune: CLI writable-state directory = %s\n", p.string().c_str());
    }
    // The last resort, when nothing before has named a folder. It must stay ahead of the game
    // options, whose values file goes into writable_dir.
    if (s.writable_dir.empty()) s.writable_dir = own_state_folder(s.variant, exe_dir);

    if (!s.config_path.empty()) {
        const fs::path options = fs::u8path(s.config_path).parent_path() / "game_options.toml";
        try {
            std::error_code ec;
            // symlink_status looks at the link itself, so a link whose target is gone still counts
            // as present and goes to the loader, not passed over as if the game had no options.
            if (fs::exists(fs::symlink_status(options, ec))) {
                const auto o = KestruneV4::load_game_options(options);
                if (!o.options.empty()) arm_game_options(s, o);
            }
        } catch (const std::exception& e) {
            // A file the program ships: named where the player looks, and left.
            const auto* unreadable = dynamic_cast<const KestruneV4::cfg::TomlFileUnreadable*>(&e);
            // A file that could not be read carries its own reason; other errors are turned into a
            // message from the exception's text. Either way the start goes on, just without saved
            // option values.
            psx::report_unusable_shipped_file(
                options, "Game Options Not Read",
                unreadable ? unreadable->why : KestruneV4::cfg::toml_error_for(e.what(), options),
                "the game's own option values are not kept from one run to the next", psx::kShippedFilesWayBack);
        }
    }

    // The folder's text is a temporary that lives until this call returns. Null stands for a start
    // without a game configuration file. The language must be settled by now, which the settings
    // above have done.
    text_xlate_init(s.config_path.empty() ? nullptr : fs::u8path(s.config_path).parent_path().string().c_str(),
                    s.language.c_str());
    std::string error;
    // Mods are optional: a failure is printed and the function still returns -1. The notice hook
    // below is installed in both cases.
    if (!KestruneV4::mod_runtime_initialize(exe_dir / "mods", s.game_id, s.entry_pc, fs::u8path(s.exe_path), &error))
        std::fprintf(stderr, "kestrune: mods unavailable: %s\n", error.c_str());
    KestruneV4::mod_runtime_set_notice_hook(host_osd_notice);
    return -1;
}
