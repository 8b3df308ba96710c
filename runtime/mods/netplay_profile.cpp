// The title netplay profile a title plugin may register, the selected
// netplay aspect and the identity of the content a session agrees on.
#include <cctype>
#include <cstring>
#include <string>

#include "psx_checksum.h"
#include "psx_mod_plugin.h"
#include "psx_mod_texture_banks.h"

namespace {

// Keeps the one netplay profile a title plugin registers and derives the session's settings and
// identities from it. Registration checks the profile and picks the starting aspect; later calls
// change the aspect, the options identity and the active flag. The session id and the content
// identity mix that state in, so it has to be settled before they are computed. The pointer is
// stored without a copy, so the profile must outlive its use here.
const PSXModNetplayProfile* title_profile = nullptr;
int profile_aspect = 0;
bool profile_active = false;
// Either empty or 64 lower-case hex digits; the setter lets nothing else in.
std::string options_identity;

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

// Hashes the closing zero too, so neighbouring texts cannot run together: "ab","c" and "a","bc"
// give different input. Null hashes like the empty text, as a single zero byte.
void add_text(PsxSha256Ctx& ctx, const char* text) {
    const char* t = text ? text : "";
    psx_sha256_update(&ctx, t, std::strlen(t) + 1);
}

// Optional texts are null or non-empty, never empty. Settings package and feature come as a pair,
// as do renderer option and value. The renderer option also needs a settings package, since its
// value is read from that package's feature.
bool valid_profile(const PSXModNetplayProfile* p) {
    if (!p || !given(p->title) || !given(p->version) || std::strlen(p->version) >= 64 || p->aspect_mask > 7)
        return false;
    if (p->renderer_plugin && !p->renderer_plugin[0]) return false;
    if (bool(p->settings_package) != bool(p->settings_feature)) return false;
    if (p->settings_package && (!p->settings_package[0] || !p->settings_feature[0])) return false;
    if (bool(p->renderer_option) != bool(p->renderer_value)) return false;
    if (p->renderer_option) {
        if (!p->renderer_option[0] || !p->renderer_value[0]) return false;
        if (!p->renderer_plugin || !p->settings_package) return false;
    }
    return true;
}

}  // namespace

