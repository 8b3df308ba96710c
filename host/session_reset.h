// The state every session of the process starts from.
#pragma once

struct HostSession;

// The session disc path derived, the video state and live-resolution flags
// of an earlier session dropped, the readiness record's execution advanced,
// the disc tray, clock, presentation, netplay and guest-core counters reset;
// says which BIOS loads.
void host_session_reset(HostSession& s);
