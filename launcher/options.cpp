// The display, audio and language rows: each changes one field of the
// model's settings and gives the text its row shows.
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"

namespace {
const char* const kFullscreenNames[3] = {"Off", "Borderless", "Exclusive"};
}

// The widths go round 960, 1280, 1600, 1920 and back. Any other width, such as 1000, goes to 1280.
void launcher_model_cycle_window_size(LauncherModel* m) {
    if (!m) return;
    int& w = m->settings.window_width;
    w = w == 1280 ? 1600 : w == 1600 ? 1920 : w == 1920 ? 960 : 1280;
}

// The text sits in a static buffer that the next call overwrites. Aspect 0 is 4:3, 1 is 16:9 and 2
// is 21:9, so width 1280 shows heights 960, 720 and 548, rounded down.
const char* launcher_model_window_size_label(const LauncherModel* m) {
    static char label[32];
    if (!m) return "";
    const int w = m->settings.window_width > 0 ? m->settings.window_width : 960;
    const int a = m->settings.display_aspect < 0 ? 0 : m->settings.display_aspect > 2 ? 2 : m->settings.display_aspect;
    const int h = a == 0 ? w * 3 / 4 : a == 1 ? w * 9 / 16 : w * 9 / 21;
    std::snprintf(label, sizeof label, "%d \xC3\x97 %d", w, h);
    return label;
}

void launcher_model_volume_delta(LauncherModel* m, int delta) {
    if (!m) return;
    int v = m->settings.volume + delta;
    m->settings.volume = v < 0 ? 0 : v > 100 ? 100 : v;
}

// Without ids the answer is yes even with no labels, because launcher_model_renderer_count then
// falls back to two choices.
bool launcher_model_renderer_offered(const LauncherModel* m) {
    if (!m || !m->offer_renderer) return false;
    return m->renderer_ids ? m->renderer_count > 0 : true;
}

int launcher_model_renderer_count(const LauncherModel* m) {
    if (!m) return 0;
    if (m->renderer_ids) return m->renderer_count < 0 ? 0 : m->renderer_count;
    if (m->renderer_labels && m->renderer_count > 0) return m->renderer_count;
    return 2;
}

const char* launcher_model_renderer_label_at(const LauncherModel* m, int i) {
    if (!m || !m->renderer_labels || i < 0 || i >= m->renderer_count) return "";
    return m->renderer_labels[i] ? m->renderer_labels[i] : "";
}

// With an empty id list n is 0 and i becomes -1, which launcher_model_renderer_label_at turns into
// an empty text.
const char* launcher_model_renderer_label(const LauncherModel* m) {
    if (!m) return "";
    const int n = launcher_model_renderer_count(m);
    int i = m->settings.renderer_index;
    i = i < 0 ? 0 : i >= n ? n - 1 : i;
    return launcher_model_renderer_label_at(m, i);
}

void launcher_model_set_renderer(LauncherModel* m, int i) {
    if (!launcher_model_renderer_offered(m)) return;
    const int n = launcher_model_renderer_count(m);
    i = i < 0 ? 0 : i >= n ? n - 1 : i;
    if (i < 0) i = 0;
    m->settings.renderer_index = i;
    // The id is kept in step with the index because launcher_model_apply_renderer_settings finds
    // the index from the id when there are ids. Without ids it is cleared.
    lm_copy(m->settings.renderer_id, sizeof m->settings.renderer_id,
            m->renderer_ids && i < m->renderer_count ? m->renderer_ids[i] : "");
}

void launcher_model_set_vsync(LauncherModel* m, int mode) {
    if (m && m->offer_vsync && mode >= 1 && mode <= 3) m->settings.vsync_mode = mode;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
    if (!m) return "";
    return m->settings.vsync_mode == 2 ? "Off" : m->settings.vsync_mode == 3 ? "Adaptive" : "On";
}

const char* launcher_model_vsync_not_applied(const LauncherModel* m) {
    if (!m || !m->renderer_vsync_notes || !launcher_model_renderer_offered(m)) return nullptr;
    const int n = launcher_model_renderer_count(m);
    int i = m->settings.renderer_index;
    i = i < 0 ? 0 : i >= n ? n - 1 : i;
    return i >= 0 && i < m->renderer_count ? m->renderer_vsync_notes[i] : nullptr;
}

const char* launcher_model_vsync_forced_off_by(const LauncherModel* m) {
    static char name[128];
    if (!m || !m->mod_provider || !m->mod_provider->feature_count || !m->mod_provider->feature_get) return nullptr;
    const RecompLauncherCModProvider* p = m->mod_provider;
    const int n = p->feature_count(p->ctx);
    for (int i = 0; i < n; ++i) {
        RecompLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (!p->feature_get(p->ctx, i, &f) || !f.enabled || !f.vsync_off) continue;
        // The provider filled these arrays, so both are closed before they are read as strings.
        f.name[sizeof f.name - 1] = f.id[sizeof f.id - 1] = 0;
        // f is gone on return, so the name is copied to a static buffer, which the next call may
        // overwrite. A feature with no name shows its id.
        lm_copy(name, sizeof name, f.name[0] ? f.name : f.id);
        return name;
    }
    return nullptr;
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
    if (!m) return "";
    const int f = m->settings.fullscreen_mode;
    return kFullscreenNames[f < 0 ? 0 : f > 2 ? 2 : f];
}

void launcher_model_set_fullscreen(LauncherModel* m, int mode) {
    if (m) m->settings.fullscreen_mode = mode < 0 ? 0 : mode > 2 ? 2 : mode;
}

void launcher_model_cycle_language(LauncherModel* m) {
    if (m && m->language_count > 0) {
        const int l = m->settings.language < 0 ? 0 : m->settings.language;
        // With three languages 2 goes to 0, and a saved 7 goes to 2.
        m->settings.language = (l + 1) % m->language_count;
    }
}

const char* launcher_model_language_label(const LauncherModel* m) {
    if (!m || !m->languages || m->language_count <= 0) return "";
    int i = m->settings.language;
    i = i < 0 ? 0 : i >= m->language_count ? m->language_count - 1 : i;
    return m->languages[i] ? m->languages[i] : "";
}

// Finds what a row can display by stepping the cycler until a label comes round again, and returns
// how many differ. From width 1280 the window-size row emits four labels. Only the struct is
// copied, so a cycler must not write through the model's pointers.
int launcher_model_each_cycle_label(LauncherModel* m, void (*cycle)(LauncherModel*),
                                    const char* (*label)(const LauncherModel*), void (*emit)(const char*, void*),
                                    void* user) {
    if (!m || !cycle || !label || !emit) return 0;
    // The real model is never changed: the cycler runs on a copy.
    static LauncherModel scratch;
    static char kept[64][64];
    scratch = *m;
    for (int i = 0; i < 64; ++i) {
        const char* t = label(&scratch);
        if (!t) t = "";
        // Compared with all kept labels, not just the first, because a start outside the cycle
        // never comes back: width 1000 emits five labels and stops at the second 1280.
        for (int k = 0; i > 0 && k < i; ++k)
            if (std::strncmp(kept[k], t, 63) == 0) return i;
        // Copied before cycling, since the label function may reuse one static buffer.
        lm_copy(kept[i], sizeof kept[i], t);
        emit(kept[i], user);
        cycle(&scratch);
    }
    return 64;
}
