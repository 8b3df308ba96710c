// The menu host's table and post box. Provider callbacks may come from any
// thread: every shared field is under g_ovl_mu or an atomic, and the
// emulation thread consumes the requests in host_pause_service.
#include "host/menu/menu_host.h"
#include "host/menu/menu_host_table.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/input/input_config.h"
#include "host/menu/disc_tray.h"
#include "host/menu/menu_peers.h"
#include "host/menu/osd.h"
#include "host/menu/overlay_hooks.h"
#include "host/menu/pause_stack.h"
#include "host/menu/relaunch.h"
#include "mods/mod_runtime.h"
#include "platform/host_paths.h"
#include "psx_fatal.h"
#include "psx_keybinds.h"
#include "psx_mod_plugin.h"
#include "psx_netplay.h"
#include "platform/process_end.h"

namespace {

// Its passing words on screen.
const psx::Notice kDiscUnavailable("menu_disc_unavailable", psx::passing);
const psx::Notice kReturning("returning_to_launcher", psx::passing);

}  // namespace

namespace {

struct OvlModSet {
    std::string package, feature, option, value;
};

// Guards the video snapshot and the posted settings below. It is not recursive, so a function
// holding it must not call mh_restart_bits or mh_refresh_snapshot.
std::mutex g_ovl_mu;
// current is the latest snapshot, boot the session's first one, and post the request waiting for
// the pause service. There is one slot for post, so a later request replaces an earlier one not
// yet applied.
PsxHostVideoSettings g_ovl_video_current{}, g_ovl_video_boot{}, g_ovl_video_post{};
bool g_ovl_boot_valid = false;
bool g_ovl_video_pending = false;
RecompLauncherCSettings g_ovl_ls_post{};
bool g_ovl_ls_pending = false;
// Unlike the video post this is a queue: the switches are applied one by one in the order they
// were made.
std::vector<OvlModSet> g_ovl_mod_posts;
int g_ovl_applied_ir = 0, g_ovl_applied_ss = 1000;
int g_ovl_netplay = 0;
int g_ovl_input_source = 0;  // player 1's device: 0 none, 1 keyboard, 2 gamepad

// Requests where 0 means none. The service takes the last three with exchange(0), so each is acted
// on once; the pause wish is a lasting state and is just read.
std::atomic<int> g_ovl_pause_wanted{0}, g_ovl_reload_binds{0}, g_ovl_exit{0}, g_ovl_disc_req{0};
// The attached provider, null outside a setup and teardown pair. g_registered is the one a mod has
// chosen, which takes effect at the next setup.
const PsxMenuProvider* g_ovl = nullptr;
const PsxMenuProvider* g_registered = nullptr;
int g_ovl_on = 0;
// True while this host has its own entry on the pause stack, so that it pops exactly what it
// pushed.
bool g_ovl_pause_held = false;
void* g_disc_ops = nullptr;
std::string g_ovl_argv0, g_ovl_name, g_ovl_keybinds, g_ovl_config, g_ovl_assets;
bool g_ovl_software = false;
int g_main_argc = 0;
char** g_main_argv = nullptr;

// Records a wish only. The service pauses when the wish is set and the menu is open, so a provider
// that closes without clearing it does not leave the game paused. Netplay refuses, pausing or not.
int mh_set_paused(int paused) {
    if (psx_netplay_active()) return 0;
    g_ovl_pause_wanted = paused ? 1 : 0;
    return 1;
}

// Answers from the snapshot, so a change shows after the next refresh.
int mh_netplay_active() {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    return g_ovl_netplay;
}

void mh_video_get(PsxHostVideoSettings* out) {
    if (!out) return;
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    *out = g_ovl_video_current;
}

// Tells which parts of a request need a relaunch. A bit counts when the request differs both from
// what the session started with and from the current settings. With renderer 1 at boot and 1 now,
// asking for 0 sets bit 1; asking for the boot value again gives none.
int mh_restart_bits(const PsxHostVideoSettings& req) {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    PsxHostVideoSettings applied = g_ovl_video_boot;
    applied.internal_res = g_ovl_applied_ir;
    applied.supersample_milli = g_ovl_applied_ss;
    const PsxHostVideoSettings& cur = g_ovl_video_current;
    const unsigned backend = psx_host_video_restart_bits_backend(applied, req, 0);
    unsigned bits = backend & psx_host_video_restart_bits(cur, req);
    // The plain comparison with the current settings need not report a resolution change, so bit 2
    // is taken from the backend comparison when the resolution or supersampling really moves.
    if (req.internal_res != cur.internal_res || req.supersample_milli != cur.supersample_milli) bits |= backend & 2u;
    if (g_ovl_netplay && psx_host_video_live_changes(cur, req) >= 2) bits |= 0x80000000u;
    return int(bits);
}

int mh_video_apply(const PsxHostVideoSettings* s) {
    if (!s) return 0;
    {
        // The block ends the lock before mh_restart_bits takes the same mutex; without it this
        // call would deadlock.
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        g_ovl_video_post = *s;
        g_ovl_video_pending = true;
    }
    return mh_restart_bits(*s);
}

// Queues a feature switch (no option) or an option value; the answer says
// whether the option takes effect without a relaunch.
int mh_mod_set(const char* package, const char* feature, const char* option, const char* value) {
    if (!package || !feature || !value) return 0;
    const bool has_option = option && *option;
    // During netplay only an option reported as live and host-only may pass; feature switches are
    // refused outright. A refusal returns 0, the same answer as for a change that waits for a
    // relaunch.
    if (psx_netplay_active() && !(has_option && psx_mod_option_live_host_only(package, feature))) return 0;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        g_ovl_mod_posts.push_back({package, feature, has_option ? option : "", value});
    }
    return has_option ? psx_mod_option_live_capable(package, feature) : 0;
}

