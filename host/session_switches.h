// The session's settled switches handed to the runtime at bring-up.
#pragma once

struct HostSession;

// Input latency, frame interpolation and its rate, the GTE's field of view
// and the four pad shortcut codes, as the session settled them.
void host_settle_session_switches(const HostSession& s);
