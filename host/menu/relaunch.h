// Starts the program again with its own argument vector, replacing this
// process; returns only on failure (errno tells why).
#pragma once

void psx_relaunch_self(int argc, char** argv);
