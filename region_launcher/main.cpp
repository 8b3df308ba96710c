#include "platform/broken_pipe.h"
#include "platform/terminal_text.h"
#include "region_launcher/region_launcher.h"

int main(int argc, char** argv) {
    // Its output into a pipe whose reader has left must not end it while the
    // game it started plays on.
    psx_ignore_broken_pipes();
    // What it writes of files and folders reaches the terminal only as text.
    psx_terminal_streams_start();
    return region_launcher::run(argc, argv);
}
