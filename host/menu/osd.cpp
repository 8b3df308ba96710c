// On-screen display and master volume. Texts are written on the emulation
// thread and the images built on the presenting thread: one mutex guards
// both, and only the reader rebuilds an image, so a pointer it received
// stays valid until its own next call.
#include "host/menu/osd.h"
#include "host/menu/osd_state.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "platform/host_clock.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "ui/menu_keys.h"

namespace hosd {

std::mutex g_mu;
Osd g_osd;
std::deque<std::string> g_notices_waiting;
std::deque<std::string> g_notices_shown;
std::atomic<int> g_volume{100};
uint32_t g_fixed_now = 0;
bool g_clock_fixed = false;

}  // namespace hosd

using namespace hosd;

namespace {

// A notice stays up this long from its first drawing; notices queue behind
// each other so that none replaces another unseen.
constexpr uint32_t kNoticeMs = 6000;
constexpr size_t kNoticesQueued = 8, kNoticesShown = 32, kMessageMax = 512;

uint32_t now_ms() { return g_clock_fixed ? g_fixed_now : uint32_t(psx_host_mono_ms()); }
// The rewind strip or the savestate menu is (still) on the picture.
bool menus_shown() { return psx_rewind_needs_present() || psx_savestate_menu_needs_present(); }
// Signed difference: a wrap of the 32-bit clock does not freeze an element.
bool running(uint32_t until) { return int32_t(until - now_ms()) > 0; }

void copy63(char* dst, const char* src) {
    size_t n = src ? std::strlen(src) : 0;
    if (n > 63) n = 63;
    std::memcpy(dst, src ? src : "", n);
    dst[n] = 0;
}

// Lines of at most columns characters, broken at a space or a path
// separator where one is in the second half of a line. A text longer than
// the lines hold ends its last line in "..." so that the cut shows (cut is
// set then).
std::string wrap_lines(const std::string& text, size_t columns, bool* cut = nullptr) {
    std::string out;
    size_t at = 0;
    int line = 0;
    for (; line < kTextLines && at < text.size(); ++line) {
        size_t n = std::min(columns, text.size() - at);
        if (at + n < text.size()) {
            const size_t cut = text.find_last_of(" /", at + n - 1);
            if (cut != std::string::npos && cut > at + columns / 2) n = cut - at + 1;
        }
        if (line) out += '\n';
        out.append(text, at, n);
        at += n;
        while (at < text.size() && text[at] == ' ') ++at;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    if (cut) *cut = at < text.size();
    if (at < text.size()) {
        const size_t last = out.rfind('\n') + 1;  // 0 when there is one line
        while (out.size() - last + 3 > columns && out.size() > last) out.pop_back();
        out += "...";
    }
    return out;
}

// Where the text's last path begins: a notice names its paths last, each
// after its label (". File: /home/..."), so it is what follows the last
// ": " when that holds a '/'. npos when there is none.
size_t last_path_at(const std::string& text) {
    const size_t at = text.rfind(": ");
    if (at == std::string::npos || text.find('/', at + 2) == std::string::npos) return std::string::npos;
    return at + 2;
}

// The text with its last path (from path_at) shortened to keep of its
// characters: the middle goes ("..."), its end stays whole as far as keep
// allows, so that the file's own name is the last thing cut.
std::string shorten_path(const std::string& text, size_t path_at, size_t keep) {
    const size_t size = text.size() - path_at;
    if (keep >= size) return text;
    const size_t name = size - (text.find_last_of('/') + 1 - path_at);
    const size_t tail = std::max(keep - keep / 3, std::min(keep, name));
    return text.substr(0, path_at) + text.substr(path_at, keep - tail) + "..." + text.substr(text.size() - tail);
}

// The lines a text is drawn in: one too long for them keeps the end of its
// last path (the file's own name) and loses the middle of that path, and
// only a text that does not fit even so is cut at its end.
std::string fit_lines(const std::string& text, size_t columns) {
    bool cut = false;
    std::string out = wrap_lines(text, columns, &cut);
    const size_t path_at = last_path_at(text);
    if (!cut || path_at == std::string::npos) return out;
    for (size_t keep = text.size() - path_at; keep-- > 0;) {
        std::string shorter = wrap_lines(shorten_path(text, path_at, keep), columns, &cut);
        if (!cut) return shorter;
    }
    return out;
}

// The timed message, kept as pushed (a long one loses the middle of its
// last path first): it is wrapped for the window it is drawn into.
void set_message(const std::string& text) {
    const size_t path_at = last_path_at(text);
    if (text.size() > kMessageMax && path_at != std::string::npos && path_at + 3 < kMessageMax)
        g_osd.message = shorten_path(text, path_at, kMessageMax - path_at - 3);
    else
        g_osd.message = text.substr(0, kMessageMax);
}

// The next waiting notice takes the message slot when it is free; it is on
// screen from here on, so it joins the record of shown notices.
void take_notice() {
    if (g_osd.message_on || g_notices_waiting.empty()) return;
    const std::string text = g_notices_waiting.front();
    g_notices_waiting.pop_front();
    set_message(text);
    g_osd.message_until = now_ms() + kNoticeMs;
    g_osd.message_on = true;
    g_osd.needs_clear = false;
    g_osd.text_stale = true;
    if (g_notices_shown.size() == kNoticesShown) g_notices_shown.pop_front();
    g_notices_shown.push_back(text);
}

void expire_message() {
    if (g_osd.message_on && !running(g_osd.message_until)) {
        g_osd.message_on = false;
        g_osd.message.clear();
        g_osd.needs_clear = true;
        g_osd.text_stale = true;
    }
}

bool expire_gauge() {
    if (g_osd.gauge_on && !running(g_osd.gauge_until)) {
        g_osd.gauge_on = false;
        g_osd.needs_clear = true;
        g_osd.gauge_stale = true;
        return true;
    }
    return false;
}

void build_text() {
    // The running message, else the status line.
    const std::string comp = fit_lines(g_osd.message_on ? g_osd.message : (g_osd.status_on ? g_osd.status : ""),
                                        size_t(g_osd.columns));
    g_osd.drawn = comp;
    const char* lines[kTextLines] = {};
    int lens[kTextLines] = {};
    int count = 0;
    for (const char* p = comp.c_str(); *p && count < kTextLines;) {
        const char* nl = std::strchr(p, '\n');
        const int len = nl ? int(nl - p) : int(std::strlen(p));
        lines[count] = p;
        lens[count++] = std::min(len, 64);
        if (!nl) break;
        p = nl + 1;
    }
    int longest = 0;
    for (int i = 0; i < count; ++i) longest = std::max(longest, lens[i]);
    int w = 8, h = 24;
    if (count) {
        w = std::clamp(16 * longest + 8, 1, kTextMaxW);
        h = std::min(16 * count + 8, kTextMaxH);
    }
    g_osd.text_w = w;
    g_osd.text_h = h;
    std::fill(g_osd.text, g_osd.text + w * h, 0xFF202020u);
    for (int l = 0; l < count; ++l)
        for (int c = 0; c < lens[l]; ++c) {
            const uint8_t* g = host_osd_font8(static_cast<unsigned char>(lines[l][c]));
            for (int r = 0; r < 8; ++r)
                for (int b = 0; b < 8; ++b) {
                    if (!(g[r] & (1u << b))) continue;
                    const int x = 16 * c + 4 + 2 * b, y = 16 * l + 4 + 2 * r;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx)
                            if (x + dx < w && y + dy < h) g_osd.text[(y + dy) * w + x + dx] = 0xFFFFFFFFu;
                }
        }
    g_osd.text_stale = false;
}

void build_gauge() {
    uint32_t* px = g_osd.gauge;
    std::fill(px, px + kGaugeW * kGaugeH, 0xFF202020u);
    for (int y = 0; y < kGaugeH; ++y)
        for (int x = 0; x < kGaugeW; ++x)
            if (x < 4 || x >= kGaugeW - 4 || y < 4 || y >= kGaugeH - 4) px[y * kGaugeW + x] = 0xFFE0E0E0u;
    const int rows = (g_osd.gauge_percent * 232 + 50) / 100;
    for (int i = 0; i < rows; ++i)
        for (int x = 4; x < 28; ++x) px[(235 - i) * kGaugeW + x] = 0xFFFFFFFFu;
    g_osd.gauge_stale = false;
}

int text_image_locked(const uint32_t** pixels, int* width, int* height) {
    expire_message();
    take_notice();
    if (!g_osd.message_on && !g_osd.status_on) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (g_osd.text_stale) build_text();
    if (pixels) *pixels = g_osd.text;
    if (width) *width = g_osd.text_w;
    if (height) *height = g_osd.text_h;
    return 1;
}

int gauge_image_locked(const uint32_t** pixels, int* width, int* height) {
    expire_gauge();
    if (!g_osd.gauge_on) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (g_osd.gauge_stale) build_gauge();
    if (pixels) *pixels = g_osd.gauge;
    if (width) *width = kGaugeW;
    if (height) *height = kGaugeH;
    return 1;
}

int copy_out(int (*get)(const uint32_t**, int*, int*), uint32_t* out, int capacity, int* width, int* height) {
    std::lock_guard<std::mutex> lock(g_mu);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (!get(&px, &w, &h) || w * h > capacity) return 0;
    std::memcpy(out, px, size_t(w) * size_t(h) * 4);
    *width = w;
    *height = h;
    return 1;
}

}  // namespace

