// The fallback disc menu: a disc selector, an insert action and a resume
// action for multi-disc games while no menu provider is attached. The
// model lives on the emulation thread; after every change it publishes a
// copy, and the presenting thread draws the overlay image from that copy.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/menu/builtin_menu.h"
#include "host/menu/disc_tray.h"
#include "host/menu/menu_host.h"
#include "host/menu/osd.h"
#include "psx_netplay.h"
#include "psx_savestate.h"
#include "recomp_runtime_ui.h"
#include "ui/runtime_ui_internal.h"

namespace {

// Its passing words on screen.
const psx::Notice kMenuRefused("runtime_menu_refused", psx::passing);

}  // namespace

namespace {

// Null means there is no fallback menu; init leaves it so for games with fewer than two discs, and
// the refusal and publish code test for it.
RecompRuntimeUi* s_ui = nullptr;
int s_disc = 0;
int s_fallback_enabled = 1;
char s_mounted[64] = {};

RecompRuntimeUiItem s_items[] = {
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.", RECOMP_RUNTIME_UI_INTEGER, 1, 1, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running.", RECOMP_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"system.resume", "Game", "Resume", "Return to your game without changing discs.", RECOMP_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

// The id prefix decides: media.disc and media.insert match, system.resume does not, so Resume
// stays enabled when disc changes are barred.
bool is_media(const RecompRuntimeUiItem* item) { return item->id && std::strncmp(item->id, "media.", 6) == 0; }
bool media_usable() { return psx_disc_tray_disc_count() >= 2 && !psx_netplay_active(); }

// The copy the presenting thread draws from; its callbacks read its own fields.
struct Shot {
    // A bytewise copy of the live model, whose callbacks and subtitle pointer publish() aims at
    // this struct, so drawing reads nothing the emulation thread may be changing.
    RecompRuntimeUi model;
    int disc;
    int media_enabled;
    char subtitle[64];
    bool valid;
};
// Guards s_shot and the filling of s_image. The live state (s_ui, s_disc, s_mounted) has no lock
// and belongs to the emulation thread.
std::mutex s_shot_mu;
Shot s_shot{};
std::vector<uint32_t> s_image;

// The item can be ignored because only one row, media.disc, holds a value.
int shot_get(void* user, const RecompRuntimeUiItem*, int* out) {
    *out = static_cast<Shot*>(user)->disc;
    return 1;
}
int shot_enabled(void* user, const RecompRuntimeUiItem* item) {
    return is_media(item) ? static_cast<Shot*>(user)->media_enabled : 1;
}

void publish() {
    std::lock_guard<std::mutex> lock(s_shot_mu);
    if (!s_ui) {
        s_shot.valid = false;
        return;
    }
    // The copy first carries the live model's pointers; the lines below must replace them before
    // the lock is released, or a draw would call back into live state.
    std::memcpy(&s_shot.model, s_ui, sizeof *s_ui);
    s_shot.disc = s_disc;
    s_shot.media_enabled = media_usable() ? 1 : 0;
    std::memcpy(s_shot.subtitle, s_mounted, sizeof s_mounted);
    s_shot.model.desc.user = &s_shot;
    s_shot.model.desc.subtitle = s_shot.subtitle;
    s_shot.model.desc.get_value = shot_get;
    s_shot.model.desc.enabled = shot_enabled;
    // The copy is for drawing only: without these two callbacks it has no way to change the disc
    // or start an action.
    s_shot.model.desc.set_value = nullptr;
    s_shot.model.desc.action = nullptr;
    s_shot.valid = true;
}

int cb_get(void*, const RecompRuntimeUiItem*, int* out) {
    *out = s_disc;
    return 1;
}
int cb_set(void*, const RecompRuntimeUiItem*, int value) { return psx_runtime_menu_select_disc(value); }
// The insert row returns the result of the insert. Any other action row, here only Resume, closes
// the menu and returns 0.
int cb_action(void*, const RecompRuntimeUiItem* item) {
    if (std::strcmp(item->id, "media.insert") == 0) return psx_runtime_menu_insert();
    psx_runtime_menu_close();
    return 0;
}
int cb_enabled(void*, const RecompRuntimeUiItem* item) { return is_media(item) ? (media_usable() ? 1 : 0) : 1; }

}  // namespace

void psx_runtime_menu_init() {
    {
        // The copy is withdrawn before the model is destroyed and the item table changed, so a
        // draw in between finds nothing to show.
        std::lock_guard<std::mutex> lock(s_shot_mu);
        s_shot.valid = false;
    }
    // Init can run again for another game: the old model goes first, and the null pointer then
    // stands if the new game has a single disc.
    recomp_runtime_ui_destroy(s_ui);
    s_ui = nullptr;
    s_disc = 0;
    s_fallback_enabled = 1;
    const int count = psx_disc_tray_disc_count();
    if (count < 2) return;
    // The table starts with the range 1 to 1; a three-disc game widens the disc row to 1 to 3.
    s_items[0].max = count;
    RecompRuntimeUiDesc d{};
    d.title = "Game menu";
    // The static buffer is handed over by address, so opening the menu and a failed insert can
    // rewrite the text in place.
    d.subtitle = s_mounted;
    d.items = s_items;
    d.item_count = 3;
    d.get_value = cb_get;
    d.set_value = cb_set;
    d.action = cb_action;
    d.enabled = cb_enabled;
    d.theme = "psx";
    d.accept_hint = "Enter / Cross";
    d.back_hint = "Esc / Circle";
    s_ui = recomp_runtime_ui_create(&d);
    publish();
}

// With no menu provider attached this is the game's only menu: when it has
// none to open either, the player is told why the key did nothing.
const char* psx_runtime_menu_refusal() {
    // The order decides which reason is given when several apply. Null means the menu may open.
    if (!s_ui) return "this game has one disc and no mod adds a menu";
    if (!s_fallback_enabled) return "an in-game menu provider has the game's menu";
    if (psx_netplay_active()) return "the disc menu is closed during netplay";
    return nullptr;
}

bool psx_runtime_menu_open() {
    // The message appears only while the fallback is enabled; with a provider in charge the
    // refusal below is silent here.
    if (s_fallback_enabled && (!s_ui || psx_netplay_active()))
        host_osd_show(psx::notice_text(kMenuRefused,
                                       !s_ui ? "No in-game menu: this game has one disc and no mod adds a menu"
                                             : "The disc menu is closed during netplay",
                                       {}),
                      3000);
    if (psx_runtime_menu_refusal()) return false;
    s_disc = psx_disc_tray_mounted_disc();
    // With disc 2 mounted the subtitle reads "Mounted: Disc 2" and the row starts at 2. An empty
    // tray reports 0, which lies outside the row's range, so the selection starts at 1.
    if (s_disc > 0) {
        std::snprintf(s_mounted, sizeof s_mounted, "Mounted: Disc %d", s_disc);
    } else {
        std::snprintf(s_mounted, sizeof s_mounted, "No disc inserted");
        s_disc = 1;
    }
    recomp_runtime_ui_open(s_ui);
    // Clears the message a failed insert may have left from the last time the menu was open.
    recomp_runtime_ui_set_status(s_ui, nullptr);
    publish();
    return true;
}

void psx_runtime_menu_close() {
    recomp_runtime_ui_close(s_ui);
    publish();
}

int psx_runtime_menu_is_open() { return recomp_runtime_ui_is_open(s_ui); }
const char* psx_runtime_menu_key_line() { return runtime_ui::footer_keys(s_ui); }
int psx_runtime_menu_selected_disc() { return s_disc; }

void psx_runtime_menu_input(int code, int repeat) {
    if (code < 0 || code > 6) return;
    recomp_runtime_ui_handle_input(s_ui, code, 1, repeat);
    // The input may have moved the selection through cb_set, which does not publish by itself, so
    // the copy is renewed here.
    publish();
}

int psx_runtime_menu_select_disc(int n) {
    // Discs count from 1: with three discs, 0 and 4 are refused and the selection stays as it was.
    if (!psx_runtime_menu_is_open() || n < 1 || n > psx_disc_tray_disc_count() || psx_netplay_active()) return 0;
    s_disc = n;
    return 1;
}

int psx_runtime_menu_insert() {
    if (!psx_runtime_menu_is_open()) return 0;
    const int r = psx_disc_tray_cycle(s_disc, DISC_ORIGIN_MENU);
    if (r == DISC_TRAY_OK) {
        // Closing also publishes, so the overlay disappears with the successful change.
        psx_runtime_menu_close();
        return 1;
    }
    // A failed change can leave the tray empty, and the subtitle must then stop naming the old
    // disc. The menu stays open with the reason as its status.
    if (psx_disc_tray_mounted_disc() == 0) std::snprintf(s_mounted, sizeof s_mounted, "No disc inserted");
    recomp_runtime_ui_set_status(s_ui, r == DISC_TRAY_OPEN_FAILED
                                           ? "Could not open that disc. Check its image files and try again."
                                           : "Disc changes are unavailable in this game mode.");
    publish();
    return 0;
}

void psx_runtime_menu_set_fallback_enabled(int enabled) {
    s_fallback_enabled = enabled;
    // An open fallback menu closes at once when its use is switched off.
    if (!enabled) psx_runtime_menu_close();
}

int psx_runtime_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    // The lock is held through the whole drawing because the model's callbacks read s_shot. The
    // pixels handed out belong to s_image and are overwritten by the next successful call.
    std::lock_guard<std::mutex> lock(s_shot_mu);
    if (!s_shot.valid || !s_shot.model.open) return 0;
    s_image.assign(640 * 480, 0xFF10151Cu);
    // The last argument is the row length in bytes: 640 pixels of 4 bytes make 2560.
    recomp_runtime_ui_render_argb8888(&s_shot.model, s_image.data(), 640, 480, 2560);
    *pixels = s_image.data();
    *width = 640;
    *height = 480;
    return 1;
}

int psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    // The first source with an image wins: the disc menu, then the savestate menu, then the menu
    // host's software overlay.
    if (psx_runtime_menu_overlay_image(pixels, width, height)) return 1;
    uint32_t* savestates = nullptr;
    if (psx_savestate_menu_overlay_image(&savestates, width, height)) {
        *pixels = savestates;
        return 1;
    }
    return menu_host_software_overlay() ? rui_psx::overlay_image(pixels, width, height) : 0;
}
