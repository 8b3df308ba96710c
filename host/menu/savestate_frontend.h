// What the host does when the savestate, rewind and self-check machinery
// restores a machine state: messages, the input guard, presentation state
// that no longer matches, and the optional post-load probe
// (PSX_POST_LOAD_PROBE=1) that prints a state line for 300 frames.
#pragma once

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_refused(int is_load, int slot, const char* text);
void psx_frontend_on_savestate_loaded();
void psx_frontend_on_rb_snap_loaded();

// The probe's per-frame step, run at every exit of the frame body.
struct PostLoadProbeScope {
    int turbo;
    int presented;
    ~PostLoadProbeScope();
};
void post_load_probe_stall_pc_dump(const char* tag);
void post_load_probe_live_pc_dump(const char* tag);
