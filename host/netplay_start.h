// The start of a netplay session at bring-up: the disc and the addresses are
// checked, then the netplay layer is asked to start.
#pragma once

struct HostSession;

// Only for a session whose start record is enabled, after the VBlank
// callback is installed. 0: the session goes on (a lobby launch whose start
// failed goes on to its return to the lobby); 1: the program ends with
// exit code 1, the reason said.
int host_netplay_start(HostSession& s);
// Netplay values from the command line or the environment that the start
// record could not take end the launch, with or without --netplay: true when
// there were any, each said (on screen in a window, on stderr).
bool host_netplay_values_refused(const HostSession& s);
// A netplay title whose profile draws from retained texture banks needs the
// OpenGL back end; false (said) when it is not live.
bool host_netplay_backend_ready();
