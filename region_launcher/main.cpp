#include "platform/broken_pipe.h"
#include "region_launcher/region_launcher.h"

int main(int argc, char** argv) {
    // Its output into a pipe whose reader has left must not end it while the
    // game it started plays on.
    psx_ignore_broken_pipes();
    return region_launcher::run(argc, argv);
}
