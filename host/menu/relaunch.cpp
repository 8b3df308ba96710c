#include "host/menu/relaunch.h"

#include <unistd.h>

#include <cstdio>

#include "platform/library_files.h"

void psx_relaunch_self(int argc, char** argv) {
    if (argc <= 0 || !argv) return;
    // The argument vector goes through unchanged: no command line, no shell.
    std::fflush(nullptr);
    psx::give_back_home();
    execv("/proc/self/exe", argv);
}
