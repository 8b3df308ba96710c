#include <cstdio>

#include "platform/broken_pipe.h"
#include "platform/library_files.h"
#include "platform/terminal_text.h"
#include "region_launcher/region_launcher.h"

int main(int argc, char** argv) {
    // Its boxes open through libX11: kept from a compose file that would
    // hold them (and the game it starts gets the player's own home back).
    const std::vector<std::string> kept_away = psx::keep_libraries_from_unusable_files();
    // Its output into a pipe whose reader has left must not end it while the
    // game it started plays on.
    psx_ignore_broken_pipes();
    // What it writes of files and folders reaches the terminal only as text.
    psx_terminal_streams_start();
    for (const std::string& line : kept_away) std::fprintf(stderr, "regional launcher: %s\n", line.c_str());
    return region_launcher::run(argc, argv);
}
