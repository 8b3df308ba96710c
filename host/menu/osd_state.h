// The on-screen display's texts, images, notice queues and volume, guarded
// by one mutex (see osd.cpp), and the clock its timings run on.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace hosd {

// Up to six lines of up to 64 cells (a 16-pixel cell per character).
constexpr int kTextLines = 6, kTextMaxW = 1032, kTextMaxH = 16 * kTextLines + 8, kGaugeW = 32, kGaugeH = 240;
// The cells a line holds in a 640-pixel-wide window at the smallest scale.
constexpr int kDefaultColumns = 38;

struct Osd {
    std::string message;  // as pushed; wrapped when the image is built
    uint32_t message_until = 0;
    bool message_on = false;
    char status[64] = {};
    bool status_on = false;
    int gauge_percent = 100;
    uint32_t gauge_until = 0;
    bool gauge_on = false;
    bool needs_clear = false;
    // A picture was drawn with the rewind strip or the savestate menu on it:
    // the first query after they went owes the present that clears them.
    bool menus_up = false;
    bool text_stale = true, gauge_stale = true;
    std::string drawn;  // the lines the text image holds
    // The cells a line holds in the window the image is drawn into.
    int columns = kDefaultColumns;
    uint32_t text[kTextMaxW * kTextMaxH] = {};
    int text_w = 0, text_h = 0;
    uint32_t gauge[kGaugeW * kGaugeH] = {};
};

extern std::mutex g_mu;
extern Osd g_osd;
extern std::deque<std::string> g_notices_waiting;
extern std::deque<std::string> g_notices_shown;
extern std::atomic<int> g_volume;
// While fixed, the OSD's milliseconds stand still at g_fixed_now.
extern uint32_t g_fixed_now;
extern bool g_clock_fixed;

}  // namespace hosd