int mh_reload_bindings() {
    g_ovl_reload_binds = 1;
    return 1;
}

int mh_disc_count() { return psx_disc_tray_disc_count(); }
int mh_disc_mounted() { return psx_disc_tray_mounted_disc(); }
const char* mh_disc_path(int disc) { return psx_disc_tray_disc_path(disc); }

// A 0 means queued, not mounted: the service makes the change later and reports a failure on
// screen. The 3 matches DISC_TRAY_NETPLAY. With fewer than two discs the count is 0, so each
// number gets -1.
int mh_disc_insert(int disc) {
    if (disc <= 0 || disc > psx_disc_tray_disc_count()) return -1;
    if (psx_netplay_active()) return 3;
    g_ovl_disc_req = disc;
    return 0;
}

// The strings are lent, not copied: the pointers lead into this file's globals and hold until
// those are assigned again, as setup does with the paths.
void mh_launcher_game_info(RecompLauncherCGameInfo* info) {
    if (!info) return;
    info->platform = "psx";
    info->console_label = "PLAYSTATION";
    info->media_label = "Disc";
    info->title = g_ovl_name.c_str();
    info->keybinds_path = g_ovl_keybinds.c_str();
    info->config_path = g_ovl_config.c_str();
    info->renderer_names[0] = "Software";
    info->renderer_names[1] = "OpenGL";
    info->renderer_count = 2;
    info->mod_provider = KestruneV4::mod_runtime_launcher_provider();
}

// Fills just the fields the host knows; the rest of the caller's structure stays as it was.
void mh_launcher_settings_get(RecompLauncherCSettings* s) {
    if (!s) return;
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    s->fullscreen = g_ovl_video_current.fullscreen;
    s->frame_generation = g_ovl_video_current.frame_generation;
    s->renderer = g_ovl_video_current.renderer;
    s->render_thread = g_ovl_video_current.render_thread;
    s->present_thread = g_ovl_video_current.present_thread;
    s->input_source = g_ovl_input_source;
    s->in_game = 1;
}

// Lays the launcher's fields over v; what the launcher does not carry here, such as scale and
// resolution, comes from v unchanged.
PsxHostVideoSettings video_from_launcher(const RecompLauncherCSettings& ls, PsxHostVideoSettings v) {
    // The launcher's value is treated as on or off, while the host's may be another nonzero mode.
    // On keeps the present mode: 2 stays 2, 0 becomes 1; off gives 0.
    v.fullscreen = ls.fullscreen == 0 ? 0 : (v.fullscreen ? v.fullscreen : 1);
    v.frame_generation = ls.frame_generation ? 1 : 0;
    v.renderer = ls.renderer;
    v.render_thread = ls.render_thread ? 1 : 0;
    v.present_thread = ls.present_thread ? 1 : 0;
    return v;
}

int mh_launcher_settings_apply(const RecompLauncherCSettings* s) {
    if (!s) return 0;
    PsxHostVideoSettings req;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        req = video_from_launcher(*s, g_ovl_video_current);
        g_ovl_ls_post = *s;
        g_ovl_ls_pending = true;
    }
    return mh_restart_bits(req);
}

}  // namespace

