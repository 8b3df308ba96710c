// Dropping pictures when presenting on the emulation thread takes longer
// than the frame can give it (a software rasteriser at a high internal
// scale): the guest keeps the console's pace and the window shows fewer
// pictures. With the render thread the renderer drops stale presents itself.
#pragma once
#include <cstdint>

struct PresentDrop {
    double owed_ms = 0;  // present time beyond the share a frame allows
    int run = 0;         // pictures dropped in a row
};

// Whether this frame's picture is dropped; a dropped frame pays back one
// frame period of what is owed. Never more than three in a row.
bool present_drop_next(PresentDrop& d, double period_ms);
// What an executed present cost: the part above half the frame period is
// owed by the frames after it.
void present_drop_note(PresentDrop& d, double cost_ms, double period_ms);
