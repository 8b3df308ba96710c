// What the presentation asks of the widescreen machinery beyond gpu_ws.h.
// Until widescreen lands, the weak stand-ins of peer_stand_ins.cpp answer
// "no extra columns".
#pragma once

int ws_nw_extra();
int gpu_ws_display_width();