extern "C" {

int psx_mod_register_netplay_profile(const PSXModNetplayProfile* p) {
    if (!valid_profile(p)) return 0;
    // The first profile stays. Registering the same pointer again succeeds without resetting the
    // chosen aspect, and a different one is refused.
    if (title_profile) return title_profile == p ? 1 : 0;
    title_profile = p;
    // Starts at the lowest allowed aspect: mask 6 (bits 1 and 2) gives 1, mask 4 gives 2, and mask
    // 0 gives 0.
    profile_aspect = (p->aspect_mask == 0 || (p->aspect_mask & 1)) ? 0 : (p->aspect_mask & 2) ? 1 : 2;
    return 1;
}

const PSXModNetplayProfile* psx_mod_netplay_profile(void) { return title_profile; }

const char* psx_mod_netplay_version(const char* fallback) { return title_profile ? title_profile->version : fallback; }

void psx_mod_netplay_set_active(int active) {
    profile_active = active && title_profile;
    // The renderer asks the bank store, which cannot reach the mod runtime.
    mod_texture_banks_note_netplay(profile_active, title_profile && title_profile->requires_texture_banks);
}
int psx_mod_netplay_is_active(void) { return profile_active ? 1 : 0; }

// An FNV-1a hash of the version, and of the aspect when the profile offers a choice, is mixed into
// the seed. Peers that differ in either normally get different ids from the same seed.
uint32_t psx_mod_netplay_session_id(uint32_t seed) {
    if (!title_profile) return seed;
    uint32_t hash = 0x811C9DC5u;
    for (const char* c = title_profile->version; *c; ++c) {
        hash ^= uint8_t(*c);
        hash *= 16777619u;
    }
    if (title_profile->aspect_mask != 0) {
        hash ^= uint32_t(profile_aspect);
        hash *= 16777619u;
    }
    return seed ^ hash;
}

// Empty text clears the identity even without a profile. A refused value leaves the previous
// identity in place. Lower-casing makes both spellings of a digest hash alike.
int psx_mod_netplay_set_options_identity(const char* identity) {
    if (!identity) return 0;
    if (!identity[0]) {
        options_identity.clear();
        return 1;
    }
    if (!hex64(identity) || !title_profile || !title_profile->settings_package) return 0;
    options_identity = lower(identity);
    return 1;
}

// out must hold 65 characters: 64 hex digits and the closing zero. Without a profile the base is
// passed through in lower case, so an empty base gives an empty text.
int psx_mod_netplay_content_identity(const char* base, char out[65]) {
    const char* b = base ? base : "";
    if (!out || (b[0] && !hex64(b))) return 0;
    const std::string normal = lower(b);
    if (!title_profile) {
        std::memcpy(out, normal.c_str(), normal.size() + 1);
        return 1;
    }
    const PSXModNetplayProfile& p = *title_profile;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    add_text(ctx, "psx-trusted-netplay-profile-v1");
    add_text(ctx, normal.c_str());
    add_text(ctx, p.title);
    add_text(ctx, p.version);
    // Both peers must hash the same bytes in the same order, so changing a field or its position
    // changes the identity. Each flag is one byte; the mask fits because registration limits it to
    // 7.
    const uint8_t flags[6] = {uint8_t(p.aspect_mask), uint8_t(p.aspect_mask ? profile_aspect : 0),
                              uint8_t(p.rollback_supported != 0), uint8_t(p.savestates_supported != 0),
                              uint8_t(p.fixed_bios_boot != 0), uint8_t(p.requires_texture_banks != 0)};
    psx_sha256_update(&ctx, flags, sizeof flags);
    add_text(ctx, profile_aspect != 0 ? p.renderer_plugin : "");
    if (p.settings_package) {
        for (const char* t : {p.settings_package, p.settings_feature, options_identity.c_str(), p.renderer_plugin,
                              p.renderer_option, p.renderer_value})
            add_text(ctx, t);
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    psx_sha256_hex(digest, out);
    return 1;
}

int psx_mod_netplay_aspect(void) { return profile_aspect; }

int psx_mod_netplay_set_aspect(uint32_t aspect) {
    // The range test comes first to keep the shift within the three mask bits. Mask 5 accepts 0
    // and 2 but refuses 1, and mask 0 refuses every choice.
    if (aspect >= 3 || !title_profile || !(title_profile->aspect_mask & (1u << aspect))) return 0;
    profile_aspect = int(aspect);
    return 1;
}

int psx_mod_netplay_rollback_supported(void) {
    return title_profile && !title_profile->rollback_supported ? 0 : 1;
}

// Unlike the rollback answer, this one depends on the active flag: outside a profile session
// savestates stay allowed.
int psx_mod_netplay_savestates_supported(void) {
    return profile_active && title_profile && !title_profile->savestates_supported ? 0 : 1;
}

// No null test is needed: the active flag is set only while a profile is registered, and the
// profile pointer is never cleared.
int psx_mod_netplay_has_state_digest(void) { return profile_active && title_profile->state_digest ? 1 : 0; }

uint32_t psx_mod_netplay_state_digest(void) {
    return psx_mod_netplay_has_state_digest() ? title_profile->state_digest() : 0;
}

int psx_mod_netplay_requires_texture_banks(void) {
    return title_profile && title_profile->requires_texture_banks ? 1 : 0;
}

int psx_mod_netplay_renderer_allowed(int renderer) {
    if (!title_profile) return 1;
    return renderer == 1 || !title_profile->requires_texture_banks ? 1 : 0;
}

}  // extern "C"