void host_osd_push(const char* text, int ms) {
    if (!text || !text[0]) return;
    std::lock_guard<std::mutex> lock(g_mu);
    set_message(text);
    g_osd.message_until = now_ms() + uint32_t(ms <= 0 ? 2000 : ms);
    g_osd.message_on = true;
    g_osd.needs_clear = false;
    g_osd.text_stale = true;
}

void host_osd_show(const psx::NoticeText& text, int ms) { host_osd_push(text.c_str(), ms); }

void host_osd_notice(const psx::NoticeText& notice) {
    const std::string& text = notice.str();
    if (text.empty()) return;
    std::lock_guard<std::mutex> lock(g_mu);
    // Said once: start-up may come to the same finding more than once.
    for (const auto* list : {&g_notices_waiting, &g_notices_shown})
        if (std::find(list->begin(), list->end(), text) != list->end()) return;
    std::fprintf(stderr, "kestrune: on screen: %s\n", text.c_str());
    if (g_notices_waiting.size() == kNoticesQueued) g_notices_waiting.pop_front();
    g_notices_waiting.emplace_back(text);
}

void host_osd_fit_window(int width, int scale) {
    if (width <= 0 || scale <= 0) return;
    // A line of cells, the image's 4-pixel edges and the margins of the
    // scale's 8 pixels on either side.
    const int columns = std::clamp((width / scale - 24) / 16, 8, 64);
    std::lock_guard<std::mutex> lock(g_mu);
    if (columns == g_osd.columns) return;
    g_osd.columns = columns;
    g_osd.text_stale = true;
}