// Filled by position, so the entries must stay in the order of PsxMenuHost's members. assets_dir
// and builtin get their real values in recomp_overlay_setup before a provider sees the table.
PsxMenuHost g_menu_host = {1,
                           mh_set_paused,
                           mh_netplay_active,
                           mh_video_get,
                           mh_video_apply,
                           mh_mod_set,
                           mh_reload_bindings,
                           mh_request_exit,
                           mh_disc_count,
                           mh_disc_mounted,
                           mh_disc_path,
                           mh_disc_insert,
                           mh_launcher_game_info,
                           mh_launcher_settings_get,
                           mh_launcher_settings_apply,
                           nullptr,
                           0};

namespace {

// Without a provider or an event callback the answer is 0, not consumed, and the event goes on to
// the rest of the host.
int forward_event(const HostInputEvent* e, void*) {
    const PsxMenuProvider* p = g_ovl;
    return p && p->event ? p->event(p->user, e) : 0;
}

void forward_draw(int w, int h, void*) {
    const PsxMenuProvider* p = g_ovl;
    if (p && p->draw) p->draw(p->user, w, h);
}

// A provider without is_open counts as closed, so it neither captures input nor holds a pause.
bool provider_open() { return g_ovl && g_ovl->is_open ? g_ovl->is_open(g_ovl->user) != 0 : false; }

void set_provider_open(int open) {
    if (g_ovl && g_ovl->set_open) g_ovl->set_open(g_ovl->user, open);
}

// Can be called at any time: without a held pause it does nothing, and it leaves other holders'
// entries on the stack alone.
void release_overlay_pause() {
    if (!g_ovl_pause_held) return;
    psx_host_pause_pop();
    g_ovl_pause_held = false;
}

// In netplay the session is left through its soft exit and this returns; otherwise the runtime is
// shut down before the process ends.
void quit_from_menu() {
    if (psx_netplay_active()) {
        netplay_soft_exit("menu_quit");
        return;
    }
    psx_crash_trace_set_exit_origin("menu_quit");
    shutdown_runtime();
    psx_end_process(0);
}

}  // namespace

// Null is accepted and brings back the built-in menu at the next setup. The pointer is kept, not a
// copy, so the provider must outlive its use.
extern "C" int psx_menu_set_provider(const PsxMenuProvider* provider) {
    if (provider && provider->version != 1) return 0;
    g_registered = provider;
    return 1;
}
extern "C" const PsxMenuProvider* psx_menu_provider(void) { return g_registered; }
extern "C" void psx_menu_set_disc_ops(void* ops) { g_disc_ops = ops; }
extern "C" void* psx_menu_disc_ops(void) { return g_disc_ops; }

bool menu_host_software_overlay() { return g_ovl_on && g_ovl_software; }

// Records the exit kind (1 quit, 2 launcher, 3 relaunch) and answers what
// was stored, so the provider sees what will happen.
int mh_request_exit(int how) {
    // Shifted by one because 0 in g_ovl_exit means no request: 0, 1 and 2 become 1, 2 and 3, and a
    // value outside that range becomes 1, a quit.
    const int stored = (how >= 0 && how <= 2) ? how + 1 : 1;
    g_ovl_exit = stored;
    return stored;
}

void psx_menu_set_main_args(int argc, char** argv) {
    g_main_argc = argc;
    g_main_argv = argv;
}

void mh_refresh_snapshot() {
    PsxHostVideoSettings v{};
    psx_video_current(&v);
    int ir = 0, ss = 1000, live_capable = 0, live_failed = 0;
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    // The first call of a session also fixes the baseline for mh_restart_bits. Later calls must
    // not move it, or a change that still needs a relaunch would look as if it were already in
    // effect.
    if (!g_ovl_boot_valid) {
        psx_video_resolution_applied(&ir, &ss, &live_capable, &live_failed);
        g_ovl_video_boot = v;
        g_ovl_applied_ir = ir;
        g_ovl_applied_ss = ss;
        g_ovl_boot_valid = true;
    }
    // Scale is held at the session's first value for the whole session, whatever the window code
    // reports later.
    v.scale = g_ovl_video_boot.scale;
    g_ovl_video_current = v;
    g_ovl_netplay = psx_netplay_active();
    g_ovl_input_source = g_players[0].mode;
}

