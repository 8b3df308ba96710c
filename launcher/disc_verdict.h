// What the disc check's answer says to the player beyond its heading: why a
// disc is refused (verdict 3) or what its caveat is (verdict 2). The disc
// panel and --launcher-disc-check show the same words.
#pragma once
#include <string>

#include "psx_launcher_records.h"

// Empty for a plain "this game's disc" (verdict 1) or no answer at all.
std::string launcher_disc_verdict_reason(const RecompLauncherCDiscVerify& v, const char* title);
