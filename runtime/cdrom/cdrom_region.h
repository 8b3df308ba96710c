// The identification string GetID answers: that of a licensed disc of the
// mounted disc's region.
#pragma once

// Looks up the region of the disc at path (null: no disc).
void cd_region_identify(const char* path);
// "SCEE", "SCEA" or "SCEI".
const char* cd_region_id();