void recomp_overlay_setup(const char* argv0) {
    // The video state the menu compares with is this session's.
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        g_ovl_boot_valid = false;
    }
    const PsxMenuProvider* provider = g_registered;
    g_menu_host.builtin = 0;
    if (!provider) {
        provider = recomp_ui_psx_menu_provider();
        g_menu_host.builtin = 1;
    }
    const char* env = std::getenv("PSX_OVERLAY");
    // Without the OpenGL renderer the built-in menu draws through the
    // software overlay; another provider needs OpenGL.
    const bool gl = host_menu_gl_active() != 0;
    // Compared by address rather than by builtin, so the built-in provider may also draw in
    // software when it was registered explicitly.
    const bool builtin_table = provider == recomp_ui_psx_menu_provider();
    // Each of these leaves g_ovl_on as it was, and so the fallback disc menu is not switched off.
    // PSX_OVERLAY disables the menu when its first character is 0.
    if (!provider || g_ovl_on || (!gl && !builtin_table) || g_headless || !host_menu_window() ||
        (env && env[0] == '0'))
        return;
    g_ovl_software = !gl;
    g_ovl_argv0 = argv0 ? argv0 : "";
    const std::string dir = exe_dir_from_argv(argv0).string();
    g_ovl_keybinds = dir + "/keybinds.ini";
    g_ovl_config = dir + "/config.ini";
    g_ovl_assets = dir + "/assets";
    g_menu_host.assets_dir = g_ovl_assets.c_str();
    // Taken before attach so that a provider asking for the video settings from its attach
    // callback gets this session's values.
    mh_refresh_snapshot();
    // The hooks are installed only after attach succeeds, so a provider that refuses gets no
    // events or draw calls through them.
    if (!provider->attach || !provider->attach(provider->user, host_menu_window(), host_menu_gl_context(), &g_menu_host))
        return;
    g_ovl = provider;
    psx_host_set_input_sink(forward_event, nullptr);
    if (!g_ovl_software) psx_host_overlay_set_draw_cb(forward_draw, nullptr);
    g_ovl_on = 1;
    psx_runtime_menu_set_fallback_enabled(0);
    std::printf("kestrune: in-game menu ready (%s)\n", provider->name ? provider->name : "provider");
}

void recomp_overlay_teardown() {
    if (!g_ovl_on) return;
    // The hooks go before detach, so that no event or draw is forwarded to a provider that has
    // already let go of its resources. Capture and pause are dropped too, since the service does
    // nothing once g_ovl_on is 0.
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_input_sink(nullptr, nullptr);
    psx_host_set_ui_capture(0);
    release_overlay_pause();
    g_ovl_pause_wanted = 0;
    if (g_ovl->detach) g_ovl->detach(g_ovl->user);
    g_ovl = nullptr;
    g_ovl_on = 0;
    psx_runtime_menu_set_fallback_enabled(1);
}

