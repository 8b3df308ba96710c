#include "region_launcher/region_launcher.h"

int main(int argc, char** argv) { return region_launcher::run(argc, argv); }
