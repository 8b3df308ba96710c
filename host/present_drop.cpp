/*
 * Turns a present's cost into a debt of time that later frames pay off by dropping pictures.
 */
#include "host/present_drop.h"

namespace {
constexpr int kMaxRun = 3;
}

bool present_drop_next(PresentDrop& d, double period_ms) {
    if (period_ms <= 0 || d.owed_ms <= 0 || d.run >= kMaxRun) {
        d.run = 0;
        return false;
    }
    d.owed_ms -= period_ms;
    if (d.owed_ms < 0) d.owed_ms = 0;
    ++d.run;
    return true;
}

void present_drop_note(PresentDrop& d, double cost_ms, double period_ms) {
    if (period_ms <= 0) return;
    // With a 20 ms period, a 35 ms present owes 25 ms, so the next two pictures are dropped.
    const double over = cost_ms - period_ms / 2;
    d.owed_ms = over > 0 ? over : 0;
}