// Applies what the callbacks have recorded, on the emulation thread. The order matters: disc,
// pause, settings and mods, bindings, and the exit last, so choices made just before leaving are
// applied and saved first.
void host_pause_service() {
    if (!g_ovl_on) return;
    mh_refresh_snapshot();
    const int disc = g_ovl_disc_req.exchange(0);
    if (disc) {
        const int r = psx_disc_tray_cycle(disc, DISC_ORIGIN_MENU);
        if (r != DISC_TRAY_OK) {
            host_osd_show(psx::notice_text(kDiscUnavailable, "Disc unavailable. Check files and choose again.", {}), 5000);
            // The menu is reopened for another choice, and before provider_open is read below, so
            // that capture and pause already follow it in this pass.
            set_provider_open(1);
        }
        std::printf("kestrune: in-game menu disc %d -> %d\n", disc, r);
    }
    const bool open = provider_open();
    psx_host_set_ui_capture(open ? 1 : 0);
    if (g_ovl_pause_wanted && open) {
        // Pushed once, however many passes the menu stays open. If the push is refused the flag
        // stays false and the next pass tries again.
        if (!g_ovl_pause_held) g_ovl_pause_held = psx_host_pause_push("overlay") != 0;
    } else {
        release_overlay_pause();
    }
    bool video = false, ls = false;
    PsxHostVideoSettings video_post{}, current{};
    RecompLauncherCSettings ls_post{};
    std::vector<OvlModSet> mods;
    {
        // Takes everything out in one short lock and applies it afterwards, so provider threads do
        // not wait on the work and the calls below may take the mutex themselves.
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        video = g_ovl_video_pending;
        video_post = g_ovl_video_post;
        g_ovl_video_pending = false;
        ls = g_ovl_ls_pending;
        ls_post = g_ovl_ls_post;
        g_ovl_ls_pending = false;
        // The swap empties the queue in the same step; a switch posted from here on waits for the
        // next pass.
        mods.swap(g_ovl_mod_posts);
        current = g_ovl_video_current;
    }
    if (video) psx_video_apply_live(&video_post);
    if (ls) {
        const PsxHostVideoSettings v = video_from_launcher(ls_post, current);
        psx_video_apply_live(&v);
    }
    for (const OvlModSet& m : mods) {
        const char *p = m.package.c_str(), *f = m.feature.c_str(), *v = m.value.c_str();
        if (m.option.empty()) {
            // The value is compared with the exact word true; anything else, such as 1 or True,
            // turns the feature off.
            const int ok = psx_mod_feature_enable(p, f, m.value == "true");
            std::printf("kestrune: in-game menu mod %s/%s %s%s\n", p, f, m.value == "true" ? "on" : "off",
                        ok ? "" : " refused");
            continue;
        }
        const char* o = m.option.c_str();
        // The option is stored and also offered to the running mod. The two results are separate:
        // it can be saved without being live until a relaunch.
        const int saved = psx_mod_feature_set_option(p, f, o, v);
        const int live = psx_mod_set_option_live(p, f, o, v);
        std::printf("kestrune: in-game menu mod option %s/%s %s = %s%s%s\n", p, f, o, v, saved ? "" : " refused",
                    live == 1 ? " (live)" : "");
    }
    // Written once after the whole batch rather than for each change.
    if (!mods.empty()) psx_mod_save_selection();
    // Several reload requests between two passes collapse into one, as the flag holds no count.
    if (g_ovl_reload_binds.exchange(0)) {
        psx_keybinds_init(g_ovl_keybinds.c_str());
        load_input_config(g_ovl_argv0.c_str());
    }
    // Refreshed again so that the menu compares its next request with what was just applied.
    mh_refresh_snapshot();
    const int exit_kind = g_ovl_exit.exchange(0);
    if (!exit_kind) return;
    if (exit_kind == 2) {
        // The wish is cleared along with the held pause; if it stayed set, the next pass with an
        // open menu would pause again.
        g_ovl_pause_wanted = 0;
        release_overlay_pause();
        set_provider_open(0);
        if (psx_netplay_active()) {
            netplay_soft_exit("menu_to_frontend");
            return;
        }
        std::printf("kestrune: in-game menu -> frontend loop\n");
        // The session's teardown comes before the launcher's window: the
        // game window says what is happening meanwhile.
        host_osd_show(psx::notice_text(kReturning, "Returning to the launcher...", {}), 30000);
        if (!g_headless) host_present_hold_last();
        g_netplay_from_lobby = 1;
        psx_request_return_to_lobby();
        return;
    }
    if (exit_kind == 3) {
        std::printf("kestrune: in-game menu -> relaunch for restart-only settings\n");
        // Buffered output is flushed while this process is still sure to be running, since a
        // relaunch that succeeds does not come back here.
        std::fflush(stdout);
        psx_crash_trace_set_exit_origin("menu_relaunch");
        shutdown_runtime();
        std::fprintf(stderr, "kestrune: relaunching\n");
        psx_relaunch_self(g_main_argc, g_main_argv);
        // Reached when the relaunch returns, which means it failed. The runtime is already shut
        // down, so the process ends instead of going on with the game.
        std::fprintf(stderr, "kestrune: relaunch failed (%s)\n", std::strerror(errno));
        psx_end_process(0);
    }
    quit_from_menu();
}

// Writes the members without enclosing braces, for the caller to place in an object. The result is
// snprintf's: the full length wanted, so a value of size or more means the text was cut.
int psx_debug_menu_host_json(char* buf, size_t size) {
    const PsxMenuProvider* p = g_ovl ? g_ovl : g_registered;
    PsxHostVideoSettings v;
    {
        std::lock_guard<std::mutex> lock(g_ovl_mu);
        v = g_ovl_video_current;
    }
    return std::snprintf(buf, size,
                         "\"provider\":\"%s\",\"attached\":%d,\"default_selection\":%d,\"open\":%d,\"paused\":%d,"
                         "\"pause_depth\":%d,\"ui_capture\":%d,\"netplay\":%d,\"internal_resolution\":%d,"
                         "\"fullscreen\":%d,\"render_thread\":%d,\"frame_generation\":%d,\"disc_count\":%d,"
                         "\"disc_mounted\":%d",
                         p && p->name ? p->name : "", g_ovl_on, int(g_menu_host.builtin), provider_open() ? 1 : 0,
                         g_ovl_pause_held ? 1 : 0, psx_host_pause_depth(), psx_host_ui_capture_active(),
                         psx_netplay_active(), v.internal_res, v.fullscreen, v.render_thread, v.frame_generation,
                         psx_disc_tray_disc_count(), psx_disc_tray_mounted_disc());
}
