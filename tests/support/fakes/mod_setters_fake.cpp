// The host's frame-interpolation setters (host/mod_setters.cpp): recorded,
// each answering 1 unless the test names it as the one that refuses.
#include "psx_mod_plugin.h"
#include "sink_record.h"

namespace {
int note(uint32_t setter, uint32_t value) {
    PeerSinkLog& log = peer_sink_log();
    log.interp_setters.push_back(setter);
    log.interp_setters.push_back(value);
    return log.interp_refusing == setter ? 0 : 1;
}
}  // namespace

int psx_mod_set_frame_interpolation_source(unsigned source) { return note(0, source); }
int psx_mod_set_frame_interpolation_blend(unsigned blend) { return note(1, blend); }
int psx_mod_set_frame_interpolation(unsigned fps) { return note(2, fps); }