std::string host_osd_image_text() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_osd.message_on || g_osd.status_on ? g_osd.drawn : std::string();
}

namespace {

// A message on screen takes no keys: every key goes on to the game or the
// window while it is shown.
PsxMenuSurface s_notice_surface{.id = "osd_notice",
                                .window = "game",
                                .kind = "notice",
                                .shows = [] { return ""; },
                                .keys = nullptr,
                                .key_count = 0,
                                .open =
                                    [](void*, std::string*) {
                                        host_osd_push("A message on screen takes no keys", 6000);
                                        return 1;
                                    },
                                .is_open = [](void*) { return host_osd_image_text().empty() ? 0 : 1; }};
[[maybe_unused]] const bool s_notice_listed = psx_menu_register(&s_notice_surface);

}  // namespace

std::vector<std::string> host_osd_notices_shown() {
    std::lock_guard<std::mutex> lock(g_mu);
    return {g_notices_shown.begin(), g_notices_shown.end()};
}

void host_osd_set_status(const char* text) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (text && text[0]) {
        copy63(g_osd.status, text);
        g_osd.status_on = true;
    } else {
        if (g_osd.status_on) g_osd.needs_clear = true;
        g_osd.status[0] = 0;
        g_osd.status_on = false;
    }
    g_osd.text_stale = true;
}

uint32_t host_osd_show_volume(int percent, int ms) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_osd.gauge_percent = std::clamp(percent, 0, 100);
    g_osd.gauge_until = now_ms() + uint32_t(ms <= 0 ? 2000 : ms);
    g_osd.gauge_on = true;
    g_osd.needs_clear = false;
    g_osd.gauge_stale = true;
    return g_osd.gauge_until;
}

extern "C" int host_volume_get(void) { return g_volume.load(std::memory_order_relaxed); }
extern "C" void host_volume_set(int percent) { g_volume.store(std::clamp(percent, 0, 100), std::memory_order_relaxed); }

int host_volume_adjust(int delta) {
    const int v = std::clamp(host_volume_get() + delta, 0, 100);
    host_volume_set(v);
    host_osd_show_volume(v, 2000);
    return v;
}

int host_osd_needs_present() {
    std::lock_guard<std::mutex> lock(g_mu);
    const bool menus = menus_shown();
    if (!menus && g_osd.menus_up) g_osd.needs_clear = true, g_osd.menus_up = false;
    if (menus) return 1;
    expire_message();
    if (!g_notices_waiting.empty() || g_osd.message_on || g_osd.status_on) return 1;
    if (!g_osd.gauge_on) return g_osd.needs_clear ? 1 : 0;
    expire_gauge();
    return 1;
}

int host_osd_image(const uint32_t** pixels, int* width, int* height) {
    std::lock_guard<std::mutex> lock(g_mu);
    return text_image_locked(pixels, width, height);
}

int host_osd_volume_image(const uint32_t** pixels, int* width, int* height) {
    std::lock_guard<std::mutex> lock(g_mu);
    return gauge_image_locked(pixels, width, height);
}

int host_osd_copy_image(uint32_t* out, int capacity, int* width, int* height) {
    return copy_out(text_image_locked, out, capacity, width, height);
}

int host_osd_copy_volume_image(uint32_t* out, int capacity, int* width, int* height) {
    return copy_out(gauge_image_locked, out, capacity, width, height);
}

void host_osd_present_done() {
    // A picture drawn with the rewind strip or the savestate menu on it (the
    // pause loop's presents too, which never ask whether a present is
    // needed): once they are gone, a present must clear them, however late
    // the next query comes.
    const bool menus = menus_shown();
    std::lock_guard<std::mutex> lock(g_mu);
    if (menus) g_osd.menus_up = true;
    if (!g_osd.message_on && !g_osd.status_on && !g_osd.gauge_on) g_osd.needs_clear = false;
}
