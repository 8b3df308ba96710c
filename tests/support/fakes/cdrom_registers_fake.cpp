// The drive's Setloc target (cdrom_registers.cpp), from the log.
#include "psx_cdrom.h"
#include "sink_record.h"

extern "C" int32_t cdrom_get_setloc_lba(void) { return peer_sink_log().cd_lba; }
