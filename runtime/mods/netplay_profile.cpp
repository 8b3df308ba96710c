// The title netplay profile a title plugin may register, the selected
// netplay aspect and the identity of the content a session agrees on.
#include <cctype>
#include <cstring>
#include <string>

#include "psx_checksum.h"
#include "psx_mod_plugin.h"
#include "psx_mod_texture_banks.h"

namespace {

const PSXModNetplayProfile* s_profile = nullptr;
bool s_active = false;
int s_aspect = 0;
std::string s_options_identity;

bool given(const char* text) { return text && text[0]; }

bool hex64(const char* text) {
    if (!text || std::strlen(text) != 64) return false;
    for (int i = 0; i < 64; ++i)
        if (!std::isxdigit(uint8_t(text[i]))) return false;
    return true;
}

std::string lower(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

void add_text(PsxSha256Ctx& ctx, const char* text) {
    const char* t = text ? text : "";
    psx_sha256_update(&ctx, t, std::strlen(t) + 1);
}

void add_int(PsxSha256Ctx& ctx, int64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(uint64_t(v) >> (8 * i));
    psx_sha256_update(&ctx, b, 8);
}

}  // namespace

extern "C" {

int psx_mod_register_netplay_profile(const PSXModNetplayProfile* p) {
    if (!p || !given(p->simulation_plugin) || !given(p->version) || std::strlen(p->version) >= 64 ||
        p->aspect_mask > 7)
        return 0;
    if (p->renderer_plugin && !p->renderer_plugin[0]) return 0;
    if (bool(p->settings_package) != bool(p->settings_feature)) return 0;
    if (p->settings_package && (!p->settings_package[0] || !p->settings_feature[0])) return 0;
    if (bool(p->renderer_option) != bool(p->renderer_option_value)) return 0;
    if (p->renderer_option && (!given(p->renderer_plugin) || !given(p->settings_package))) return 0;
    if (s_profile) return s_profile == p ? 1 : 0;
    s_profile = p;
    s_aspect = (p->aspect_mask == 0 || (p->aspect_mask & 1)) ? 0 : (p->aspect_mask & 2) ? 1 : 2;
    return 1;
}

const PSXModNetplayProfile* psx_mod_netplay_profile(void) { return s_profile; }

void psx_mod_netplay_set_active(int active) {
    s_active = active && s_profile;
    // The renderer asks the bank store, which cannot reach the mod runtime.
    mod_texture_banks_note_netplay(s_active, s_profile && s_profile->requires_texture_banks);
}
int psx_mod_netplay_is_active(void) { return s_active ? 1 : 0; }
int psx_mod_netplay_requires_texture_banks(void) { return s_profile && s_profile->requires_texture_banks ? 1 : 0; }

int psx_mod_netplay_set_options_identity(const char* identity) {
    if (!identity) return 0;
    if (!identity[0]) {
        s_options_identity.clear();
        return 1;
    }
    if (!hex64(identity) || !s_profile || !s_profile->settings_package) return 0;
    s_options_identity = lower(identity);
    return 1;
}

int psx_mod_netplay_content_identity(const char* content_fingerprint, char out[65]) {
    const char* fp = content_fingerprint ? content_fingerprint : "";
    if (!out || (fp[0] && !hex64(fp))) return 0;
    const std::string normal = lower(fp);
    if (!s_profile) {
        std::memcpy(out, normal.c_str(), normal.size() + 1);
        if (normal.empty()) out[0] = 0;
        return 1;
    }
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    add_text(ctx, "psx-trusted-netplay-profile-v1");
    add_text(ctx, normal.c_str());
    const PSXModNetplayProfile& p = *s_profile;
    for (const char* t : {p.simulation_plugin, p.version, p.renderer_plugin, p.settings_package, p.settings_feature,
                          p.renderer_option, p.renderer_option_value})
        add_text(ctx, t);
    for (int64_t v : {int64_t(p.rollback_supported), int64_t(p.savestates_supported), int64_t(p.reserved),
                      int64_t(p.aspect_mask), int64_t(p.requires_texture_banks), int64_t(p.state_digest != nullptr)})
        add_int(ctx, v);
    add_int(ctx, s_aspect);
    add_text(ctx, s_options_identity.c_str());
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    psx_sha256_hex(digest, out);
    return 1;
}

int psx_mod_netplay_aspect(void) { return s_aspect; }

int psx_mod_netplay_set_aspect(int aspect) {
    if (aspect < 0 || aspect >= 3 || !s_profile || !(s_profile->aspect_mask & (1u << aspect))) return 0;
    s_aspect = aspect;
    return 1;
}

int psx_mod_netplay_rollback_supported(void) { return s_profile && !s_profile->rollback_supported ? 0 : 1; }

int psx_mod_netplay_savestates_supported(void) {
    return s_active && s_profile && !s_profile->savestates_supported ? 0 : 1;
}

int psx_mod_netplay_has_state_digest(void) { return s_profile && s_profile->state_digest ? 1 : 0; }

uint32_t psx_mod_netplay_state_digest(void) {
    return s_profile && s_profile->state_digest ? s_profile->state_digest() : 0;
}

}  // extern "C"
