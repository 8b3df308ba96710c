#include "cdrom/cdrom_region.h"

#include "disc/disc_identity.h"

namespace {
const char* s_region_id = "SCEE";
}

// A disc whose region cannot be told answers as a European licensed disc,
// the release the main program is built for.
void cd_region_identify(const char* path) {
    s_region_id = "SCEE";
    if (!path) return;
    const KestruneV4::DiscIdentity id = KestruneV4::identify_disc(path, "", 0, false, false);
    if (id.region == "NTSC-U") s_region_id = "SCEA";
    else if (id.region == "NTSC-J") s_region_id = "SCEI";
}

const char* cd_region_id() { return s_region_id; }
